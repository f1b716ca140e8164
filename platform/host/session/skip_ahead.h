// --from WHEN: the machine runs at full speed and silent up to the first
// displayed frame at or after WHEN, then goes on as asked (in real time with
// its sound in a window). The frames before it are not shown, and every
// output (the trace, the recording, the card's sound) starts there.
#pragma once

#include <functional>
#include <optional>

#include "platform/host/session/moments.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace host {

class SkipAhead {
public:
    enum class Phase {
        Questions,  // in real time until the program leaves text mode
        Skipping,   // at full speed, nothing shown
        Showing,
    };
    // Without a moment every frame is shown. `interactive`: the questions are
    // answered in the window by hand, so they are asked in real time (and
    // shown, but to no output). `atMoment` runs on the machine's thread when
    // the moment is reached, before the card's sound is let through.
    SkipAhead(pc::Machine& machine, std::optional<Moment> from, bool realTime, bool interactive,
              std::function<void()> atMoment = {});
    // A seek: at full speed and silent from power-on (the answers come from a
    // script) up to the first displayed frame of chapter `chapter`.
    static SkipAhead ToChapter(pc::Machine& machine, int chapter, bool realTime);

    // Looks at a displayed frame, on the machine's thread; true when it is
    // shown. The outputs take it only when, after this, phase() is Showing.
    bool OnFrame(const pc::DisplaySnapshot& frame, sound::MusicPosition position);
    Phase phase() const { return phase_; }

private:
    void StartSkipping();
    bool Reached(const pc::DisplaySnapshot& frame, sound::MusicPosition position) const;

    pc::Machine& machine_;
    std::optional<Moment> from_;
    int chapter_ = 0;
    bool realTime_;
    std::function<void()> atMoment_;
    Phase phase_ = Phase::Showing;
};

}  // namespace host
