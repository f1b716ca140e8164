// The way of a run to the moment it is shown from (--from WHEN, a seek's
// chapter or moment): the machine runs at full speed and silent up to the first
// displayed frame there, then goes on as asked (in real time with its sound
// in a window). The frames before it are not shown.
#pragma once

#include <functional>
#include <optional>

#include "platform/host/session/moments.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace host {

// Where a run is shown from: the first displayed frame of a chapter, the
// first at or after a moment on the run's clock, or the first at or after a
// time since the song's start (the same point of the show in every run,
// however long the questions took); none of them: from power-on.
struct Destination {
    int chapter = 0;
    std::optional<Moment> moment;
    std::optional<uint64_t> showTime;
    bool FromPowerOn() const { return chapter == 0 && !moment && !showTime; }
};

class SkipAhead {
public:
    enum class Phase {
        Questions,  // in real time until the program leaves text mode
        Skipping,   // at full speed, nothing shown
        Showing,
    };
    // `interactive`: the questions are answered in the window by hand, so
    // they are asked in real time (and shown, but to no output). `unseen`:
    // no output looks at the frames skipped, so the adapter does not scan
    // them out. `landed` runs on the machine's thread at the destination's
    // frame (its virtual time given), before the card's sound is let through.
    SkipAhead(pc::Machine& machine, Destination to, bool realTime, bool interactive, bool unseen,
              std::function<void(uint64_t time)> landed);

    // Looks at a displayed frame, on the machine's thread; true when it is
    // shown. The files take it only when, after this, phase() is Showing.
    bool OnFrame(const pc::DisplayFrame& frame, sound::MusicPosition position);
    Phase phase() const { return phase_; }

private:
    void StartSkipping();
    bool Reached(const pc::DisplayFrame& frame, sound::MusicPosition position) const;

    pc::Machine& machine_;
    Destination to_;
    bool realTime_;
    bool unseen_;
    std::function<void(uint64_t)> landed_;
    Phase phase_ = Phase::Showing;
};

}  // namespace host
