#include "platform/sound/position_timeline.h"

#include <algorithm>

namespace sound {

namespace {

// The position once the song has ended (as the engine reports it).
constexpr MusicPosition AfterEnd = {255, 255};
// Far shorter than any tick (ticks last at least 2.5 ms).
constexpr uint32_t PiecesPerSecond = 1000;
constexpr size_t LongestRender = 4096;

}  // namespace

std::unique_ptr<PositionTimeline> PositionTimeline::Create(std::span<const uint8_t> module, uint32_t rateHz,
                                                           uint8_t channels) {
    auto leading = ModulePlayer::Load(module, true);
    auto following = ModulePlayer::Load(module, true);
    if (!leading || !following) return nullptr;
    return std::unique_ptr<PositionTimeline>(
        new PositionTimeline(std::move(leading), std::move(following), rateHz, channels));
}

PositionTimeline::PositionTimeline(std::unique_ptr<ModulePlayer> leading, std::unique_ptr<ModulePlayer> following,
                                   uint32_t rateHz, uint8_t channels)
    : leading_(std::move(leading)),
      following_(std::move(following)),
      rateHz_(rateHz),
      channels_(channels),
      piece_(std::max<uint32_t>(rateHz / PiecesPerSecond, 1)),
      scratch_(LongestRender * channels) {
    changes_.push_back({0, PositionOf(*leading_)});
}

MusicPosition PositionTimeline::PositionOf(const ModulePlayer& player) const {
    if (player.Ended()) return AfterEnd;
    return {player.Order(), player.Row()};
}

size_t PositionTimeline::Render(ModulePlayer& player, size_t frames) {
    return player.Render(rateHz_, channels_, scratch_.data(), std::min(frames, LongestRender));
}

MusicPosition PositionTimeline::At(uint64_t frames) {
    while (known_ < frames) Extend();
    while (changes_.size() >= 2 && changes_[1].frames <= frames) changes_.pop_front();
    return changes_.front().position;
}

void PositionTimeline::Extend() {
    if (leading_->Ended()) {
        known_ = UINT64_MAX;  // no change after the end
        return;
    }
    const uint64_t from = leadingFrames_;
    const MusicPosition before = PositionOf(*leading_);
    leadingFrames_ += Render(*leading_, piece_);
    // An ended render asked for frames past the end: the change to the end
    // position comes with the frame after the last.
    const uint64_t to = leading_->Ended() ? leadingFrames_ + 1 : leadingFrames_;
    if (PositionOf(*leading_) != before) {
        while (followingFrames_ < from) followingFrames_ += Render(*following_, from - followingFrames_);
        MusicPosition position = before;
        while (followingFrames_ < to && !following_->Ended()) {
            const size_t got = Render(*following_, 1);
            followingFrames_ += got;
            const MusicPosition now = PositionOf(*following_);
            if (now != position) changes_.push_back({got ? followingFrames_ : followingFrames_ + 1, now});
            position = now;
        }
    }
    known_ = to;
}

}  // namespace sound
