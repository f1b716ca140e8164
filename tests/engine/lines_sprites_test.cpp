// Clipped lines, outlines, the keyed sprite copy and the DAC write.
#include <algorithm>
#include <set>
#include <utility>

#include "engine/lines.h"
#include "engine_fixture.h"
#include "reference.h"

namespace {

using LinesAndOutlines = EngineTest;
using Pixels = std::set<std::pair<int, int>>;

// One line and the exact set of frame pixels it must set once clipped; an empty set means that
// nothing may be drawn.
struct LineCase {
    int16_t x1, y1, x2, y2;
    Pixels pixels;
};

Pixels Row(int y, int from, int to) {
    Pixels pixels;
    for (int x = from; x <= to; ++x) pixels.insert({x, y});
    return pixels;
}

Pixels Column(int x, int from, int to) {
    Pixels pixels;
    for (int y = from; y <= to; ++y) pixels.insert({x, y});
    return pixels;
}

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
}

class ClippedLines : public EngineTest, public ::testing::WithParamInterface<LineCase> {
protected:
    // Collects (x, y) for the bytes of this colour in the visible rows only. Bytes behind the
    // frame are not looked at here, so the test pairs it with a count over the buffer.
    Pixels Set(ScreenBuffer buffer, uint8_t colour) {
        Pixels pixels;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x : ColumnsWith(buffer, y, colour)) pixels.insert({x, y});
        }
        return pixels;
    }
};

TEST_P(ClippedLines, SetTheListedPixelsInBothDirections) {
    const LineCase& c = GetParam();
    // Colour 0x107 must be stored as 7, its low 8 bits.
    DrawClippedLine(c.x1, c.y1, c.x2, c.y2, 0x107, first);
    EXPECT_EQ(Set(first, 7), c.pixels);
    // If the count of non-zero bytes equals the size of the set, nothing was written in another
    // colour or behind the last row.
    EXPECT_EQ(CountNot(first, 0), int(c.pixels.size()));
    Fill(first, 0);
    // With the ends swapped the same pixels must come out. Stepping from the other end would
    // otherwise round halves differently, so the line needs a fixed direction of travel.
    DrawClippedLine(c.x2, c.y2, c.x1, c.y1, 7, first);
    EXPECT_EQ(Set(first, 7), c.pixels);
}

// Positions are 16.16 fixed point and halves round up: from (0, 0) to (4, 2) y grows by 0.5 a
// column, giving 0, 1, 1, 2, 2. For (0, 190) to (3, 250) the x step is 3/60, so at row 199 x is
// only 0.45 and the visible part stays in column 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClippedLines,
    ::testing::Values(LineCase{0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
                      LineCase{0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
                      LineCase{0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
                      LineCase{-2, -2, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
                      LineCase{5, 5, 5, 5, {{5, 5}}},
                      LineCase{100, 50, -100, 50, Row(50, 0, 100)},
                      LineCase{10, -5, 10, 300, Column(10, 0, 199)},
                      LineCase{-10, 199, 400, 199, Row(199, 0, 319)},
                      LineCase{318, 198, 330, 210, {{318, 198}, {319, 199}}},
                      LineCase{-10, 300, 400, 300, {}},
                      LineCase{320, 0, 320, 100, {}},
                      LineCase{-5, -10, -1, -3, {}},
                      LineCase{0, 190, 3, 250, Column(0, 190, 199)}));

// The lines pile up in one buffer while the reference draws the same ones into `expected`. A wrong
// pixel would stay in later comparisons too, hence the ASSERT that stops at the first difference
// and prints its ends.
TEST_F(LinesAndOutlines, ClippedLinesEqualTheReferenceAnywhereInThePlane) {
    RandomCorners random(5);
    FillPattern(first, 12);
    reference::Frame expected = Contents(first);
    for (int n = 0; n < 3000; ++n) {
        const int16_t x1 = random.X(), y1 = random.Y(), x2 = random.X(), y2 = random.Y();
        // The colour runs through 0 to 255 and starts again, so neighbouring lines in the sequence
        // differ and an overwritten pixel can be told from an old one.
        const uint8_t colour = uint8_t(n);
        reference::Line(x1, y1, x2, y2, [&](int32_t x, int32_t y) { expected[y * 320 + x] = colour; });
        DrawClippedLine(x1, y1, x2, y2, colour, first);
        ASSERT_EQ(Contents(first), expected) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST_F(LinesAndOutlines, OutlinesAreTheirLines) {
    OutlineRectangle(0, 0, 319, 2, 4, first);
    EXPECT_EQ(ColumnsWith(first, 0, 4), Range(0, 319));
    EXPECT_EQ(ColumnsWith(first, 1, 4), (std::vector<int>{0, 319}));
    EXPECT_EQ(ColumnsWith(first, 2, 4), Range(0, 319));
    // Two full rows of 320 plus the two side pixels of row 1 make 642; corner pixels shared by two
    // sides count once.
    EXPECT_EQ(CountNot(first, 0), 642);

    // The third corner lies left of the frame, so two of the three sides are clipped.
    const int16_t corners[] = {10, 10, 250, 60, -40, 150};
    reference::Frame expected = Contents(second);
    for (int side = 0; side < 3; ++side) {
        // Indices of the x values of both ends; the modulo closes the outline: 0 to 2, 2 to 4, 4
        // back to 0.
        const int from = 2 * side, to = 2 * ((side + 1) % 3);
        reference::Line(corners[from], corners[from + 1], corners[to], corners[to + 1],
                        [&](int32_t x, int32_t y) { expected[y * 320 + x] = 5; });
    }
    OutlineTriangle(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], 5, second);
    EXPECT_EQ(Contents(second), expected);
}

class PutSprites : public EngineTest {
protected:
    static constexpr uint8_t Key = 0;
    // A 32x32 sprite at second:offset whose pixel (x, y) is never 0xEE and is
    // the key where x + y is a multiple of 5.
    static uint8_t SpritePixel(int x, int y) { return (x + y) % 5 == 0 ? Key : uint8_t(1 + (x + 32 * y) % 200); }
    // Writes the 1024 sprite bytes in rows of 32. The index is cut to 16 bits, so a sprite near
    // the end of the segment continues at its start.
    void MakeSprite(uint16_t offset) {
        for (int i = 0; i < 32 * 32; ++i) Bytes(second)[uint16_t(offset + i)] = SpritePixel(i % 32, i / 32);
    }
    // Where the sprite at (x, y) shows: the picture underneath elsewhere.
    std::vector<uint8_t> Expected(int x, int y) {
        // Starts from the buffer as it is now, so this must be called after the background is
        // filled and before PutSprite draws.
        std::vector<uint8_t> expected = Contents(first);
        for (int sy = 0; sy < 32; ++sy) {
            for (int sx = 0; sx < 32; ++sx) {
                const int px = x + sx, py = y + sy;
                // Skips what falls outside the frame as well as key pixels; without the test on
                // px, a sprite hanging over the right edge would continue in the next row.
                if (px < 0 || px > 319 || py < 0 || py > 199 || SpritePixel(sx, sy) == Key) continue;
                expected[py * ScreenWidth + px] = SpritePixel(sx, sy);
            }
        }
        return expected;
    }
};

TEST_F(PutSprites, AreClippedToTheFrameAndLeaveKeyPixelsOut) {
    MakeSprite(0);
    // Places that cut each edge, then some that miss the frame entirely. At (-31, -31) only sprite
    // pixel (31, 31) is visible; at (319, 199) only pixel (0, 0) is, and that is a key pixel, so
    // the picture stays as it was.
    const std::pair<int16_t, int16_t> places[] = {{-8, 190}, {300, 10}, {100, 50}, {-31, -31},
                                                  {319, 199}, {0, -5}, {-32, 0}, {0, -32},
                                                  {320, 0}, {0, 200}};
    for (const auto& [x, y] : places) {
        FillPattern(first, uint32_t(x * 3 + y));
        const std::vector<uint8_t> expected = Expected(x, y);
        PutSprite(x, y, 32, 32, {0, second}, Key, first);
        EXPECT_EQ(Contents(first), expected) << x << "," << y;
    }
    // Sprite column 8 of row 0 lands at (0, 190), column 30 of row 9 at (22, 199).
    FillPattern(first, 0);
    // These two pixels are checked by position, without Expected. Neither is a key pixel: 8 + 0
    // and 30 + 9 are not multiples of 5.
    PutSprite(-8, 190, 32, 32, {0, second}, Key, first);
    EXPECT_EQ(Pixel(first, 0, 190), SpritePixel(8, 0));
    EXPECT_EQ(Pixel(first, 22, 199), SpritePixel(30, 9));
}

TEST_F(PutSprites, ReadTheSpriteWithinItsSegment) {
    MakeSprite(0xFFF0);  // rows from the 17th byte on lie at the start of the segment
    FillPattern(first, 1);
    const std::vector<uint8_t> expected = Expected(40, 60);
    PutSprite(40, 60, 32, 32, {0xFFF0, second}, Key, first);
    EXPECT_EQ(Contents(first), expected);
}

TEST_F(PutSprites, KeyUsesTheLow8Bits) {
    MakeSprite(0);
    const std::vector<uint8_t> expected = Expected(5, 5);
    PutSprite(5, 5, 32, 32, {0, second}, 0x100, first);
    EXPECT_EQ(Contents(first), expected);
}

// Records what reaches the DAC ports.
class PortRecorder : public pc::PortDevice {
public:
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint8_t In(uint16_t) override { return 0; }
    void Out(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
};

TEST(SetDacColorTest, WritesIndexThenRedGreenBlue) {
    pc::Machine machine;
    PortRecorder dac;
    // The range covers the index port 0x3C8 and the data port 0x3C9, so both kinds of write land
    // in one list and their order can be checked.
    machine.MapPorts(0x3C7, 0x3C9, &dac);
    SetDacColor(200, 63, 32, 1);
    EXPECT_EQ(dac.writes, (std::vector<std::pair<uint16_t, uint8_t>>{
                              {0x3C8, 200}, {0x3C9, 63}, {0x3C9, 32}, {0x3C9, 1}}));
    // Four port writes, each charged once to the machine's clock.
    EXPECT_EQ(machine.Now(), 4u * machine.costs().portAccess);
}

}  // namespace
