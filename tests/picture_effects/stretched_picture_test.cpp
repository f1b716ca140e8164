// The bouncing point and the frames of the stretched picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/stretched_picture.h"
#include "tests/picture_effects/effect_fixture.h"

namespace {

using StretchedPictureTest = EffectTest;

// Takes the coordinate by value, so the caller's is not moved, and lists the start too: `moves` +
// 1 entries.
std::vector<int> Positions(BouncingCoordinate c, int16_t low, int16_t high, int moves) {
    std::vector<int> positions = {c.position};
    for (int i = 0; i < moves; ++i) {
        c.Move(low, high);
        positions.push_back(c.position);
    }
    return positions;
}

std::vector<int> Stride(int from, int step, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(from + i * step);
    return values;
}

// The step turns as soon as the position equals a bound: ~5 is -6 and ~-6 is 5. So x goes from 310
// to 304 and from 10 to 15; 31 + 50 + 60 values make the start and 140 moves.
TEST(BouncingCoordinate, StepTurnsByComplementAtTheBounds) {
    // x: 160..310 in 30 moves, 304..10 in 50, 15..310 in 60.
    std::vector<int> x = Stride(160, 5, 31);
    for (int v : Stride(304, -6, 50)) x.push_back(v);
    for (int v : Stride(15, 5, 60)) x.push_back(v);
    EXPECT_EQ(Positions({160, 5}, 10, 310, 140), x);
    // y: 100..190 in 18 moves, 184..10 in 30, 15..190 in 36.
    std::vector<int> y = Stride(100, 5, 19);
    for (int v : Stride(184, -6, 30)) y.push_back(v);
    for (int v : Stride(15, 5, 36)) y.push_back(v);
    EXPECT_EQ(Positions({100, 5}, 10, 190, 84), y);
}

// The spans, 300 and 180, are multiples of both 5 and 6, and the starts lie 150 and 90 below the
// upper bounds, multiples of 5. So each turn happens on the bound itself and neither coordinate
// oversteps.
TEST(BouncingCoordinate, StaysWithinItsBoundsAndStepsAreFiveOrMinusSix) {
    BouncingCoordinate x{160, 5}, y{100, 5};
    for (int i = 0; i < 100000; ++i) {
        x.Move(10, 310);
        y.Move(10, 190);
        ASSERT_TRUE(x.position >= 10 && x.position <= 310) << i;
        ASSERT_TRUE(y.position >= 10 && y.position <= 190) << i;
        ASSERT_TRUE(x.step == 5 || x.step == -6);
        ASSERT_TRUE(y.step == 5 || y.step == -6);
    }
}

TEST_F(StretchedPictureTest, AtTheCentreEveryPixelShowsItsOwnTexelOrANeighbour) {
    ScreenBuffer picture = 0, frame = 0;
    AllocScreen(picture);
    AllocScreen(frame);
    uint8_t* texels = platform::PlainMemory(picture);
    uint8_t* pixels = platform::PlainMemory(frame);
    // First each texel's column, then its row.
    for (bool columns : {true, false}) {
        // Columns are halved to fit a byte, 0 to 159; rows run to 199. The fill of 251 is far from
        // both, so a pixel left unwritten fails too.
        for (int i = 0; i < int(FrameBytes); ++i) texels[i] = uint8_t(columns ? i % 320 / 2 : i / 320);
        ClearScreen(251, frame);
        DrawStretchedFrame(160, 100, picture, frame);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int shown = pixels[y * 320 + x];
                const int own = columns ? x / 2 : y;
                // In halved columns a difference of 1 allows up to three texels sideways; in rows
                // it allows one.
                ASSERT_LE(std::abs(shown - own), 1) << x << "," << y << (columns ? " column" : " row");
            }
        }
    }
}

TEST_F(StretchedPictureTest, MovedPointDistortsThePictureAndStillCoversTheFrame) {
    ScreenBuffer picture = 0, frame = 0, centred = 0;
    AllocScreen(picture);
    AllocScreen(frame);
    AllocScreen(centred);
    uint8_t* texels = platform::PlainMemory(picture);
    // Texels are 1 to 250, never 0, so a 0 in the cleared frame marks a pixel that was not
    // written.
    for (uint32_t i = 0; i < FrameBytes; ++i) texels[i] = uint8_t(1 + i % 250);
    DrawStretchedFrame(160, 100, picture, centred);
    // The first two points are opposite corners of the range that the bouncing point moves in.
    for (auto [cx, cy] : {std::pair{10, 10}, {310, 190}, {250, 40}}) {
        ClearScreen(0, frame);
        DrawStretchedFrame(int16_t(cx), int16_t(cy), picture, frame);
        const uint8_t* pixels = platform::PlainMemory(frame);
        int unwritten = 0, changed = 0;
        for (uint32_t i = 0; i < FrameBytes; ++i) {
            unwritten += pixels[i] == 0;
            changed += pixels[i] != platform::PlainMemory(centred)[i];
        }
        EXPECT_EQ(unwritten, 0) << cx << "," << cy;
        EXPECT_GT(changed, 20000) << cx << "," << cy;
    }
}

TEST_F(StretchedPictureTest, NormalEndFreesBothBuffersAndFadesOut) {
    const uint32_t before = FreeParagraphs();
    MusicAt(11, 0);  // one frame
    StretchedPicture();
    EXPECT_EQ(FreeParagraphs(), before);
    // The palette has faded to black while the pixels remain, so the picture is hidden but not
    // erased.
    EXPECT_EQ(Dac(), Repeated(0, 768));
    EXPECT_NE(Screen(), Repeated(0, FrameBytes));  // the last frame stays in video memory
}

TEST_F(StretchedPictureTest, EscShowsThePictureAndKeepsBothBuffers) {
    const uint32_t before = FreeParagraphs();
    MusicAt(4, 0);
    music.Add({Seconds(0.05), 11, 0, {}});  // a loop that missed the ESC ends too
    EscapeFlag = 1;
    StretchedPicture();
    // Returning before the change at 0.05 s shows that the flag, not the music, ended the effect.
    EXPECT_LT(machine.Now(), Seconds(0.05));
    EXPECT_EQ(FreeParagraphs(), before - 2 * 4096);
    // The picture is on the screen unstretched and under its full palette, so no fade has run.
    EXPECT_EQ(Screen(), Block(data_files::StretchedPicture, FrameBytes));
    EXPECT_EQ(Dac(), Block(data_files::StretchedPalette, 768));
}

}  // namespace
