// The triangle rasterisers, clipped to the 320x200 frame of a buffer. Corners
// may come in any order and with either winding.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "screen/screen_buffer.h"

// Flat fillers: the three cover exactly the same pixels. Only the low 8 bits
// of colour and value are used.
void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint16_t colour, ScreenBuffer destination);
// Adds value to each covered pixel, modulo 256; value 0 does nothing.
void AddTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                 uint16_t value, ScreenBuffer destination);
// Copies each covered pixel from the same place of source.
void CopyTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  ScreenBuffer source, ScreenBuffer destination);

// Colours c1..c3 at the corners, interpolated down the edges and across rows;
// a pixel gets the low 8 bits of the rounded colour.
void GouraudTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2,
                     int16_t x3, int16_t y3, int16_t c3, ScreenBuffer destination);

// Affine texture mapping: corner k shows texel (sxk, syk) of a picture laid out
// 320 bytes a row from `source` on.
void TextureTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2, int16_t sx3, int16_t sy3,
                     platform::FarPointer source, ScreenBuffer destination);
