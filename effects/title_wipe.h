// The title picture, swept away by a fan of lines, then four white flashes.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

// Shows the title of tarnvale.dat at (2, 0), holds it, erases it at (3, 0)
// with the fan and flashes white at (3, 48), (3, 52), (3, 56) and (3, 60);
// returns at (4, 0) with every pixel 0 and the DAC black. ESC is looked at only
// while it waits for (3, 0): then it returns at once.
void TitleWipe();

// One flash once the music reaches (3, row): white for 100 ms, then black.
void WhiteFlash(int16_t row);

// The fan: 1040 lines in colour 0 from the centre (160, 100) to every point of
// the frame's edge, clockwise from the top-left corner. Every pixel of the
// frame lies on one of them.
constexpr int FanLines = 2 * 320 + 2 * 200;
struct FanEnd {
    int16_t x, y;
};
// Where line `line` (0 to 1039) of the fan ends.
FanEnd FanLineEnd(int line);
void DrawFanLine(int line, ScreenBuffer buffer);
void DrawFan(ScreenBuffer buffer);
