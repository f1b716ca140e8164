// The card's sound of the runs of a session for an output that follows the
// whole session (--audio-out, the recording's sound track): of each run, the
// frames from its landing moment up to its jump, at the viewer's times (the
// run's own plus the run's offset).
//
// A run's landing is seen late: the display hands its frames on when the
// machine next looks, up to some tens of milliseconds after the frame's own
// time, and the card has played on meanwhile. So the span listens from the
// run's start, keeps the last second it heard while it waits, and passes on
// the frames from the landing frame's own time once it knows it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sound/audio_capture.h"

namespace host {

class CardSpan final : public sound::CardListener {
public:
    explicit CardSpan(sound::CardListener& output) : output_(output) {}

    // A new run, before the span listens to its card: nothing of it is
    // passed on until LandAt.
    void StartRun();
    // The run is shown from its time `from` on: its frames from there are
    // passed on, `offset` later for the output. From any thread.
    void LandAt(uint64_t from, int64_t offset);
    // The run ends for a jump at run time `to`: its later frames are left out.
    // From any thread.
    void EndAt(uint64_t to) { to_.store(to); }
    // Once the span no longer listens: passes on what it kept since a
    // landing that no frame followed.
    void Flush();

    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override;
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override;

private:
    static constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
    struct Piece {
        uint64_t frame;
        std::vector<uint8_t> bytes;
    };
    // The session's frames (counted from the first heard) that begin before `time`.
    uint64_t FramesBefore(uint64_t time) const;
    uint64_t FrameTime(uint64_t heard) const;
    void Keep(uint64_t frame, const uint8_t* bytes, size_t count);
    void PassKeptOn();
    void PassOn(uint64_t frame, const uint8_t* bytes, size_t count);

    sound::CardListener& output_;
    std::atomic<uint64_t> from_{Never};
    std::atomic<int64_t> offset_{0};
    std::atomic<uint64_t> to_{Never};
    // The card's thread's own (or the machine's, once the card has stopped):
    // the session being heard, and what was heard before the landing.
    std::mutex mutex_;
    sound::OutputFormat format_{};
    uint64_t start_ = 0;
    std::optional<uint64_t> firstHeard_;
    bool forwarding_ = false;  // the output has heard this session's start
    std::deque<Piece> kept_;
    size_t keptFrames_ = 0;
    std::vector<std::vector<uint8_t>> spare_;  // pieces let go, to keep the next in
};

}  // namespace host
