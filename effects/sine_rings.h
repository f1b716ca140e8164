// Interference rings in green and blue: a quarter of the screen computed from
// a cosine table and mirrored into eight places.
#pragma once

#include <array>
#include <cstdint>

#include "screen/screen_buffer.h"

// Waits for (12, 0), draws the rings at full speed until (19, 0), then slows
// them until (16, 0) (already passed, so one frame). Leaves the last frame and
// its palette on the screen. ESC ends it at once, its buffer still held.
void SineRings();

// T[k] = (n + 64) mod 256, n the nearest integer (halves to even) to
// 128 cos(2 pi k / 255): a period of 255 entries, not 256.
using RingTable = std::array<uint8_t, 256>;
RingTable MakeRingTable();

// Writes the colour at (x, y), (160 - x, y), (160 + x, y), (320 - x, y) and at
// the same four places of row 200 - y, in this order, each offset taken modulo
// 65536, unclipped.
void PlotSymmetric8(int16_t x, int16_t y, uint8_t colour, ScreenBuffer buffer);

// The phases of the rings, advanced by each frame.
struct RingPhases {
    uint16_t p = 50;
    uint16_t q = 90;
};
// One frame into `frame`: the phases advance first, then rows 0..100 and
// columns 0..80 are computed and mirrored. `frame` is not copied anywhere.
void DrawRingFrame(const RingTable& table, RingPhases& phases, ScreenBuffer frame);

// The slowing phase's pause after a pause of `milliseconds`: twice as long,
// in 16 bits, so that 32768 is followed by 0.
constexpr uint16_t NextPause(uint16_t milliseconds) { return uint16_t(milliseconds * 2u); }
