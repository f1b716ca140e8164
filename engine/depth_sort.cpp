#include "engine/depth_sort.h"

#include <utility>
#include <vector>

int16_t FaceIsVisible(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
    const auto difference = [](int16_t a, int16_t b) { return uint32_t(uint16_t(a - b)); };
    const uint16_t first = uint16_t(difference(y3, y1) * difference(x2, x1));
    const uint16_t second = uint16_t(difference(y2, y1) * difference(x3, x1));
    return int16_t(uint16_t(first - second));
}

namespace {

struct Range {
    int32_t lo, hi;
};

// One partition step on list[lo..hi] around the depth of entry lo. Returns
// where the scans crossed: i is the first entry of the upper part, j the last
// of the lower part.
Range Partition(DepthEntry* list, int32_t lo, int32_t hi) {
    const int32_t pivot = list[lo].depth;
    int32_t i = lo, j = hi;
    do {
        while (i <= hi && list[i].depth > pivot) ++i;
        while (j >= lo && list[j].depth < pivot) --j;
        if (i <= j) {
            std::swap(list[i], list[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    return {i, j};
}

}  // namespace

// The recursion "sort (i, hi), then sort (lo, j)" runs on an explicit stack in
// the same order, so an already sorted list does not nest Count calls deep.
// Pending ranges are disjoint and non-empty, so at most Count wait at once:
// the models of the effects (up to 320 faces) sort without touching the heap.
void SortByDepth(DepthEntry* list, uint16_t count) {
    if (count == 0) return;
    constexpr uint16_t LocalRanges = 512;
    Range local[LocalRanges];
    std::vector<Range> large;
    if (count > LocalRanges) large.resize(count);
    Range* pending = count > LocalRanges ? large.data() : local;
    int32_t waiting = 0;
    pending[waiting++] = {0, count - 1};
    while (waiting > 0) {
        const Range range = pending[--waiting];
        if (range.lo == range.hi) continue;
        const Range crossed = Partition(list, range.lo, range.hi);
        if (crossed.hi > range.lo) pending[waiting++] = {range.lo, crossed.hi};
        if (crossed.lo < range.hi) pending[waiting++] = {crossed.lo, range.hi};
    }
}
