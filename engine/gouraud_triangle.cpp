#include <algorithm>

#include "engine/draw_target.h"
#include "engine/scan_convert.h"
#include "engine/triangles.h"

using namespace engine;

namespace {

struct ShadedCorner {
    int32_t x, y, c;
};

// A 16.16 position and colour on an edge, and their steps per row.
struct ShadedEdge {
    int32_t x, c;
};

ShadedEdge SlopeOf(const ShadedCorner& from, const ShadedCorner& to) {
    const int32_t rows = to.y - from.y;
    return {Slope(ToFixed(from.x), ToFixed(to.x), rows), Slope(ToFixed(from.c), ToFixed(to.c), rows)};
}

ShadedEdge Start(const ShadedCorner& corner) { return {ToFixed(corner.x), ToFixed(corner.c)}; }

ShadedEdge Advance(ShadedEdge edge, ShadedEdge step, int32_t rows) {
    return {engine::Advance(edge.x, step.x, rows), engine::Advance(edge.c, step.c, rows)};
}

// One row from the left end to the right end. Pixels left of column 0 are
// skipped, but the colour is advanced over them as if they were drawn.
void ShadeRow(const DrawTarget& target, uint16_t rowOffset, ShadedEdge left, ShadedEdge right) {
    const int32_t l = RoundFixed(left.x), r = RoundFixed(right.x);
    const int32_t step = l == r ? 0 : DivideTruncating(WrapSub(right.c, left.c), r - l);
    const int32_t first = std::max(l, 0), last = std::min(r, LastColumn);
    if (first > last) return;
    uint32_t colour = uint32_t(engine::Advance(left.c, step, first - l));
    SpanWriter span(target, uint16_t(rowOffset + first));
    uint8_t* out = span.Pixels();
    const uint32_t count = uint32_t(last - first + 1);
    for (uint32_t i = 0; i < count; ++i, colour += uint32_t(step)) out[i] = RoundFixedLow8(colour);
    span.Finish(count);
}

}  // namespace

void GouraudTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2,
                     int16_t x3, int16_t y3, int16_t c3, ScreenBuffer destination) {
    ShadedCorner p1{x1, y1, c1}, p2{x2, y2, c2}, p3{x3, y3, c3};
    SortCornersByY(p1, p2, p3);
    const ShadedEdge step12 = SlopeOf(p1, p2), step23 = SlopeOf(p2, p3), step13 = SlopeOf(p1, p3);

    // Rows above the frame are stepped over at once (see ScanConvertTriangle).
    const int32_t first = std::max(p1.y, 0);
    const int32_t last = std::min(p3.y, LastRow);
    if (first > last) return;
    ShadedEdge a = Advance(Start(p1), step13, first - p1.y);
    ShadedEdge b = p1.y == p2.y ? Advance(Start(p2), step23, first - p2.y)
                   : first <= p2.y ? Advance(Start(p1), step12, first - p1.y)
                                   : Advance(Advance(Start(p1), step12, p2.y - p1.y), step23, first - p2.y);

    const DrawTarget target = TargetOf(destination);
    uint16_t rowOffset = RowOffset(first);
    for (int32_t y = first; y <= last; ++y, rowOffset = uint16_t(rowOffset + ScreenWidth)) {
        // On equal positions edge A is the left end.
        if (a.x <= b.x) {
            ShadeRow(target, rowOffset, a, b);
        } else {
            ShadeRow(target, rowOffset, b, a);
        }
        a = Advance(a, step13, 1);
        b = Advance(b, y < p2.y ? step12 : step23, 1);
    }
}
