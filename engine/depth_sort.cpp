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
void SortByDepth(DepthEntry* list, uint16_t count) {
    if (count == 0) return;
    std::vector<Range> pending;
    pending.reserve(count / 2 + 1);
    pending.push_back({0, count - 1});
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        if (range.lo == range.hi) continue;
        const Range crossed = Partition(list, range.lo, range.hi);
        if (crossed.hi > range.lo) pending.push_back({range.lo, crossed.hi});
        if (crossed.lo < range.hi) pending.push_back({crossed.lo, range.hi});
    }
}
