// The title picture, the fan of lines that erases it, and the flashes.
#include <gtest/gtest.h>

#include "effects/title_wipe.h"
#include "screen/palette.h"
#include "tests/picture_effects/effect_fixture.h"

namespace {

using TitleWipeTest = EffectTest;

TEST_F(TitleWipeTest, FanEndsWalkTheEdgeClockwiseFromTheTopLeftCorner) {
    struct Case {
        int line;
        int16_t x, y;
    };
    const Case cases[] = {
        {0, 0, 0},     {1, 1, 0},       {319, 319, 0},   {320, 319, 0},   {321, 319, 1},
        {519, 319, 199}, {520, 319, 199}, {521, 318, 199}, {839, 0, 199},   {840, 0, 199},
        {841, 0, 198}, {1039, 0, 0},
    };
    for (const Case& c : cases) {
        const FanEnd end = FanLineEnd(c.line);
        EXPECT_EQ(end.x, c.x) << "line " << c.line;
        EXPECT_EQ(end.y, c.y) << "line " << c.line;
    }
}

TEST_F(TitleWipeTest, FirstAndLastLinesAreTheSameLineToTheCorner) {
    ScreenBuffer first = 0, last = 0;
    AllocScreen(first);
    AllocScreen(last);
    ClearScreen(7, first);
    ClearScreen(7, last);
    DrawFanLine(0, first);
    DrawFanLine(FanLines - 1, last);
    const uint8_t* a = platform::PlainMemory(first);
    EXPECT_EQ(std::vector<uint8_t>(a, a + BufferBytes),
              std::vector<uint8_t>(platform::PlainMemory(last), platform::PlainMemory(last) + BufferBytes));
    int cleared = 0;
    for (uint32_t i = 0; i < FrameBytes; ++i) cleared += a[i] == 0;
    // The line spans 160 columns and 100 rows and has one pixel per step of the longer side: 160 +
    // 1.
    EXPECT_EQ(cleared, 161);  // from (160, 100) to (0, 0), both ends
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[100 * 320 + 160], 0);
}

TEST_F(TitleWipeTest, FanClearsEveryPixelOfAnyPictureAndNothingBeyond) {
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    for (uint8_t seed : {1, 77, 255}) {
        uint8_t* bytes = platform::PlainMemory(buffer);
        // The final | 1 makes every byte nonzero, so any 0 found afterwards was written by the
        // fan, and the bytes past the frame can show that it wrote none there.
        for (uint32_t i = 0; i < BufferBytes; ++i) bytes[i] = uint8_t(i * seed + (i >> 8) + 1) | 1;
        DrawFan(buffer);
        for (uint32_t i = 0; i < FrameBytes; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
        for (uint32_t i = FrameBytes; i < BufferBytes; ++i) ASSERT_NE(bytes[i], 0) << "offset " << i;
    }
}

TEST_F(TitleWipeTest, PlaysToItsEndWithEveryPixelZeroAndTheDacBlack) {
    MusicAt(4, 0);
    TitleWipe();
    EXPECT_EQ(Screen(), Repeated(0, FrameBytes));
    EXPECT_EQ(Dac(), Repeated(0, 768));
}

TEST_F(TitleWipeTest, EscBeforeTheFanLeavesTheTitleOnTheScreen) {
    MusicAt(2, 0);
    music.Add({Seconds(3), 3, 0, {}});
    music.Add({Seconds(4), 4, 0, {}});  // a wipe that missed the ESC ends too
    EscapeFlag = 1;  // pressed before the wait for (3, 0), counted there
    TitleWipe();
    EXPECT_EQ(Screen(), Block(data_files::TitlePicture, FrameBytes));
    EXPECT_EQ(Dac(), Block(data_files::TitlePalette, 768));
    EXPECT_LT(machine.Now(), Seconds(3));  // it did not wait for (3, 0)
    EXPECT_GE(machine.Now(), Seconds(1.5));  // the hold is not cut short
}

TEST_F(TitleWipeTest, EscAfterTheFanHasBegunChangesNothing) {
    MusicAt(3, 0);
    // The change names the position already reached, so it only raises the flag. Had the wipe
    // obeyed it, it would have returned near 2 s and failed the bound of 3 s below.
    music.Add({Seconds(2), 3, 0, [] { EscapeFlag = 1; }});  // after the hold
    music.Add({Seconds(3), 4, 0, {}});
    TitleWipe();
    EXPECT_GE(machine.Now(), Seconds(3));
    EXPECT_EQ(Screen(), Repeated(0, FrameBytes));
}

TEST_F(TitleWipeTest, FlashHoldsWhiteAtLeast100Milliseconds) {
    MusicAt(3, 48);
    std::vector<uint8_t> during;
    const uint64_t start = machine.Now();
    // Sampled at 80 ms, inside the hold. The music stands at row 48, the number given to
    // WhiteFlash, and does not move, so the 100 ms cannot come from a row change. If the sample
    // were not taken, `during` would be empty and the comparison would fail.
    music.Add({start + Seconds(0.08), 3, 48, [&] { during = Dac(); }});
    WhiteFlash(48);
    EXPECT_EQ(during, Repeated(63, 768));
    EXPECT_EQ(Dac(), Repeated(0, 768));
    EXPECT_GE(machine.Now() - start, Seconds(0.1));
}

}  // namespace
