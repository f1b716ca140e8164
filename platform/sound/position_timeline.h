// The song's position after any number of frames, worked out ahead of the
// rendering by two silent players: what the position queries answer while
// the audible player renders on a thread of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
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
class PositionTimeline {
public:
    // Null when the module does not load. Positions are counted from the
    // song's start.
    static std::unique_ptr<PositionTimeline> Create(std::span<const uint8_t> module, uint32_t rateHz,
                                                    uint8_t channels);

    // The position after `frames` frames; `frames` never decreases from one
    // call to the next.
    MusicPosition At(uint64_t frames);
    // The first frame count after `frames`, and up to `last`, at which
    // `differs` holds for the position; 0 when there is none.
    template <typename Differs>
    uint64_t FirstChange(uint64_t frames, uint64_t last, Differs differs) {
        At(frames);
        for (size_t i = 1;; ++i) {
            while (i >= changes_.size() && known_ < last) Extend();
            if (i >= changes_.size() || changes_[i].frames > last) return 0;
            if (differs(changes_[i].position)) return changes_[i].frames;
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
    void Extend();

    std::unique_ptr<ModulePlayer> leading_, following_;
    uint32_t rateHz_;
    uint8_t channels_;
    uint32_t piece_;
    uint64_t leadingFrames_ = 0, followingFrames_ = 0;
    uint64_t known_ = 0;  // the positions up to this frame count are in changes_
    std::deque<Change> changes_;
    std::vector<float> scratch_;
};

}  // namespace sound
