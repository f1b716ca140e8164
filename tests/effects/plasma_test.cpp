// The plasma: its two tables, its frames against the chessboard of the two
// layers, and the effect's two ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "effects/plasma256.h"
#include "platform/memory.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "screen/screen.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/scratch_folder.h"

namespace {

// Entries are bytes, so a crest that reaches 256 is stored as 0, the same value as the trough. The
// two runs of seven zeros therefore sit at opposite ends of the wave.
TEST(PlasmaTables, MatchTheirKnownEntries) {
    const PlasmaTable S = MakePlasmaSine(), C = MakePlasmaCosine();
    const uint8_t sineStart[] = {128, 131, 134, 137, 141, 144, 147, 150,
                                 153, 156, 159, 162, 165, 168, 171, 174};
    EXPECT_TRUE(std::equal(std::begin(sineStart), std::end(sineStart), S.begin()));
    for (int k = 61; k <= 67; ++k) EXPECT_EQ(S[k], 0) << "crest wraps, k = " << k;
    for (int k = 188; k <= 194; ++k) EXPECT_EQ(S[k], 0) << "trough, k = " << k;
    // The neighbours on both sides must be non-zero, which pins the wrapped run to exactly 61..67;
    // a different rounding or amplitude would widen or narrow it.
    EXPECT_NE(S[60], 0);
    EXPECT_NE(S[68], 0);
    EXPECT_EQ(S[255], 128);  // period 255: entry 255 starts the wave again

    const uint8_t cosineStart[] = {192, 192, 192, 192, 192, 192, 191, 191};
    EXPECT_TRUE(std::equal(std::begin(cosineStart), std::end(cosineStart), C.begin()));
    // The cosine swings 64 either side of 128, so unlike the sine it stays within a byte and needs
    // no wrap.
    EXPECT_EQ(*std::min_element(C.begin(), C.end()), 64);
    EXPECT_EQ(*std::max_element(C.begin(), C.end()), 192);
}

// Each pixel by its layer: x + y even the first formula, odd the second.
uint8_t ExpectedColour(const PlasmaTable& S, const PlasmaTable& C, uint8_t p3, uint8_t p4, int x, int y) {
    uint8_t v;
    if ((x + y) % 2 == 0) {
        // Indices wrap at 256 although the wave's period is 255, so the casts are part of the
        // expected picture. The sum can pass 255 too and is cut to a byte.
        v = uint8_t(S[uint8_t(y + p4)] + C[uint8_t(x + p3)] - 1);
    } else {
        // Here the first lookups only displace the second ones. With p3 = 101 and p4 = 15, pixel
        // (33, 32) gives a = S[240] and b = C[122], since 255 - 133 = 122; v is then C[32 + a] +
        // S[33 + b] - 1.
        const uint8_t a = S[uint8_t(255 - p4)], b = C[uint8_t(255 - uint8_t(y + p3))];
        v = uint8_t(C[uint8_t(y + a)] + S[uint8_t(x + b)] - 1);
    }
    // The result is odd, from 1 to 255, so a drawn pixel can't be mistaken for the 0 of an
    // untouched one.
    return uint8_t((v & 0xFE) + 1);
}

TEST(PlasmaFrames, DrawTheTwoLayersAsAChessboardInsideRowsAndColumns32To255) {
    pc::Machine machine;
    const PlasmaTable S = MakePlasmaSine(), C = MakePlasmaCosine();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    // The margin is expected to be 0 in all three frames, so the buffer has to start out zeroed.
    platform::FillBytes(frame, 0, 0, BufferBytes);
    PlasmaPhases phases;
    for (int n = 1; n <= 3; ++n) {
        DrawPlasmaFrame(S, C, phases, frame);
        // The phases start at 98 and 16 and move before the pixels are computed: the values left
        // after the call are the ones this frame was drawn with.
        EXPECT_EQ(phases.p3, 98 + 3 * n);
        EXPECT_EQ(phases.p4, 16 - n);
        const uint8_t* pixels = platform::PlainMemory(frame);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const uint8_t expected = (x < 32 || y < 32)
                                             ? 0
                                             : ExpectedColour(S, C, uint8_t(phases.p3), uint8_t(phases.p4), x, y);
                // Rows are 256 bytes apart here, not 320, so the picture fills the 64 KB block.
                ASSERT_EQ(pixels[y * 256 + x], expected) << "frame " << n << " at " << x << "," << y;
            }
        }
    }
    // The first frame's first pixel, worked by hand: p3 = 101, p4 = 15, t = 1.
    EXPECT_EQ(ExpectedColour(S, C, 101, 15, 32, 32), uint8_t(((S[47] + C[133] - 1) & 0xFE) + 1));
}

class PlasmaEffect : public ::testing::Test {
protected:
    void SetUp() override {
        fake_engine::Reset();
        EscapeFlag = 0;
        std::vector<char> archive(data_files::PlasmaPalette + data_files::PaletteBytes, 0);
        // Values stay below 64, the range of a six-bit DAC component, so they can be compared
        // unchanged once loaded.
        for (uint32_t i = 0; i < data_files::PaletteBytes; ++i) archive[data_files::PlasmaPalette + i] = char(i % 64);
        std::ofstream(folder / "tarnvale.dat", std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
        config.dataDirectory = folder.path().string();
        config.profile = pc::CostProfile::Unlimited;
    }
    // The flag is global and would otherwise carry over into later tests in the same binary.
    void TearDown() override { EscapeFlag = 0; }
    ScratchFolder folder{"tarnvale-plasma"};
    pc::MachineConfig config;
};

TEST_F(PlasmaEffect, EndsInMode13hClearedWithItsFrameFreed) {
    // The position is set before the call and ESC stays clear, so this run leaves by way of the
    // music.
    fake_engine::Get().order = 35;
    fake_engine::Get().row = 50;
    pc::Machine machine{config};
    SetVideoMode(0x13);
    const uint32_t freeBefore = machine.dosMemory().FreeParagraphs();
    std::vector<pc::DisplayFrame> plasmaFrames;
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& shown) {
        if (shown.width == 256) plasmaFrames.push_back(shown);
    });
    Plasma256();
    // The sink refers to plasmaFrames, which is destroyed before machine, so it is detached first.
    machine.vga().SetFrameSink(nullptr);
    pc::DisplayFrame shown;
    machine.vga().Scan(shown);
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 200);
    EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), 0), 64000);
    EXPECT_EQ(machine.dosMemory().FreeParagraphs(), freeBefore);
}

// ESC set before the first frame: the effect returns at once, in its mode,
// with the palette of the archive and nothing drawn.
TEST_F(PlasmaEffect, EscReturnsAtOnceInThe256x256Mode) {
    pc::Machine machine{config};
    SetVideoMode(0x13);
    EscapeFlag = 1;
    Plasma256();
    pc::DisplayFrame shown;
    machine.vga().Scan(shown);
    ASSERT_EQ(shown.width, 256);
    ASSERT_EQ(shown.height, 256);
    // Plasma colours are odd, so 65536 zeros (256 x 256) show that no plasma pixel reached the
    // screen.
    EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), 0), 65536);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(shown.dac[i], i % 64) << "DAC byte " << i;
}

}  // namespace
