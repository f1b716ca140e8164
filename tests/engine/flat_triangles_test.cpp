// FillTriangle, AddTriangle and CopyTriangle: spans, clipping, rounding, the
// additive wrap, and equality with the plain reference loop.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <cstring>

#include "engine/draw_target.h"
#include "engine/triangles.h"
#include "engine_fixture.h"
#include "reference.h"

namespace {

using FlatTriangles = EngineTest;

// Checks which pixels the flat fillers touch and what they store there. Small shapes are compared
// with hand-written spans, and larger or random ones with reference::FlatTriangle, which reports
// the covered pixels to a callback that writes the expected frame. Comparisons take in the whole
// 64 KB buffer, so a stray write below row 199 shows up too. The last test calls the run routines
// directly on a small array, where alignment, length and overlap can be set exactly.
struct Span {
    int y, left, right;
};

// Both ends of a span are included, and rows not listed must stay blank. An empty list means that
// nothing may be drawn.
struct FlatCase {
    const char* name;
    int16_t x1, y1, x2, y2, x3, y3;
    std::vector<Span> spans;  // every covered pixel
};

// Rows from and to are both included. The ends are plain function pointers, so a lambda passed
// here cannot capture. The flat top case gives columns 0 to 7 for row 3, as 10 - 3 = 7.
std::vector<Span> Rows(int from, int to, int (*left)(int), int (*right)(int)) {
    std::vector<Span> spans;
    for (int y = from; y <= to; ++y) spans.push_back({y, left(y), right(y)});
    return spans;
}

void PrintTo(const FlatCase& c, std::ostream* out) { *out << c.name; }

class FlatSpans : public EngineTest, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(FlatSpans, CoverExactlyTheListedPixels) {
    const FlatCase& c = GetParam();
    std::vector<uint8_t> expected(BufferBytes, 0);
    for (const Span& span : c.spans) {
        // The + 1 counts the right end: columns 10 to 20 are 11 pixels.
        std::fill_n(expected.begin() + span.y * ScreenWidth + span.left, span.right - span.left + 1, 9);
    }
    FillTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 9, first);
    EXPECT_EQ(Contents(first), expected);
    // Every order of the corners covers the same pixels.
    const std::array<std::pair<int16_t, int16_t>, 3> corners{{{c.x1, c.y1}, {c.x2, c.y2}, {c.x3, c.y3}}};
    std::array<int, 3> order{0, 1, 2};
    // The order 0, 1, 2 was drawn above, and next_permutation moves on before the first pass, so
    // the loop visits the other five orders.
    while (std::next_permutation(order.begin(), order.end())) {
        Fill(second, 0);
        const auto& [ax, ay] = corners[order[0]];
        const auto& [bx, by] = corners[order[1]];
        const auto& [cx, cy] = corners[order[2]];
        FillTriangle(ax, ay, bx, by, cx, cy, 9, second);
        EXPECT_EQ(Contents(second), expected) << order[0] << order[1] << order[2];
    }
}

// Halves round up, towards larger x. The edge from 0,0 to 5,2 is at 2.5 in row 1 and gives 3
// whether it is the left or the right end, while -0.5 gives 0 and so still lights column 0. Spans
// are cut to columns 0 to 319 and rows 0 to 199.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlatSpans,
    ::testing::Values(
        FlatCase{"single row", 10, 10, 20, 10, 15, 10, {{10, 10, 20}}},
        FlatCase{"single row clamped", -5, 50, 400, 50, 100, 50, {{50, 0, 319}}},
        FlatCase{"single row outside", -5, 200, 400, 200, 100, 200, {}},
        FlatCase{"single point", 7, 3, 7, 3, 7, 3, {{3, 7, 7}}},
        FlatCase{"flat top", 0, 0, 10, 0, 0, 10,
                 Rows(0, 10, [](int) { return 0; }, [](int y) { return 10 - y; })},
        FlatCase{"2.5 as the right end rounds to 3", 0, 0, 5, 2, 0, 2, {{0, 0, 0}, {1, 0, 3}, {2, 0, 5}}},
        FlatCase{"2.5 as the left end rounds to 3", 0, 0, 5, 2, 20, 2, {{0, 0, 0}, {1, 3, 10}, {2, 5, 20}}},
        FlatCase{"-0.5 rounds to 0", 0, 0, -1, 2, -10, 2, {{0, 0, 0}, {1, 0, 0}}},
        FlatCase{"-0.5 as the left end", -1, 0, 10, 2, 0, 2, {{1, 0, 5}, {2, 0, 10}}},
        FlatCase{"wholly left of column 0", -50, 10, -10, 20, -30, 40, {}},
        FlatCase{"wholly right of column 319", 320, 10, 400, 20, 330, 40, {}},
        FlatCase{"wholly above row 0", 10, -50, 100, -1, 30, -20, {}},
        FlatCase{"wholly below row 199", 10, 200, 100, 250, 30, 300, {}},
        FlatCase{"right column and bottom row", 319, 199, 319, 190, 310, 199,
                 Rows(190, 199, [](int y) { return 319 - (y - 190); }, [](int) { return 319; })}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "flat top" becomes
        // "flat_top". Two case names that differ only in punctuation would collide. The uint8_t
        // cast keeps the argument of isalnum from being negative.
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
        return name;
    });

TEST_F(FlatTriangles, ClippingAtTheTopKeepsTheShape) {
    // The same rows of a triangle reaching far above the frame and of the piece
    // of it that starts at row 0 differ only by where the stepping starts.
    const int16_t x1 = 40, y1 = -1000, x2 = 300, y2 = 20, x3 = 10, y3 = 50;
    // The first corner lies 1000 rows above the frame, so both edges starting there must have the
    // right position by row 0; an error in skipping those rows would shift every visible one.
    FillTriangle(x1, y1, x2, y2, x3, y3, 1, first);
    reference::Frame expected(BufferBytes, 0);
    // The callback indexes the frame without a check, so it relies on being given only pixels
    // inside it.
    reference::FlatTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](int32_t x, int32_t y) { expected[y * 320 + x] = 1; });
    EXPECT_EQ(Contents(first), expected);
    // Guards against the comparison passing because both frames are empty.
    EXPECT_GT(CountNot(first, 0), 0);
    for (int y = 51; y < 200; ++y) ASSERT_EQ(ColumnsWith(first, y, 1).size(), 0u) << y;
}

TEST_F(FlatTriangles, StopsAfterRow199) {
    Fill(first, 0x33);
    FillTriangle(0, 150, 319, 150, 160, 30000, 7, first);
    for (int y = 150; y < 200; ++y) EXPECT_FALSE(ColumnsWith(first, y, 7).empty()) << y;
    // The bytes between the end of row 199 and the end of the 64 KB belong to the buffer but not
    // to the picture. The triangle goes on to row 30000, so a missing stop would overwrite them.
    for (uint32_t offset = FrameBytes; offset < BufferBytes; ++offset) ASSERT_EQ(Bytes(first)[offset], 0x33);
}

TEST_F(FlatTriangles, AddWrapsEachPixelByItself) {
    Fill(first, 253);
    AddTriangle(10, 10, 20, 10, 15, 10, 5, first);
    // 253 + 5 = 258, which is 2 in a byte. The count of 11 below shows that no carry reached a
    // pixel outside columns 10 to 20.
    EXPECT_EQ(ColumnsWith(first, 10, 2), Range(10, 20));
    EXPECT_EQ(Pixel(first, 9, 10), 253);
    EXPECT_EQ(Pixel(first, 21, 10), 253);
    EXPECT_EQ(CountNot(first, 253), 11);

    // Neighbours that do not wrap gain exactly the value.
    for (int x = 0; x < 64; ++x) Pixel(first, x, 20) = uint8_t(240 + x % 16);
    AddTriangle(3, 20, 60, 20, 30, 20, 0x105, first);  // only the low 8 bits count
    for (int x = 0; x < 64; ++x) {
        const uint8_t before = uint8_t(240 + x % 16);
        EXPECT_EQ(Pixel(first, x, 20), x >= 3 && x <= 60 ? uint8_t(before + 5) : before) << x;
    }
}

TEST_F(FlatTriangles, ValueZeroLeavesTheBuffer) {
    FillPattern(first, 3);
    const std::vector<uint8_t> before = Contents(first);
    AddTriangle(0, 0, 319, 0, 160, 199, 0, first);
    // The low 8 bits of 0x100 are zero, so this must act like the value 0.
    AddTriangle(0, 0, 319, 0, 160, 199, 0x100, first);
    EXPECT_EQ(Contents(first), before);
}

TEST_F(FlatTriangles, FillUsesTheLow8BitsOfTheColour) {
    FillTriangle(0, 0, 3, 0, 0, 0, 0x1FE, first);
    EXPECT_EQ(ColumnsWith(first, 0, 0xFE), Range(0, 3));
}

TEST_F(FlatTriangles, CopyTakesThePixelsAtTheSamePlace) {
    FillPattern(first, 1);
    FillPattern(second, 2);
    const std::vector<uint8_t> source = Contents(first), before = Contents(second);
    CopyTriangle(5, 5, 100, 40, 20, 90, first, second);
    std::vector<uint8_t> expected = before;
    reference::FlatTriangle({5, 5}, {100, 40}, {20, 90}, [&](int32_t x, int32_t y) {
        expected[y * 320 + x] = source[y * 320 + x];
    });
    EXPECT_EQ(Contents(second), expected);
    EXPECT_EQ(Contents(first), source);
    // Shows that the copy changed something, as the two patterns differ.
    EXPECT_NE(Contents(second), before);
    // A buffer copied onto itself stays as it is.
    CopyTriangle(5, 5, 100, 40, 20, 90, second, second);
    EXPECT_EQ(Contents(second), expected);
}

// The three fillers cover the same pixels for the same corners, and those are
// the reference's, for triangles anywhere in the 16-bit plane.
TEST_F(FlatTriangles, TheThreeFillersCoverTheSamePixels) {
    RandomCorners random(1);
    // Copying from a buffer full of 1s, filling with 1 and adding 1 to 0 all leave a 1, so a
    // single expected frame serves the three fillers.
    Fill(third, 1);
    for (int n = 0; n < 1500; ++n) {
        // Each coordinate has its own initializer because these run in order. Drawn inside one
        // call's argument list, they could come in any order and the seed would no longer fix the
        // corners.
        const int16_t x1 = random.X(), y1 = random.Y(), x2 = random.X(), y2 = random.Y();
        const int16_t x3 = random.X(), y3 = random.Y();
        reference::Frame expected(BufferBytes, 0);
        reference::FlatTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](int32_t x, int32_t y) { expected[y * 320 + x] = 1; });
        Fill(first, 0);
        FillTriangle(x1, y1, x2, y2, x3, y3, 1, first);
        ASSERT_EQ(Contents(first), expected) << x1 << "," << y1 << " " << x2 << "," << y2 << " " << x3 << "," << y3;
        Fill(first, 0);
        AddTriangle(x1, y1, x2, y2, x3, y3, 1, first);
        ASSERT_EQ(Contents(first), expected) << n;
        Fill(first, 0);
        CopyTriangle(x1, y1, x2, y2, x3, y3, third, first);
        ASSERT_EQ(Contents(first), expected) << n;
    }
}

// On buffers full of different bytes, each pixel operation equals the byte
// loop, and nothing outside the buffer's 64 KB is touched.
TEST_F(FlatTriangles, WideStoresEqualTheByteLoop) {
    RandomCorners random(2);
    FillPattern(first, 5);
    FillPattern(third, 6);
    // Taken after the patterns are written, so that the scan at the end sees only what the fillers
    // changed.
    const std::vector<uint8_t> ramBefore(machine.Ram(), machine.Ram() + pc::AddressSpaceBytes);
    const std::vector<uint8_t> source = Contents(third);
    // Neither this frame nor the buffer is reset in the loop, so each operation works on the
    // results of the earlier ones.
    reference::Frame expected = Contents(first);
    for (int n = 0; n < 1500; ++n) {
        const int16_t x1 = random.X(), y1 = random.Y(), x2 = random.X(), y2 = random.Y();
        const int16_t x3 = random.X(), y3 = random.Y();
        // The value runs from 1 to 255; 0 is left out because adding it changes nothing.
        const uint8_t value = uint8_t(random.random() % 255 + 1);
        const int operation = n % 3;
        reference::FlatTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](int32_t x, int32_t y) {
            uint8_t& pixel = expected[y * 320 + x];
            pixel = operation == 0 ? value : operation == 1 ? uint8_t(pixel + value) : source[y * 320 + x];
        });
        if (operation == 0) FillTriangle(x1, y1, x2, y2, x3, y3, value, first);
        if (operation == 1) AddTriangle(x1, y1, x2, y2, x3, y3, value, first);
        if (operation == 2) CopyTriangle(x1, y1, x2, y2, x3, y3, third, first);
        ASSERT_EQ(Contents(first), expected) << n;
    }
    const uint32_t base = platform::LinearAddress(first, 0);
    for (uint32_t address = 0; address < pc::AddressSpaceBytes; ++address) {
        // The subtraction is unsigned, so an address below base wraps to a huge number and this
        // one comparison skips just the buffer's own 64 KB. The source buffer is among the bytes
        // checked.
        if (address - base >= BufferBytes) {
            ASSERT_EQ(machine.Ram()[address], ramBefore[address]) << address;
        }
    }
}

// The run routines against byte loops at every alignment and short length,
// including copies between blocks that overlap.
TEST(SpanRuns, EqualByteLoops) {
    // 96 bytes hold the widest case: start 7, offset 24, distance 20 and count 40 end at byte 90,
    // and the lowest read is at 24 - 20 = 4.
    std::array<uint8_t, 96> data{}, expected{};
    const auto reset = [&] {
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 200);
        expected = data;
    };
    // Eight successive starts meet every position within an 8-byte word, wherever the array itself
    // lies. A count of 0 must change nothing.
    for (uint32_t start = 0; start < 8; ++start) {
        for (uint32_t count = 0; count <= 40; ++count) {
            reset();
            engine::StoreRun(data.data() + start, count, 0xA5);
            for (uint32_t i = 0; i < count; ++i) expected[start + i] = 0xA5;
            ASSERT_EQ(data, expected) << start << " " << count;

            reset();
            engine::AddRun(data.data() + start, count, 0x9C);
            for (uint32_t i = 0; i < count; ++i) expected[start + i] = uint8_t(expected[start + i] + 0x9C);
            ASSERT_EQ(data, expected) << start << " " << count;

            for (int distance : {-20, -8, -5, -1, 1, 3, 7, 8, 9, 20}) {
                reset();
                const uint32_t to = start + 24, from = uint32_t(int(to) + distance);
                engine::CopyRun(data.data() + to, data.data() + from, count);
                // The loop copies upwards one byte at a time, and CopyRun must match it even on
                // overlap. With distance -1 each byte read is the one just written, so the whole
                // run becomes copies of the byte before it. A memmove, which keeps the original
                // source bytes, would give a different result.
                for (uint32_t i = 0; i < count; ++i) expected[to + i] = expected[from + i];
                ASSERT_EQ(data, expected) << start << " " << count << " " << distance;
            }
        }
    }
}

}  // namespace
