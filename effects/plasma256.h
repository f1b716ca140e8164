// The plasma: two interleaved layers of sine and cosine sums, animated in the
// tweaked 256x256 mode.
#pragma once

#include <array>
#include <cstdint>

#include "screen/screen_buffer.h"

// Runs until the music reaches (35, 50), then returns in mode 13h with the
// screen cleared; on ESC it returns at once, still in the 256x256 mode.
void Plasma256();

// The two tables, of period 255 entries: the sine centred on 128 with
// amplitude 128 (wrapping to 0 at its crest), the cosine on 128 with 64.
using PlasmaTable = std::array<uint8_t, 256>;
PlasmaTable MakePlasmaSine();
PlasmaTable MakePlasmaCosine();

// The moving state of the plasma: two phases and the layer parity counter.
struct PlasmaPhases {
    uint16_t p3 = 98;
    uint16_t p4 = 16;
    uint16_t t = 0;
};

// Advances the phases and draws one 224x224 frame into rows and columns
// 32..255 of the 256x256 frame in `frame`.
void DrawPlasmaFrame(const PlasmaTable& sine, const PlasmaTable& cosine, PlasmaPhases& phases,
                     ScreenBuffer frame);
