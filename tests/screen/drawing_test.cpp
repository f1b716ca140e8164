// Buffers, pixels and lines: offsets wrap inside the 64 KB block, the frame
// primitives keep off bytes 64000..65535.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

namespace {

// Exercises the pixel, line, clear, copy and allocation calls by giving a 64 KB block a known
// content, making a call and reading the whole block back, so that a stray write shows as well as
// a missing one. The fixture brings up the machine and the screen layer and allocates one buffer
// before a test body runs. Expected offsets come from the tables or from At, which wraps at 64 KB
// as the drawing calls must, and InkedOffsets tells what was really written.
constexpr uint8_t Background = 0x00, Ink = 0x07;

std::vector<uint8_t> ReadBuffer(ScreenBuffer buffer) {
    std::vector<uint8_t> bytes(BufferBytes);
    platform::ReadBytes(buffer, 0, bytes.data(), BufferBytes);
    return bytes;
}

void FillBuffer(ScreenBuffer buffer, uint8_t value) { platform::FillBytes(buffer, 0, value, BufferBytes); }

// Background is 0, so the block must be filled with it before drawing, and a pixel plotted in
// colour 0 would go unseen. The set holds an offset once, however often it was plotted.
std::set<uint32_t> InkedOffsets(ScreenBuffer buffer) {
    std::set<uint32_t> offsets;
    const std::vector<uint8_t> bytes = ReadBuffer(buffer);
    for (uint32_t i = 0; i < BufferBytes; ++i) {
        if (bytes[i] != Background) offsets.insert(i);
    }
    return offsets;
}

// A negative sum becomes a large unsigned number whose low 16 bits are kept: (4, -1) gives -316,
// which turns into 65220.
uint32_t At(int x, int y) { return uint32_t(y * ScreenWidth + x) & 0xFFFF; }

class Drawing : public ::testing::Test {
protected:
    // InitScreenLayer comes before the first AllocScreen, and the fill blanks the block whatever
    // it held when it was allocated.
    void SetUp() override {
        InitScreenLayer();
        AllocScreen(buffer);
        FillBuffer(buffer, Background);
    }
    pc::Machine machine;
    ScreenBuffer buffer = 0;
};

TEST_F(Drawing, PutPixelWritesTheWrappedOffsetAndNothingElse) {
    struct Case {
        int16_t x, y;
        uint32_t offset;
    };
    // The offset is y * 320 + x modulo 65536: (0, 205) gives 65600 and wraps to 64. Nothing is
    // clipped at a row's end, so (320, 0) lands on the byte of (0, 1).
    const Case cases[] = {
        {0, 0, 0},          {319, 199, 63999},     {0, 200, 64000},      {-1, 0, 65535},
        {0, -1, 65216},     {100, 204, 65380},     {0, 205, 64},         {320, 0, 320},
        {-320, 1, 0},       {32767, 0, 32767},     {-32768, 0, 32768},   {0, 32767, 0xFEC0},
        {-32768, -32768, 0x8000},
    };
    for (const ScreenBuffer target : {buffer, VisibleScreen}) {
        for (const Case& c : cases) {
            FillBuffer(target, Background);
            PutPixel(c.x, c.y, Ink, target);
            EXPECT_EQ(InkedOffsets(target), std::set<uint32_t>{c.offset})
                << "(" << c.x << ", " << c.y << ") on " << std::hex << target;
        }
    }
}

TEST_F(Drawing, DrawLinePlotsTheBresenhamWalk) {
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    };
    // In the 5 by 2 case the error starts at 5 / 2 = 2 and loses 2 per column; below zero, the row
    // advances and 5 is added back. Columns 0 to 5 thus get rows 0, 0, 1, 1, 2, 2.
    const Case cases[] = {
        {"single point", 5, 7, 5, 7, {{5, 7}}},
        {"diagonal is y-major, always diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"diagonal backwards", 3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        {"x-major, error from half the long side", 0, 0, 5, 2,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"x-major to the left", 5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"y-major", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {"horizontal", 10, 3, 14, 3, {{10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}}},
        {"vertical upwards", 4, 2, 4, -1, {{4, 2}, {4, 1}, {4, 0}, {4, -1}}},
        {"past the right edge into the next row", 318, 0, 322, 0,
         {{318, 0}, {319, 0}, {320, 0}, {321, 0}, {322, 0}}},
        {"below the frame into the block's tail", 0, 199, 0, 204,
         {{0, 199}, {0, 200}, {0, 201}, {0, 202}, {0, 203}, {0, 204}}},
    };
    for (const Case& c : cases) {
        FillBuffer(buffer, Background);
        DrawLine(c.x1, c.y1, c.x2, c.y2, Ink, buffer);
        // A set compares which pixels are inked, not the order in which they were plotted.
        std::set<uint32_t> expected;
        for (auto [x, y] : c.pixels) expected.insert(At(x, y));
        EXPECT_EQ(InkedOffsets(buffer), expected) << c.name;
    }
}

// Long lines: the count of pixels, both ends, and one step per pixel along
// the long side.
TEST_F(Drawing, LongLinesPlotLongPlusOnePixelsEndToEnd) {
    struct Case {
        int16_t x1, y1, x2, y2;
        size_t pixels;
    };
    // The count is the longer side plus one: from (160, 100) to (319, 199) the sides are 159 and
    // 99, so 160 pixels.
    const Case cases[] = {
        {160, 100, 0, 0, 161},
        {160, 100, 319, 199, 160},
        {0, 199, 319, 0, 320},
        {10, 0, 60, 199, 200},
    };
    for (const Case& c : cases) {
        FillBuffer(buffer, Background);
        DrawLine(c.x1, c.y1, c.x2, c.y2, Ink, buffer);
        const std::set<uint32_t> inked = InkedOffsets(buffer);
        EXPECT_EQ(inked.size(), c.pixels);
        EXPECT_TRUE(inked.count(At(c.x1, c.y1)));
        EXPECT_TRUE(inked.count(At(c.x2, c.y2)));
        // Every row (x-major) or column (y-major) between the ends holds one pixel.
        const bool xMajor = std::abs(c.x2 - c.x1) > std::abs(c.y2 - c.y1);
        // A lane is a column for an x-major line and a row for a y-major one. As many lanes as
        // pixels means that no lane holds two.
        std::set<int> lanes;
        for (uint32_t offset : inked) lanes.insert(xMajor ? int(offset % 320) : int(offset / 320));
        EXPECT_EQ(lanes.size(), c.pixels);
    }
}

TEST_F(Drawing, ClearAndCopyTouchOnlyTheFrame) {
    ScreenBuffer other = 0;
    AllocScreen(other);
    struct Case {
        const char* name;
        ScreenBuffer source, destination;
    };
    const Case cases[] = {
        {"buffer to buffer", buffer, other},
        {"buffer to screen", buffer, VisibleScreen},
        {"screen to buffer", VisibleScreen, buffer},
    };
    for (const Case& c : cases) {
        // The fill differs from the clear colour, so bytes past the frame show whether ClearScreen
        // left them alone.
        FillBuffer(c.destination, 0xAA);
        ClearScreen(0x35, c.destination);
        std::vector<uint8_t> bytes = ReadBuffer(c.destination);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + FrameBytes, [](uint8_t b) { return b == 0x35; }))
            << c.name;
        EXPECT_TRUE(std::all_of(bytes.begin() + FrameBytes, bytes.end(), [](uint8_t b) { return b == 0xAA; }))
            << c.name;

        std::vector<uint8_t> pattern(BufferBytes);
        // i * 7 alone repeats every 256 bytes; adding i / 256 makes the pages differ, so a copy
        // shifted by a page is caught. Byte 0 is 0, byte 256 is 1.
        for (uint32_t i = 0; i < BufferBytes; ++i) pattern[i] = uint8_t(i * 7 + i / 256);
        platform::WriteBytes(c.source, 0, pattern.data(), BufferBytes);
        FillBuffer(c.destination, 0x55);
        CopyScreen(c.source, c.destination);
        bytes = ReadBuffer(c.destination);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + FrameBytes, pattern.begin())) << c.name;
        EXPECT_TRUE(std::all_of(bytes.begin() + FrameBytes, bytes.end(), [](uint8_t b) { return b == 0x55; }))
            << c.name;
    }
}

TEST_F(Drawing, BuffersAreWholeDistinctBlocksAndFreeingGivesThemBack) {
    ScreenBuffer second = 0;
    AllocScreen(second);
    // Handles count 16-byte paragraphs, so a distance of 4096 or more keeps two 64 KB blocks from
    // overlapping, whichever lies lower.
    EXPECT_GE(uint32_t(second > buffer ? second - buffer : buffer - second), BufferBytes / 16);
    FreeScreen(second);
    ScreenBuffer again = 0;
    AllocScreen(again);
    EXPECT_EQ(again, second);
    FreeScreen(0x1234);  // DOS refuses it; the refusal is ignored
}

}  // namespace
