// The card's mixer: the card's frames one after the other, the song rendered
// in whole half-buffers of the size the driver was started with, on a grid
// of frames from the song's start. libopenmpt's samples depend on where its
// renders stop (its volume ramping); here they stop only on that grid, so a
// half-buffer holds the same samples whenever, and in whatever pieces, its
// frames are taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/card_output.h"
#include "platform/sound/module_player.h"
#include "platform/sound/position_timeline.h"

namespace sound {

class CardMixer {
public:
    // The song is rendered with libopenmpt's `interpolation` filter length
    // (see CardInterpolation).
    CardMixer(const OutputFormat& format, uint32_t blockFrames, int interpolation = ModernInterpolation);

    // The song plays on from where `player` is, `songFrames` frames after
    // its start, with the next frame; its half-buffers are counted from
    // there. Each half-buffer's position is checked against `timeline` (when
    // there is one).
    void PlaySong(ModulePlayer& player, std::shared_ptr<PositionTimeline> timeline, uint64_t songFrames);
    // From the next frame on the card plays silence.
    void StopSong();
    // The next `frames` frames, in the card's format, into `out`.
    void Mix(size_t frames, uint8_t* out);
    // The next `frames` frames pass unheard: they are mixed only when later
    // frames are asked for, so that those are the same as ever.
    void Pass(size_t frames);
    // Renders the song's next half-buffer ahead of its frames, while fewer
    // than `mostBytes` bytes wait; false when there is nothing to render.
    // The half-buffers are the same as when rendered as their frames come:
    // the player's renders follow one another alike, and a change of the
    // song drops those not begun.
    bool RenderAhead(size_t mostBytes);

    const OutputFormat& format() const { return format_; }
    // Half-buffers after which the audible player was elsewhere than the
    // timeline said (none, unless libopenmpt's positions depend on more than
    // the frame count).
    uint64_t mismatches() const { return mismatches_; }

private:
    static constexpr size_t OwnBlock = SIZE_MAX;
    void NextBlock();
    void RenderBlock(uint8_t* block);
    void MixPassed();
    void DropAhead() { aheadCount_ = 0; }
    uint8_t* Slot(size_t slot) { return ahead_.get() + slot * block_.size(); }
    const uint8_t* Playing() { return playing_ == OwnBlock ? block_.data() : Slot(playing_); }

    OutputFormat format_;
    uint32_t blockFrames_;
    uint8_t silence_;
    int interpolation_;
    ModulePlayer* player_ = nullptr;  // while the song plays
    std::shared_ptr<PositionTimeline> timeline_;
    uint64_t songFrames_ = 0;         // rendered since the song's start
    std::vector<float> mixed_;
    std::vector<uint8_t> block_;      // a half-buffer rendered as its frames came
    // The half-buffers rendered ahead, not begun: a ring of slots in one
    // allocation (not a heap growing a half-buffer at a time), made with the
    // first, one slot more than the most that wait, for the one being played.
    std::unique_ptr<uint8_t[]> ahead_;
    size_t aheadSlots_ = 0, aheadFirst_ = 0, aheadCount_ = 0;
    size_t playing_ = OwnBlock;       // the half-buffer being played: block_ or a slot
    uint32_t blockTaken_ = 0;         // its frames already handed on
    uint64_t passed_ = 0;             // frames of the song passed, not mixed yet
    uint64_t mismatches_ = 0;
};

}  // namespace sound
