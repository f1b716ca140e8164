// The back-face test and the order of the depth sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/depth_sort.h"

namespace {

// Pins down the arithmetic of FaceIsVisible and the exact results of SortByDepth. The visibility
// cases give three corners and the signed 16-bit value expected, including products too large for
// 16 bits. The sort cases go through FacesAfterSort, which numbers the entries by input position
// so that the output shows where each one went. Longer lists are too big to write out, so they are
// checked by their properties: descending depth, and each face still with its own depth.
struct Winding {
    int16_t x1, y1, x2, y2, x3, y3;
    int16_t expected;
};

void PrintTo(const Winding& w, std::ostream* out) {
    *out << w.x1 << "," << w.y1 << " " << w.x2 << "," << w.y2 << " " << w.x3 << "," << w.y3;
}

class FaceIsVisibleTest : public ::testing::TestWithParam<Winding> {};

// The value itself is compared, not just its sign. For 0,0 300,0 0,150 the product is 300 * 150 =
// 45000, and 45000 - 65536 = -20536, so a large clockwise triangle comes out negative.
TEST_P(FaceIsVisibleTest, GivesTheCrossProductIn16Bits) {
    const Winding& w = GetParam();
    EXPECT_EQ(FaceIsVisible(w.x1, w.y1, w.x2, w.y2, w.x3, w.y3), w.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceIsVisibleTest,
    ::testing::Values(Winding{0, 0, 10, 0, 0, 10, 100},        // clockwise on the screen
                      Winding{0, 0, 0, 10, 10, 0, -100},       // counter-clockwise
                      Winding{0, 0, 5, 5, 10, 10, 0},          // in a line
                      Winding{0, 0, 300, 0, 0, 150, -20536},   // 45000 wraps
                      Winding{100, 100, 400, 100, 100, 250, -20536},
                      Winding{-32768, 0, 32767, 0, -32768, 1, -1},  // differences wrap too
                      Winding{0, 0, 256, 0, 0, 256, 0}));      // 65536 wraps to 0

std::vector<int16_t> FacesAfterSort(const std::vector<int32_t>& depths) {
    std::vector<DepthEntry> list;
    // Faces count from 1 in input order, so depths {3, 1, 2} give faces {1, 3, 2} after the sort.
    for (size_t k = 0; k < depths.size(); ++k) list.push_back({int16_t(k + 1), depths[k]});
    SortByDepth(list.data(), uint16_t(list.size()));
    std::vector<int16_t> faces;
    for (const DepthEntry& entry : list) faces.push_back(entry.face);
    return faces;
}

struct SortCase {
    std::vector<int32_t> depths;
    std::vector<int16_t> faces;
};

void PrintTo(const SortCase& c, std::ostream* out) {
    for (int32_t depth : c.depths) *out << depth << " ";
}

class SortByDepthTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortByDepthTest, OrdersFarthestFirst) {
    EXPECT_EQ(FacesAfterSort(GetParam().depths), GetParam().faces);
}

// Ties are part of the expected result: {5, 5} must give {2, 1}, where a stable sort would give
// {1, 2}. In the last case an unsigned comparison would put -1 ahead of INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortByDepthTest,
    ::testing::Values(SortCase{{7}, {1}},
                      SortCase{{5, 5}, {2, 1}},  // equal entries are exchanged
                      SortCase{{5, 5, 5}, {3, 2, 1}},
                      SortCase{{10, 30, 20, 30}, {2, 4, 3, 1}},
                      SortCase{{3, 1, 2}, {1, 3, 2}},
                      SortCase{{1, 2, 3}, {3, 2, 1}},
                      SortCase{{9, 7, 4, 2, -1}, {1, 2, 3, 4, 5}},
                      SortCase{{INT32_MIN, INT32_MAX, -1, 0}, {2, 4, 3, 1}}));  // signed keys

TEST(SortByDepthLists, LongListsEndInDescendingOrderAndKeepTheirEntries) {
    std::mt19937 random(7);
    for (int size : {2, 3, 17, 320, 4000}) {
        // A range of 3 gives only the keys -1, 0 and 1, so long lists are full of ties. The large
        // range gives keys from -500000 to 499999.
        for (int keyRange : {3, 1000000}) {
            std::vector<DepthEntry> list;
            for (int k = 0; k < size; ++k) {
                list.push_back({int16_t(k + 1), int32_t(random() % keyRange) - keyRange / 2});
            }
            std::vector<DepthEntry> sorted = list;
            SortByDepth(sorted.data(), uint16_t(size));
            // The comparison is strict, so equal neighbours count as sorted.
            EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                       [](auto& a, auto& b) { return a.depth > b.depth; }));
            // Sorting back by face puts face k + 1 at index k again, where its depth must equal
            // the one it started with.
            const auto byFace = [](auto& a, auto& b) { return a.face < b.face; };
            std::sort(sorted.begin(), sorted.end(), byFace);
            for (int k = 0; k < size; ++k) ASSERT_EQ(sorted[k].depth, list[k].depth);
        }
    }
    // An already sorted list, the deepest case of the recursion, is left as it is.
    std::vector<DepthEntry> descending;
    // The depths run from 20000 down to 1 without a tie. Equal entries may be exchanged, so the
    // unchanged order expected below holds only for distinct depths.
    for (int k = 0; k < 20000; ++k) descending.push_back({int16_t(k + 1), 20000 - k});
    SortByDepth(descending.data(), 20000);
    for (int k = 0; k < 20000; ++k) ASSERT_EQ(descending[k].face, k + 1);
}

}  // namespace
