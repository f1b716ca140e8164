// Back-face test and painter's-order sort of a model's faces.
#pragma once

#include <cstdint>

struct DepthEntry {
    int16_t face;   // 1-based face number
    int32_t depth;  // larger is farther
};

// (y3 - y1)(x2 - x1) - (y2 - y1)(x3 - x1) in 16-bit arithmetic: positive for
// corners running clockwise on the screen. Callers draw faces giving <= 0.
int16_t FaceIsVisible(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3);

// Orders the first `count` entries by descending depth (farthest first) with
// the engine's quicksort; equal depths come out in the order it leaves them.
void SortByDepth(DepthEntry* list, uint16_t count);
