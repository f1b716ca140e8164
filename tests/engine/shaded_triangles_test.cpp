// GouraudTriangle and TextureTriangle: their rows, the single-row rule,
// clipping on the left, and equality with the plain reference loop.
#include <algorithm>
#include <array>
#include <functional>

#include "engine/triangles.h"
#include "engine_fixture.h"
#include "reference.h"

namespace {

using GouraudTriangles = EngineTest;

TEST_F(GouraudTriangles, InterpolatesDownTheEdgesAndAcrossTheRows) {
    Fill(first, 0xEE);
    GouraudTriangle(0, 0, 10, 10, 0, 20, 0, 10, 30, first);
    std::vector<uint8_t> expected(BufferBytes, 0xEE);
    for (int y = 0; y <= 10; ++y) {
        for (int x = 0; x <= 10 - y; ++x) expected[y * ScreenWidth + x] = uint8_t(10 + 2 * y + x);
    }
    EXPECT_EQ(Contents(first), expected);
}

struct RowCase {
    const char* name;
    std::array<int16_t, 9> corners;  // x, y, colour three times
    int y, from;
    std::vector<int> colours;  // from column `from` on; the rest of the buffer untouched
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class GouraudRows : public EngineTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(GouraudRows, ColourTheRow) {
    const RowCase& c = GetParam();
    Fill(first, 0xEE);
    const auto& k = c.corners;
    GouraudTriangle(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], first);
    std::vector<uint8_t> expected(BufferBytes, 0xEE);
    for (size_t i = 0; i < c.colours.size(); ++i) expected[c.y * ScreenWidth + c.from + i] = uint8_t(c.colours[i]);
    EXPECT_EQ(Contents(first), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GouraudRows,
    ::testing::Values(
        // One row: corners 1 and 2 in argument order give the span; halves round up.
        RowCase{"SingleRow", {5, 7, 100, 9, 7, 50, 100, 7, 0}, 7, 5, {100, 88, 75, 63, 50}},
        // Ten pixels left of the buffer are counted, not drawn.
        RowCase{"ClippedOnTheLeft", {-10, 0, 0, 10, 0, 200, 0, 0, 0}, 0, 0,
                {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}},
        // Colours wrap: 300 is 44, -15 is 241.
        RowCase{"ColoursWrap", {0, 3, 300, 2, 3, -15, 50, 3, 0}, 3, 0, {44, 143, 241}},
        RowCase{"ClippedOnTheRight", {317, 199, 1, 330, 199, 14, 0, 199, 0}, 199, 317, {1, 2, 3}},
        RowCase{"OutsideTheFrame", {0, 200, 1, 10, 200, 1, 5, 200, 1}, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GouraudTriangles, CornerOrderDoesNotMatterOffTheSingleRow) {
    const std::array<std::array<int16_t, 3>, 3> corners{{{20, 30, 10}, {200, 60, 90}, {-30, 180, 300}}};
    GouraudTriangle(20, 30, 10, 200, 60, 90, -30, 180, 300, first);
    const std::vector<uint8_t> expected = Contents(first);
    std::array<int, 3> order{0, 1, 2};
    while (std::next_permutation(order.begin(), order.end())) {
        Fill(second, 0);
        const auto &a = corners[order[0]], &b = corners[order[1]], &c = corners[order[2]];
        GouraudTriangle(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], second);
        EXPECT_EQ(Contents(second), expected);
    }
}

TEST_F(GouraudTriangles, EqualsTheReferenceAnywhereInThePlane) {
    RandomCorners random(3);
    FillPattern(first, 9);
    reference::Frame expected = Contents(first);
    for (int n = 0; n < 1500; ++n) {
        std::array<int16_t, 9> k{random.X(), random.Y(), random.Value(), random.X(), random.Y(),
                                 random.Value(), random.X(), random.Y(), random.Value()};
        reference::Gouraud({k[0], k[1], k[2]}, {k[3], k[4], k[5]}, {k[6], k[7], k[8]}, expected);
        GouraudTriangle(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], first);
        ASSERT_EQ(Contents(first), expected) << n;
    }
}

// Pictures in which one byte of a texel's position can be read back.
enum class Code { LowX, HighX, Y };

class TextureTriangles : public EngineTest {
protected:
    // Draws with the source picture in `third` coded by `code`; returns the frame.
    std::vector<uint8_t> Draw(const std::array<int16_t, 12>& k, Code code) {
        uint8_t* picture = Bytes(third);
        for (uint32_t i = 0; i < BufferBytes; ++i) {
            const uint32_t x = i % 320, y = i / 320;
            picture[i] = uint8_t(code == Code::LowX ? x : code == Code::HighX ? x >> 8 : y);
        }
        Fill(first, 0xEE);
        TextureTriangle(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11],
                        {0, third}, first);
        return Contents(first);
    }
    // The texel each covered pixel shows, as (x, y), or (-1, -1) where untouched.
    std::vector<std::pair<int, int>> Texels(const std::array<int16_t, 12>& k) {
        const std::vector<uint8_t> low = Draw(k, Code::LowX), high = Draw(k, Code::HighX), row = Draw(k, Code::Y);
        std::vector<std::pair<int, int>> texels(FrameBytes, {-1, -1});
        for (uint32_t i = 0; i < FrameBytes; ++i) {
            if (low[i] != 0xEE || high[i] != 0xEE || row[i] != 0xEE) texels[i] = {low[i] + 256 * high[i], row[i]};
        }
        return texels;
    }
};

TEST_F(TextureTriangles, ShowsTheTexelsOfItsCorners) {
    const auto texels = Texels({0, 0, 319, 0, 160, 100, 0, 0, 319, 0, 160, 100});
    const auto at = [&](int x, int y) { return texels[y * ScreenWidth + x]; };
    using T = std::pair<int, int>;
    EXPECT_EQ(at(0, 0), T(0, 0));
    EXPECT_EQ(at(1, 0), T(1, 0));
    EXPECT_EQ(at(2, 0), T(2, 0));
    EXPECT_EQ(at(160, 0), T(159, 0));
    EXPECT_EQ(at(319, 0), T(318, 0));
    EXPECT_EQ(at(79, 50), T(-1, -1));
    EXPECT_EQ(at(80, 50), T(80, 50));
    EXPECT_EQ(at(240, 50), T(239, 50));
    EXPECT_EQ(at(241, 50), T(-1, -1));
    EXPECT_EQ(at(159, 100), T(-1, -1));
    EXPECT_EQ(at(160, 100), T(160, 100));
    EXPECT_EQ(at(161, 100), T(-1, -1));
    EXPECT_EQ(at(160, 101), T(-1, -1));
}

TEST_F(TextureTriangles, SingleRowUsesTheFirstTwoCorners) {
    const auto texels = Texels({10, 5, 20, 5, 100, 5, 0, 0, 10, 0, 99, 99});
    const int expected[] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9};
    for (int x = 0; x < ScreenWidth; ++x) {
        const auto texel = texels[5 * ScreenWidth + x];
        if (x >= 10 && x <= 20) {
            EXPECT_EQ(texel, std::make_pair(expected[x - 10], 0)) << x;
        } else {
            EXPECT_EQ(texel, std::make_pair(-1, -1)) << x;
        }
    }
}

TEST_F(TextureTriangles, RejectedTrianglesDrawNothing) {
    const std::array<std::array<int16_t, 6>, 4> rejected{{
        {10, 250, 100, 260, 50, 300},  // below the frame
        {10, -1, 100, -5, 50, -100},   // above it
        {400, 0, 400, 100, 400, 50},   // right of it
        {-1, 0, -200, 100, -50, 50},   // left of it
    }};
    for (const auto& s : rejected) {
        Fill(third, 1);
        Fill(first, 0);
        TextureTriangle(s[0], s[1], s[2], s[3], s[4], s[5], 0, 0, 10, 10, 20, 0, {0, third}, first);
        EXPECT_EQ(CountNot(first, 0), 0);
    }
}

TEST_F(TextureTriangles, ReadsFromTheStartOffsetOfTheSource) {
    FillPattern(third, 4);
    TextureTriangle(0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, {100, third}, first);
    // Four pixels step 3/4 texel each: texels 0, 1, 2, 2.
    const int texel[] = {0, 1, 2, 2};
    for (int x = 0; x <= 3; ++x) EXPECT_EQ(Pixel(first, x, 0), Bytes(third)[100 + texel[x]]) << x;
}

TEST_F(TextureTriangles, ClippingOnTheLeftKeepsTheTexels) {
    // Moved right by whole pixels, every edge position moves by the same
    // amount and every source position stays: the visible part must match.
    FillPattern(third, 7);
    const auto draw = [&](int16_t dx, ScreenBuffer into) {
        TextureTriangle(int16_t(-60 + dx), 10, int16_t(90 + dx), 40, int16_t(-20 + dx), 170, 0, 0, 150, 30,
                        40, 160, {0, third}, into);
    };
    Fill(first, 0xEE);
    Fill(second, 0xEE);
    draw(0, first);
    draw(100, second);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x + 100 < ScreenWidth; ++x) ASSERT_EQ(Pixel(first, x, y), Pixel(second, x + 100, y)) << x << "," << y;
    }
    EXPECT_GT(CountNot(first, 0xEE), 5000);
}

// Random triangles with source positions inside and outside the picture and a
// source anywhere in its segment: the fetch offset wraps inside the segment.
TEST_F(TextureTriangles, EqualsTheReferenceAnywhereInThePlane) {
    RandomCorners random(4);
    FillPattern(first, 10);
    FillPattern(third, 11);
    const std::vector<uint8_t> source = Contents(third);
    reference::Frame expected = Contents(first);
    for (int n = 0; n < 1500; ++n) {
        std::array<int16_t, 12> k{};
        for (int corner = 0; corner < 3; ++corner) {
            k[2 * corner] = random.X();
            k[2 * corner + 1] = random.Y();
            const bool inside = n % 4 != 0;
            k[6 + 2 * corner] = inside ? random.Coordinate(0, 319) : random.Value();
            k[7 + 2 * corner] = inside ? random.Coordinate(0, 199) : random.Value();
        }
        const uint16_t start = n % 2 ? 0 : uint16_t(random.random());
        reference::Texture({k[0], k[1], k[6], k[7]}, {k[2], k[3], k[8], k[9]}, {k[4], k[5], k[10], k[11]},
                           source, start, expected);
        TextureTriangle(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11],
                        {start, third}, first);
        ASSERT_EQ(Contents(first), expected) << n;
    }
}

}  // namespace
