// The ring table, the eightfold plot and the frames of the sine rings.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

#include "effects/sine_rings.h"
#include "tests/picture_effects/effect_fixture.h"

namespace {

using SineRingsTest = EffectTest;

TEST(RingTable, StartsAtTheTopAndHasAPeriodOf255) {
    const RingTable t = MakeRingTable();
    const uint8_t first[] = {192, 192, 192, 192, 191, 191, 191, 190, 190, 189, 188, 187, 186, 185, 184, 183};
    // The values fit 64 + 128 cos(2 pi k / 255), rounded: k = 3 gives 191.65 and so 192, k = 4
    // gives 191.38 and so 191. With a period of 255 in 256 entries, entry 255 repeats entry 0.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t[k], first[k]) << k;
    EXPECT_EQ(t[255], 192);
    for (int k = 0; k <= 255; ++k) EXPECT_EQ(t[k], t[255 - k]) << k;  // cos(2 pi (255 - k) / 255)
    // Below 0 the value wraps to the top of the byte range, and back.
    const std::pair<int, int> around[] = {{84, 3}, {85, 0}, {86, 253}, {127, 192}, {170, 0}};
    // By the same formula k = 84 gives about 2.8, stored as 3; k = 86 gives about -2.7, rounded to
    // -3 and stored as 253; k = 127 gives -64, stored as 192.
    for (auto [k, value] : around) EXPECT_EQ(t[k], value) << k;
}

TEST(RingTable, PauseDoublesIn16Bits) {
    uint16_t d = 1;
    // 2 to the 15th is the last power that fits; doubling it gives 65536, which is 0 in 16 bits
    // and stays 0. 40000 doubles to 80000 - 65536 = 14464.
    for (int i = 0; i < 15; ++i) d = NextPause(d);
    EXPECT_EQ(d, 32768);
    EXPECT_EQ(NextPause(d), 0);
    EXPECT_EQ(NextPause(0), 0);
    EXPECT_EQ(NextPause(40000), 14464);
}

TEST_F(SineRingsTest, PlotWritesEightPlacesInOrderModulo64K) {
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    uint8_t* bytes = platform::PlainMemory(buffer);
    struct Case {
        int16_t x, y;
        std::vector<uint32_t> offsets;
    };
    // The places are x, 160 - x, 160 + x and 320 - x in rows y and 200 - y. Some coincide: (0, 0)
    // leaves six and (80, 100) two. For y = 205 the offsets wrap at 65536: 205 * 320 + 3 = 65603
    // becomes 67, and row -5 gives -1597, which becomes 63939.
    const Case cases[] = {
        {10, 5, {1610, 1750, 1770, 1910, 62410, 62550, 62570, 62710}},
        {0, 0, {0, 160, 320, 64000, 64160, 64320}},
        {80, 100, {32080, 32240}},
        {3, 205, {65603 - 65536, 65757 - 65536, 65763 - 65536, 65917 - 65536, 63939, 64093, 64099, 64253}},
    };
    for (const Case& c : cases) {
        std::memset(bytes, 0, BufferBytes);
        PlotSymmetric8(c.x, c.y, 9, buffer);
        std::vector<uint32_t> written;
        for (uint32_t i = 0; i < BufferBytes; ++i) {
            if (bytes[i] == 9) written.push_back(i);
        }
        // The scan above finds offsets in ascending order, so the list is sorted to match.
        std::vector<uint32_t> expected = c.offsets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected) << c.x << "," << c.y;
    }
}

TEST_F(SineRingsTest, FirstFrameUsesPhases52And88AndWritesRowZeroPast64000) {
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    uint8_t* bytes = platform::PlainMemory(frame);
    std::memset(bytes, 0xEE, BufferBytes);
    const RingTable t = MakeRingTable();
    RingPhases phases;
    DrawRingFrame(t, phases, frame);
    EXPECT_EQ(phases.p, 52);
    EXPECT_EQ(phases.q, 88);

    // The phases are moved on before drawing: the first frame's colours use 52 and 88, the values
    // the struct holds afterwards.
    const uint8_t u = t[88];
    auto colour = [&](int x, int y) { return uint8_t(t[(y + u) & 255] + t[(x + t[(y + 52) & 255]) & 255] + 1); };
    EXPECT_EQ(bytes[0], uint8_t(t[u] + t[t[52]] + 1));
    for (int y = 1; y < 100; ++y) {
        // x = 0 is left out because 320 - x is then the first pixel of the next row, and y = 0
        // because its lower copies go to row 200.
        for (int x = 1; x < 80; ++x) {
            const uint8_t c = colour(x, y);
            ASSERT_EQ(bytes[y * 320 + x], c) << x << "," << y;
            ASSERT_EQ(bytes[y * 320 + 160 - x], c);
            ASSERT_EQ(bytes[y * 320 + 160 + x], c);
            ASSERT_EQ(bytes[y * 320 + 320 - x], c);
            ASSERT_EQ(bytes[(200 - y) * 320 + x], c);
            ASSERT_EQ(bytes[(200 - y) * 320 + 320 - x], c);
        }
    }
    // Row 0's lower copies fall outside the frame; the visible row 199 comes from row 1.
    for (int x = 1; x < 80; ++x) {
        EXPECT_EQ(bytes[64000 + x], colour(x, 0)) << x;
        EXPECT_EQ(bytes[64000 + 160 + x], colour(x, 0)) << x;
        EXPECT_EQ(bytes[199 * 320 + x], colour(x, 1)) << x;
    }
    // (0, 0) writes the highest offset, 64000 + 320, so from 64321 on the fill must survive.
    for (uint32_t i = 64321; i < BufferBytes; ++i) ASSERT_EQ(bytes[i], 0xEE) << i;
    // Every pixel of the frame is rewritten, whatever the buffer held.
    const std::vector<uint8_t> drawn(bytes, bytes + FrameBytes);
    std::memset(bytes, 0x11, BufferBytes);
    // Fresh phases repeat the same frame over a different fill; a pixel the drawing skipped would
    // be 0xEE in one copy and 0x11 in the other.
    RingPhases again;
    DrawRingFrame(t, again, frame);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + FrameBytes), drawn);
}

TEST_F(SineRingsTest, FramesChangeFromOneToTheNext) {
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    const RingTable t = MakeRingTable();
    RingPhases phases;
    DrawRingFrame(t, phases, frame);
    const std::vector<uint8_t> first(platform::PlainMemory(frame), platform::PlainMemory(frame) + FrameBytes);
    DrawRingFrame(t, phases, frame);
    EXPECT_NE(std::vector<uint8_t>(platform::PlainMemory(frame), platform::PlainMemory(frame) + FrameBytes), first);
}

TEST_F(SineRingsTest, EscDuringTheWaitReturnsBeforeThePaletteIsSet) {
    const uint32_t before = FreeParagraphs();
    MusicAt(11, 0);
    music.Add({Seconds(0.5), 11, 10, [] { EscapeFlag = 1; }});
    music.Add({Seconds(1), 19, 0, {}});  // rings that missed the ESC end too
    SineRings();
    EXPECT_EQ(Dac(), Repeated(0, 768));
    EXPECT_EQ(Screen(), Repeated(0, FrameBytes));
    EXPECT_EQ(FreeParagraphs(), before - 4096);  // the frame stays allocated
    EXPECT_LT(machine.Now(), Seconds(0.6));
}

TEST_F(SineRingsTest, PlaysBothPhasesAndLeavesItsFrameAndRamps) {
    const uint32_t before = FreeParagraphs();
    MusicAt(12, 0);
    music.Add({0, 19, 0, {}});  // at once: one frame in each phase
    SineRings();
    EXPECT_EQ(FreeParagraphs(), before);
    const std::vector<uint8_t> dac = Dac();
    // Four ramps of 64 entries start 63 apart and share their end entries: 63 is the brightest
    // green for two of them, and 126 has neither green nor blue. The last ends at 252, leaving 253
    // to 255 black.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(dac[3 * i + 1], i);              // rising green
        EXPECT_EQ(dac[3 * (i + 63) + 1], 63 - i);  // falling green
        EXPECT_EQ(dac[3 * (i + 126) + 2], i);      // rising blue
        EXPECT_EQ(dac[3 * (i + 189) + 2], 63 - i); // falling blue
    }
    EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 3 * 253, dac.end()), Repeated(0, 9));
    EXPECT_NE(Screen(), Repeated(0, FrameBytes));
}

}  // namespace
