// The song's position after any number of frames, worked out ahead of the
// rendering by two silent players on a thread of their own: what the position
// queries answer, and what the mixer's samples are checked against.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/sound/module_player.h"
#include "platform/sound/position.h"

namespace sound {

// The position after `frames` frames of a song depends only on `frames`, not
// on the pieces it was rendered in: rows begin on tick boundaries, which
// are counted in whole frames. A leading player renders short pieces; a piece
// that ends on another position than it began contains the change, and a
// following player, rendering frame by frame through that piece alone, finds
// the frame. A piece is shorter than a tick, so it holds at most one change.
// The whole song is worked out from its start on a helper thread; a question
// about a frame not reached yet waits for it.
class PositionTimeline {
public:
    // Null when the module does not load. Positions are counted from the
    // song's start.
    static std::unique_ptr<PositionTimeline> Create(std::span<const uint8_t> module, uint32_t rateHz,
                                                    uint8_t channels);
    ~PositionTimeline();
    PositionTimeline(const PositionTimeline&) = delete;
    PositionTimeline& operator=(const PositionTimeline&) = delete;

    // The position after `frames` frames; `frames` never decreases from one
    // call to the next. For one thread only (the machine's).
    MusicPosition At(uint64_t frames);
    // The same for any thread, in any order.
    MusicPosition Lookup(uint64_t frames) const;
    // The first frame count after `frames`, and up to `last`, at which
    // `differs` holds for the position; 0 when there is none. With At's thread.
    template <typename Differs>
    uint64_t FirstChange(uint64_t frames, uint64_t last, Differs differs) {
        At(frames);
        for (size_t i = cursor_ + 1;; ++i) {
            const std::optional<Change> change = WaitForChange(i, last);
            if (!change || change->frames > last) return 0;
            if (differs(change->position)) return change->frames;
        }
    }

private:
    struct Change {
        uint64_t frames;  // the position holds from this frame count on
        MusicPosition position;
    };
    PositionTimeline(std::unique_ptr<ModulePlayer> leading, std::unique_ptr<ModulePlayer> following,
                     uint32_t rateHz, uint8_t channels);
    MusicPosition PositionOf(const ModulePlayer& player) const;
    size_t Render(ModulePlayer& player, size_t frames);
    void Run();
    void Extend(std::vector<Change>& found);
    // Change `index`, once known; nothing when the song has no such change up to `last`.
    std::optional<Change> WaitForChange(size_t index, uint64_t last) const;
    void WaitUntilKnown(std::unique_lock<std::mutex>& lock, uint64_t frames) const;

    std::unique_ptr<ModulePlayer> leading_, following_;
    uint32_t rateHz_;
    uint8_t channels_;
    uint32_t piece_;
    uint64_t leadingFrames_ = 0, followingFrames_ = 0;
    std::vector<float> scratch_;

    mutable std::mutex mutex_;
    mutable std::condition_variable grown_;
    std::vector<Change> changes_;  // shared with the helper thread
    uint64_t known_ = 0;           // the positions up to this frame count are in changes_
    std::atomic<bool> quit_{false};
    std::thread helper_;

    // At's own: the change in force and the frame count of the next one.
    size_t cursor_ = 0;
    MusicPosition current_{};
    uint64_t nextChange_ = 0;
};

}  // namespace sound
