/*
 * Draws lines clipped to the frame and builds triangle and rectangle outlines from them.
 * DrawClippedLine picks a path by direction: horizontal lines go out as a single span, vertical
 * ones step down by rows, and slanted ones pass through WalkLine along their longer axis, with a
 * callback that turns the two axes back into a buffer offset. SetDacColor stands apart and only
 * writes palette ports.
 */
#include "engine/lines.h"

#include <algorithm>
#include <cstdlib>

#include "engine/draw_target.h"
#include "engine/scan_convert.h"
#include "platform/ports.h"

using namespace engine;

namespace {

void SetPixel(const DrawTarget& target, uint16_t offset, uint8_t colour) {
    if (target.plain) {
        target.plain[offset] = colour;
    } else {
        platform::PokeByte(target.segment, offset, colour);
    }
}

void HorizontalLine(int32_t y, int32_t xa, int32_t xb, uint8_t colour, const DrawTarget& target) {
    if (y < 0 || y > LastRow) return;
    const int32_t a = std::min(xa, xb), b = std::max(xa, xb);
    // Rejected before the clamping below: a line from 330 to 340 would otherwise give left 330 and
    // right 319, and the count of -10 would become a huge unsigned number.
    if (a > LastColumn || b < 0) return;
    const int32_t left = std::max(a, 0), right = std::min(b, LastColumn);
    FillSpan(target, uint16_t(RowOffset(y) + left), uint32_t(right - left + 1), colour);
}

void VerticalLine(int32_t x, int32_t ya, int32_t yb, uint8_t colour, const DrawTarget& target) {
    if (x < 0 || x > LastColumn) return;
    const int32_t a = std::min(ya, yb), b = std::max(ya, yb);
    if (a > LastRow || b < 0) return;
    const int32_t top = std::max(a, 0), bottom = std::min(b, LastRow);
    uint16_t offset = uint16_t(RowOffset(top) + x);
    for (int32_t y = top; y <= bottom; ++y, offset = uint16_t(offset + ScreenWidth)) {
        SetPixel(target, offset, colour);
    }
}

// Walks the major axis from `from` to `to` (from < to) with the minor
// coordinate in 16.16, starting where the major axis enters the frame.
// `pixel(major, minor)` is called for each step whose minor coordinate lies
// in 0..minorLast.
template <typename Pixel>
void WalkLine(int32_t from, int32_t to, int32_t minorFrom, int32_t minorTo, int32_t majorLast,
              int32_t minorLast, Pixel pixel) {
    const int32_t step = Slope(ToFixed(minorFrom), ToFixed(minorTo), to - from);
    const int32_t first = std::max(from, 0), last = std::min(to, majorLast);
    // From (-10, 0) to (10, 10) the step is 32768, and the ten columns left of the frame are
    // skipped at once: minor becomes 327680, so the first pixel is (0, 5).
    int32_t minor = Advance(ToFixed(minorFrom), step, first - from);
    for (int32_t major = first; major <= last; ++major, minor = WrapAdd(minor, step)) {
        const int32_t rounded = RoundFixed(minor);
        // The minor axis is not clipped in advance, so a line can enter or leave the frame midway;
        // without this test an x of 320 would land on the next row.
        if (rounded >= 0 && rounded <= minorLast) pixel(major, rounded);
    }
}

}  // namespace

void DrawClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                     ScreenBuffer destination) {
    const DrawTarget target = TargetOf(destination);
    const uint8_t value = uint8_t(colour);
    if (y1 == y2) {
        HorizontalLine(y1, x1, x2, value, target);
    } else if (x1 == x2) {
        VerticalLine(x1, y1, y2, value, target);
    } else if (std::abs(int32_t(y2) - y1) > std::abs(int32_t(x2) - x1)) {
        // WalkLine needs from < to. Starting at the same end for both directions also keeps the
        // error of the truncated step, and so the pixels, identical.
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        WalkLine(y1, y2, x1, x2, LastRow, LastColumn, [&](int32_t y, int32_t x) {
            SetPixel(target, uint16_t(RowOffset(y) + x), value);
        });
    } else {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        WalkLine(x1, x2, y1, y2, LastColumn, LastRow, [&](int32_t x, int32_t y) {
            SetPixel(target, uint16_t(RowOffset(y) + x), value);
        });
    }
}

void OutlineTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     uint16_t colour, ScreenBuffer destination) {
    DrawClippedLine(x1, y1, x2, y2, colour, destination);
    DrawClippedLine(x2, y2, x3, y3, colour, destination);
    DrawClippedLine(x3, y3, x1, y1, colour, destination);
}

void OutlineRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour,
                      ScreenBuffer destination) {
    DrawClippedLine(x1, y1, x2, y1, colour, destination);
    DrawClippedLine(x2, y1, x2, y2, colour, destination);
    DrawClippedLine(x2, y2, x1, y2, colour, destination);
    DrawClippedLine(x1, y2, x1, y1, colour, destination);
}

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // The DAC takes the index first, then three writes to 3C9h in the order red, green, blue.
    platform::OutByte(0x3C8, index);
    platform::OutByte(0x3C9, red);
    platform::OutByte(0x3C9, green);
    platform::OutByte(0x3C9, blue);
}
