/*
 * Fills a triangle with texels whose source positions vary linearly between its corners, in 16.16
 * fixed point. TextureTriangle sorts the corners by y, drops triangles wholly outside the frame
 * and picks how a texel is read. TextureRows then walks two edges down the rows together, the long
 * one from p1 to p3 and the bent one through p2, and TextureRow steps through the source between
 * the two positions. The texel reader is passed down as the Fetch argument, so both rows functions
 * are shared by the two kinds of source memory.
 */
#include <algorithm>
#include <array>

#include "engine/draw_target.h"
#include "engine/scan_convert.h"
#include "engine/triangles.h"

using namespace engine;

namespace {

struct TexturedCorner {
    int32_t x, y, sx, sy;
};

// A 16.16 screen position and source position on an edge, or their steps.
struct TexturedEdge {
    int32_t x, sx, sy;
};

// A flat edge passes 0 rows to Slope; TextureRows draws no row from a position stepped along such
// an edge.
TexturedEdge SlopeOf(const TexturedCorner& from, const TexturedCorner& to) {
    const int32_t rows = to.y - from.y;
    return {Slope(ToFixed(from.x), ToFixed(to.x), rows), Slope(ToFixed(from.sx), ToFixed(to.sx), rows),
            Slope(ToFixed(from.sy), ToFixed(to.sy), rows)};
}

TexturedEdge Start(const TexturedCorner& corner) {
    return {ToFixed(corner.x), ToFixed(corner.sx), ToFixed(corner.sy)};
}

TexturedEdge Advance(TexturedEdge edge, TexturedEdge step, int32_t rows) {
    return {engine::Advance(edge.x, step.x, rows), engine::Advance(edge.sx, step.sx, rows),
            engine::Advance(edge.sy, step.sy, rows)};
}

// Half a texel, so that the whole part of a coordinate is its rounded value.
constexpr uint32_t HalfTexel = 0x8000;

// The texel offset round(sy) * 320 + round(sx), in 16-bit arithmetic, of
// coordinates that carry HalfTexel already.
inline uint16_t TexelOffset(uint32_t roundingSx, uint32_t roundingSy) {
    // Source (2.5, 1) arrives as 0x30000 and 0x18000 and gives 1 * 320 + 3 = 323. Negative
    // positions wrap modulo 65536, so (-1, 0) gives 65535.
    return uint16_t((roundingSy >> 16) * ScreenWidth + (roundingSx >> 16));
}

template <typename Fetch>
void TextureRow(const DrawTarget& target, uint16_t rowOffset, TexturedEdge left, TexturedEdge right,
                Fetch fetch) {
    // TextureRows passes the end with the smaller x as left, which keeps the pixel count at 1 or
    // more and fit to divide by.
    const int32_t l = RoundFixed(left.x), r = RoundFixed(right.x);
    // The divisor is the pixel count, so the row stops one step short of its right end.
    const int32_t pixels = r - l + 1;
    // From l = 10 to r = 13 with sx going from 0 to 8, the step is 8 / 4 = 2 and the row shows
    // columns 0, 2, 4 and 6.
    const int32_t stepX = DivideTruncating(WrapSub(right.sx, left.sx), pixels);
    const int32_t stepY = DivideTruncating(WrapSub(right.sy, left.sy), pixels);
    const int32_t first = std::max(l, 0), last = std::min(r, LastColumn);
    if (first > last) return;
    // A row that starts left of the screen skips the hidden steps: l = -5 begins five steps into
    // the source. From here on the sums are unsigned, so they wrap with a defined result.
    uint32_t sx = uint32_t(engine::Advance(left.sx, stepX, first - l)) + HalfTexel;
    uint32_t sy = uint32_t(engine::Advance(left.sy, stepY, first - l)) + HalfTexel;
    SpanWriter span(target, uint16_t(rowOffset + first));
    uint8_t* out = span.Pixels();
    const uint32_t count = uint32_t(last - first + 1);
    // The texels' offsets a piece at a time (in vector registers), then the
    // texels themselves.
    constexpr uint32_t Piece = 64;
    std::array<uint16_t, Piece> offsets;
    for (uint32_t done = 0; done < count; done += Piece) {
        // This pixels is the length of the piece and hides the row's pixel count above: a count of
        // 130 runs as 64, 64 and 2.
        const uint32_t pixels = std::min(Piece, count - done);
        // Each offset is computed from the start of the piece and not from its neighbour, so the
        // iterations do not depend on each other.
        for (uint32_t i = 0; i < pixels; ++i) {
            offsets[i] = TexelOffset(sx + i * uint32_t(stepX), sy + i * uint32_t(stepY));
        }
        for (uint32_t i = 0; i < pixels; ++i) out[done + i] = fetch(offsets[i]);
        sx += pixels * uint32_t(stepX);
        sy += pixels * uint32_t(stepY);
    }
    span.Finish(count);
}

template <typename Fetch>
void TextureRows(TexturedCorner p1, TexturedCorner p2, TexturedCorner p3, const DrawTarget& target,
                 Fetch fetch) {
    const TexturedEdge step12 = SlopeOf(p1, p2), step23 = SlopeOf(p2, p3), step13 = SlopeOf(p1, p3);
    const int32_t first = std::max(p1.y, 0);
    const int32_t last = std::min(p3.y, LastRow);
    TexturedEdge a = Advance(Start(p1), step13, first - p1.y);
    // Edge B at the first drawn row. With a flat top it starts at p2. Otherwise it follows p1 to
    // p2 and, when p2 lies above the screen, goes on from where that edge arrives, as the row loop
    // does: p1.y = -10 and p2.y = -4 take 6 rows of step12, then 4 of step23.
    TexturedEdge b = p1.y == p2.y ? Advance(Start(p2), step23, first - p2.y)
                     : first <= p2.y ? Advance(Start(p1), step12, first - p1.y)
                                     : Advance(Advance(Start(p1), step12, p2.y - p1.y), step23, first - p2.y);
    uint16_t rowOffset = RowOffset(first);
    for (int32_t y = first; y <= last; ++y, rowOffset = uint16_t(rowOffset + ScreenWidth)) {
        // On equal positions edge B is the left end.
        if (a.x < b.x) {
            TextureRow(target, rowOffset, a, b, fetch);
        } else {
            TextureRow(target, rowOffset, b, a, fetch);
        }
        a = Advance(a, step13, 1);
        // The step leads from row y to y + 1, so the row of p2 itself is still reached with step12
        // and left with step23.
        b = Advance(b, y < p2.y ? step12 : step23, 1);
    }
}

}  // namespace

void TextureTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                     int16_t sx1, int16_t sy1, int16_t sx2, int16_t sy2, int16_t sx3, int16_t sy3,
                     platform::FarPointer source, ScreenBuffer destination) {
    TexturedCorner p1{x1, y1, sx1, sy1}, p2{x2, y2, sx2, sy2}, p3{x3, y3, sx3, sy3};
    SortCornersByY(p1, p2, p3);
    // After this test at least one row of the triangle lies on the screen, so TextureRows starts
    // at a valid row.
    if (p1.y > LastRow || p3.y < 0) return;
    if (std::max({p1.x, p2.x, p3.x}) < 0 || std::min({p1.x, p2.x, p3.x}) > LastColumn) return;

    const DrawTarget target = TargetOf(destination);
    const FarSource texture = SourceOf(source);
    if (texture.plain) {
        // The sum of start and offset is cut to 16 bits, so a texture wraps inside its 64K block:
        // start 0xFFF0 with offset 0x20 reads byte 0x10.
        const uint8_t* block = texture.plain;
        const uint16_t start = texture.start;
        TextureRows(p1, p2, p3, target, [=](uint16_t offset) { return block[uint16_t(start + offset)]; });
    } else {
        TextureRows(p1, p2, p3, target, [&](uint16_t offset) { return texture.At(offset); });
    }
}
