// A picture pulled about by a point that bounces around the screen.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

// Runs from where the title left off until the music reaches (11, 0), then
// fades out. On ESC it returns at once after a frame, its buffers still held.
void StretchedPicture();

// One coordinate of the bouncing point. The step turns by bitwise complement
// (5 becomes -6, -6 becomes 5) once the point reaches or passes a bound.
struct BouncingCoordinate {
    int16_t position;
    int16_t step;
    void Move(int16_t low, int16_t high) {
        position = int16_t(position + step);
        if (position >= high || position <= low) step = int16_t(~step);
    }
};

// The frame for the point at (cx, cy): the picture's four triangles from its
// edges to its centre (160, 100), mapped onto the triangles from the same
// edges to (cx, cy). Every pixel of the frame is written.
void DrawStretchedFrame(int16_t cx, int16_t cy, ScreenBuffer picture, ScreenBuffer frame);
