// Clipped lines and outlines, the keyed sprite copy, and one DAC write.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "screen/screen_buffer.h"

// The line from (x1, y1) to (x2, y2), both ends included, clipped to the
// 320x200 frame; a line and its reverse set the same pixels.
void DrawClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                     ScreenBuffer destination);
// Lines 1 to 2, 2 to 3, 3 to 1.
void OutlineTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     uint16_t colour, ScreenBuffer destination);
// The four sides of the rectangle with corners (x1, y1) and (x2, y2).
void OutlineRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                      ScreenBuffer destination);

// Copies a width x height sprite (rows of `width` bytes from `sprite` on) with
// its top-left at (x, y), clipped to the frame; pixels equal to key are left out.
void PutSprite(int16_t x, int16_t y, uint16_t width, uint16_t height, platform::FarPointer sprite,
               uint16_t key, ScreenBuffer destination);
// The same from the program's own memory (a sprite held in a local array);
// the sprite is at least width * height bytes.
void PutSprite(int16_t x, int16_t y, uint16_t width, uint16_t height, const uint8_t* sprite,
               uint16_t key, ScreenBuffer destination);

// Sets DAC entry `index` through ports 3C8h and 3C9h, without waiting for the retrace.
void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
