/*
 * Renders a song in whole half-buffers and hands its frames out in pieces of whatever size is
 * asked for. A half-buffer comes from the ring that RenderAhead fills or, when nothing waits
 * there, straight from the player as its first frame falls due. Nothing here locks, so calls must
 * not overlap.
 */
#include "platform/sound/card_mixer.h"

#include <algorithm>
#include <cstring>

namespace sound {

namespace {

constexpr MusicPosition AfterEnd = {255, 255};

}  // namespace

// At least one frame per half-buffer, or the loops that hand frames on would never advance.
// blockTaken_ starts full, so the first frame fetches a half-buffer.
CardMixer::CardMixer(const OutputFormat& format, uint32_t blockFrames, int interpolation)
    : format_(format),
      blockFrames_(std::max<uint32_t>(blockFrames, 1)),
      silence_(format.bitsPerSample == 8 ? 0x80 : 0),
      interpolation_(interpolation),
      mixed_(size_t(blockFrames_) * format.channels),
      block_(size_t(blockFrames_) * format.BytesPerFrame()),
      blockTaken_(blockFrames_) {}

// The player is borrowed and must live until StopSong or the next PlaySong.
void CardMixer::PlaySong(ModulePlayer& player, std::shared_ptr<PositionTimeline> timeline, uint64_t songFrames) {
    player_ = &player;
    player_->SetInterpolation(interpolation_);
    timeline_ = std::move(timeline);
    songFrames_ = songFrames;
    blockTaken_ = blockFrames_;
    passed_ = 0;
    DropAhead();
}

void CardMixer::StopSong() {
    player_ = nullptr;
    timeline_.reset();
    blockTaken_ = blockFrames_;
    passed_ = 0;
    DropAhead();
}

bool CardMixer::RenderAhead(size_t mostBytes) {
    if (!player_ || player_->Ended() || (aheadCount_ + 1) * block_.size() > mostBytes) return false;
    if (!ahead_) {
        // Left uninitialised: a slot is read only once rendered into.
        aheadSlots_ = mostBytes / block_.size() + 1;
        ahead_.reset(new uint8_t[aheadSlots_ * block_.size()]);
    }
    if (aheadCount_ + 1 >= aheadSlots_) return false;  // a larger limit than the first
    // The slot being played lies just before aheadFirst_, and the check above keeps the ring from
    // wrapping onto it. With 4096-byte half-buffers and a limit of 10000 there are 3 slots: two
    // wait, one plays.
    RenderBlock(Slot((aheadFirst_ + aheadCount_) % aheadSlots_));
    ++aheadCount_;
    return true;
}

void CardMixer::Pass(size_t frames) {
    if (player_) passed_ += frames;
}

// The frames passed unheard, mixed now in the same half-buffers as ever.
void CardMixer::MixPassed() {
    // passed_ is nonzero only while a song is set, so NextBlock has a player here.
    while (passed_ > 0) {
        if (blockTaken_ == blockFrames_) NextBlock();
        const uint32_t taken = uint32_t(std::min<uint64_t>(passed_, blockFrames_ - blockTaken_));
        blockTaken_ += taken;
        passed_ -= taken;
    }
}

void CardMixer::Mix(size_t frames, uint8_t* out) {
    const size_t frameBytes = format_.BytesPerFrame();
    MixPassed();
    while (frames > 0) {
        if (!player_) {
            std::memset(out, silence_, frames * frameBytes);
            return;
        }
        if (blockTaken_ == blockFrames_) NextBlock();
        const size_t taken = std::min<size_t>(frames, blockFrames_ - blockTaken_);
        std::memcpy(out, Playing() + size_t(blockTaken_) * frameBytes, taken * frameBytes);
        blockTaken_ += uint32_t(taken);
        out += taken * frameBytes;
        frames -= taken;
    }
}

void CardMixer::NextBlock() {
    if (aheadCount_ == 0) {
        RenderBlock(block_.data());
        playing_ = OwnBlock;
    } else {
        playing_ = aheadFirst_;
        aheadFirst_ = (aheadFirst_ + 1) % aheadSlots_;
        --aheadCount_;
    }
    blockTaken_ = 0;
}

void CardMixer::RenderBlock(uint8_t* block) {
    const size_t played = player_->Render(format_.rateHz, format_.channels, mixed_.data(), blockFrames_);
    // A render that comes up short at the song's end would otherwise leave the previous
    // half-buffer's samples in the tail.
    std::fill(mixed_.begin() + ptrdiff_t(played * format_.channels), mixed_.end(), 0.0f);
    QuantiseSamples(mixed_, format_, block);
    songFrames_ += blockFrames_;
    if (timeline_) {
        // The player now stands at the half-buffer's end, hence the lookup after songFrames_ has
        // advanced.
        const MusicPosition heard = player_->Ended() ? AfterEnd : MusicPosition{player_->Order(), player_->Row()};
        if (heard != timeline_->Lookup(songFrames_)) ++mismatches_;
    }
}

}  // namespace sound
