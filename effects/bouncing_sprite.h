// A sprite on a Lissajous path over a picture, stamped into three copies of
// the picture in turn so that it leaves a trail; at the end the palette
// brightens to white.
#pragma once

#include <cstdint>

#include "effects/real48.h"

// Runs until the music reaches (48, 0) and 64 frames more, then leaves the
// screen cleared to colour 0 under an all-white DAC. ESC ends it at once, its
// buffers still held.
void BouncingSprite();

// The time added after every sprite step, as the program holds it.
inline const Real48 SpriteTimeStep = Real48::FromDouble(0.0174);
// From this frame on (counting from 1) the palette brightens every frame.
constexpr uint16_t FirstBrighteningFrame = 937;

struct SpriteCorner {
    int16_t x, y;
};
// The sprite's top-left corner at time t: its centre on the ellipse of radii
// 160 and 100 around (160, 100), x at 5 and y at 4 turns per 1000 time units.
// The products are truncated toward zero.
SpriteCorner SpriteCornerAt(Real48 t);

// Raises each DAC component below 63 by one, entries 0 to 255, no retrace wait.
void BrightenStep();
