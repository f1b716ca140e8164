// The card's sound of the runs of a session for an output that follows the
// whole session (--audio-out, the recording's sound track): of each run, the
// frames from its landing moment up to its jump, at the viewer's times (the
// run's own plus the run's offset).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/sound/audio_capture.h"

namespace host {

class CardSpan final : public sound::CardListener {
public:
    explicit CardSpan(sound::CardListener& output) : output_(output) {}

    // A new run, before the span listens to its card: its frames before run
    // time `from` are left out, the others are `offset` later for the output.
    void StartRun(uint64_t from, int64_t offset);
    // The run ends for a jump at run time `to`: its later frames are left out.
    // From any thread.
    void EndAt(uint64_t to) { to_.store(to); }

    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override;
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override;

private:
    static constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
    // The session's frames (counted from the first heard) that begin before `time`.
    uint64_t FramesBefore(uint64_t time) const;
    uint64_t FrameTime(uint64_t heard) const;

    sound::CardListener& output_;
    uint64_t from_ = 0;
    int64_t offset_ = 0;
    std::atomic<uint64_t> to_{Never};
    // The card's thread's own: the session being heard.
    sound::OutputFormat format_{};
    uint64_t start_ = 0;
    std::optional<uint64_t> firstHeard_;
    bool forwarding_ = false;  // the output has heard this session's start
};

}  // namespace host
