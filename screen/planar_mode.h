// The planar 360x480 mode: unchained 256 colours, each of the four planes
// holding every fourth column at 90 bytes a row.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

constexpr int PlanarWidth = 360;
constexpr int PlanarHeight = 480;
constexpr int PlanarRowBytes = PlanarWidth / 4;
constexpr uint32_t PlanarPlaneBytes = uint32_t(PlanarRowBytes) * PlanarHeight;  // 43200

// Switches to the mode with every pixel 0.
void PlanarMode();

// Enables plane x mod 4 alone for writing, then writes byte y * 90 + x div 4.
// No bounds test; the map mask stays at that plane.
void PutPixelPlanar(uint16_t x, uint16_t y, uint8_t colour, ScreenBuffer buffer);
