// The scan conversion shared by the flat fillers: it finds the clipped span of
// every row a triangle covers and hands it to the filler's pixel operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/fixed_point.h"
#include "screen/screen_buffer.h"

namespace engine {

constexpr int32_t LastColumn = ScreenWidth - 1;
constexpr int32_t LastRow = ScreenHeight - 1;

struct Corner {
    int32_t x, y;
};

// The three compare-and-exchange steps that order corners by y.
template <typename C>
void SortCornersByY(C& c1, C& c2, C& c3) {
    if (c1.y > c2.y) std::swap(c1, c2);
    if (c1.y > c3.y) std::swap(c1, c3);
    if (c2.y > c3.y) std::swap(c2, c3);
}

inline uint16_t RowOffset(int32_t y) { return uint16_t(y * ScreenWidth); }

// Calls span(offset, count) for each covered run of pixels inside the frame,
// top row first: `offset` is the run's first pixel (y * 320 + x), `count` its
// length, at least 1.
template <typename SpanOp>
void ScanConvertTriangle(Corner c1, Corner c2, Corner c3, SpanOp&& span) {
    SortCornersByY(c1, c2, c3);

    if (c1.y == c3.y) {
        if (c1.y < 0 || c1.y > LastRow) return;
        int32_t left = std::min({c1.x, c2.x, c3.x});
        int32_t right = std::max({c1.x, c2.x, c3.x});
        if (right < 0 || left > LastColumn) return;
        left = std::max(left, 0);
        right = std::min(right, LastColumn);
        span(uint16_t(RowOffset(c1.y) + left), uint32_t(right - left + 1));
        return;
    }

    const int32_t x1 = ToFixed(c1.x), x2 = ToFixed(c2.x), x3 = ToFixed(c3.x);
    const int32_t slope12 = Slope(x1, x2, c2.y - c1.y);
    const int32_t slope23 = Slope(x2, x3, c3.y - c2.y);
    const int32_t slope13 = Slope(x1, x3, c3.y - c1.y);

    // Rows above the frame are stepped over at once: k steps of a slope wrap
    // exactly as k single additions do.
    const int32_t first = std::max(c1.y, 0);
    const int32_t last = std::min(c3.y, LastRow);
    if (first > last) return;
    int32_t a = Advance(x1, slope13, first - c1.y);
    int32_t b = c1.y == c2.y ? Advance(x2, slope23, first - c2.y)
                : first <= c2.y ? Advance(x1, slope12, first - c1.y)
                                : Advance(Advance(x1, slope12, c2.y - c1.y), slope23, first - c2.y);

    uint16_t rowOffset = RowOffset(first);
    for (int32_t y = first; y <= last; ++y, rowOffset = uint16_t(rowOffset + ScreenWidth)) {
        int32_t l = RoundFixed(std::min(a, b));
        int32_t r = RoundFixed(std::max(a, b));
        if (r >= 0 && l <= LastColumn) {
            l = std::max(l, 0);
            r = std::min(r, LastColumn);
            span(uint16_t(rowOffset + l), uint32_t(r - l + 1));
        }
        a = WrapAdd(a, slope13);
        b = WrapAdd(b, y < c2.y ? slope12 : slope23);
    }
}

}  // namespace engine
