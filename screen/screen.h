// Mode 13h screen buffers and their drawing primitives, and the screen layer's
// one failure path: running out of memory for a buffer.
#pragma once

#include <array>
#include <cstdint>

#include "screen/screen_buffer.h"

// The layer's table of buffer handles (slots 1 to 10 are entries 0 to 9).
// Nothing stores into it; the out-of-memory exit releases whatever it holds.
constexpr int ScreenSlotCount = 10;
extern std::array<ScreenBuffer, ScreenSlotCount> ScreenSlots;

// Called once at start-up: empties the table of buffers.
void InitScreenLayer();

// What the out-of-memory exit runs after switching back to text mode, before
// it writes its message: the program's keyboard hook must not outlive it.
// Null (the start) runs nothing.
using OutOfMemoryCleanup = void (*)();
void SetOutOfMemoryCleanup(OutOfMemoryCleanup cleanup);

// Exit code of the out-of-memory exit: a failure, so not 0.
constexpr int OutOfMemoryExitCode = 1;

// BIOS mode set; clears the screen and loads the default palette.
void SetVideoMode(uint8_t mode);

// A 64 KB block from DOS. Never returns without one: on refusal the program
// ends through OutOfMemoryExit. The contents are undefined.
void AllocScreen(ScreenBuffer& handle);
// Releases the block; a refusal by DOS is ignored.
void FreeScreen(ScreenBuffer handle);

// Bytes 0..63999 of the buffer; bytes 64000..65535 are left alone.
void ClearScreen(uint8_t colour, ScreenBuffer buffer);
void CopyScreen(ScreenBuffer source, ScreenBuffer destination);

// Writes offset (y * 320 + x) mod 65536 of the buffer; no clipping.
void PutPixel(int16_t x, int16_t y, uint8_t colour, ScreenBuffer buffer);
// Bresenham from (x1, y1) to (x2, y2), both ends included, pixel by pixel.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, ScreenBuffer buffer);

// Text mode, the two lines of the message, the slots released, exit code 1.
[[noreturn]] void OutOfMemoryExit();
