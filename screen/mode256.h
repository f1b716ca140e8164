// The tweaked 256x256 mode: chain-4 memory with 256 bytes a row, so pixel
// (x, y) is byte y * 256 + x and one 64 KB buffer holds exactly one frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/screen_buffer.h"

// BIOS mode 13h, then the 23 registers of the mode's table in order.
void Mode256();

// Writes offset y * 256 + x of the block: both coordinates wrap at 256.
void PutPixel256(uint8_t x, uint8_t y, uint8_t colour, ScreenBuffer buffer);

// PutPixel256 on one block, for loops over a whole frame: where the block
// lies is looked up once rather than for every pixel.
class Frame256 {
public:
    explicit Frame256(ScreenBuffer buffer);
    void PutPixel256(uint8_t x, uint8_t y, uint8_t colour) const {
        const uint16_t offset = uint16_t(y << 8 | x);
        if (plain_) {
            plain_[offset] = colour;
        } else {
            PokeVideo(offset, colour);
        }
    }
    // Row y of a block in host memory (256 bytes); null for the video window.
    uint8_t* PlainRow(uint8_t y) const { return plain_ ? plain_ + (std::size_t(y) << 8) : nullptr; }

private:
    void PokeVideo(uint16_t offset, uint8_t colour) const;
    ScreenBuffer buffer_;
    uint8_t* plain_;  // the block in host memory, or null for the video window
};
