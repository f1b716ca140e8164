// The opening's parts: the merge of two keyed pictures, the window on the
// planar screen and its sweep, the cross-fade, and the effect's two ways out.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "effects/opening_sequence.h"
#include "platform/memory.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "screen/palette.h"
#include "screen/planar_mode.h"
#include "screen/screen.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Picture = std::vector<uint8_t>;

constexpr int WindowLeft = 20, WindowTop = 120;
constexpr uint8_t Untouched = 99;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> BlockOf(ScreenBuffer buffer) {
    std::vector<uint8_t> bytes(BufferBytes);
    platform::ReadBytes(buffer, 0, bytes.data(), BufferBytes);
    return bytes;
}

pc::MachineConfig InFolder(const ScratchFolder& folder, pc::CostProfile profile) {
    pc::MachineConfig config;
    config.dataDirectory = folder.path().string();
    config.profile = profile;
    return config;
}

// The first merge's keys: picture A's drawing in 15, B's in 14, shared 16.
constexpr uint8_t KeyA = 15, KeyB = 14, Both = 16;

struct MergeCase {
    uint8_t a, b, expected;
};
// Offsets 0.. of the two fixture pictures; the last also at offset 63999.
const MergeCase MergeCases[] = {
    {KeyA, KeyB, Both},       {KeyA, 0, KeyA},          {KeyA, Both, KeyA},
    {0, KeyB, KeyB},          {Both, KeyB, KeyB},       {0, 0, Untouched},
    {KeyB, KeyA, Untouched},  // each picture holding the other's key
    {KeyB, 0, Untouched},     {0, KeyA, Untouched},     {KeyA, KeyA, KeyA},
    {KeyB, KeyB, KeyB},       {KeyA, KeyB, Both},
};
constexpr size_t MergeCaseCount = std::size(MergeCases);

class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        Picture a(data_files::PictureBytes, 0), b(data_files::PictureBytes, 0);
        for (size_t i = 0; i < MergeCaseCount; ++i) {
            a[i] = MergeCases[i].a;
            b[i] = MergeCases[i].b;
        }
        a[63999] = KeyA;
        b[63999] = KeyB;
        std::vector<uint8_t> file = a;
        file.insert(file.end(), b.begin(), b.end());
        WriteFile(folder / "pictures.dat", file);
        AllocScreen(destination);
        platform::FillBytes(destination, 0, Untouched, BufferBytes);
    }

    // What the merge leaves at each case's offset, with B read or not.
    std::vector<uint8_t> Expected(size_t bBytesRead) const {
        std::vector<uint8_t> expected(BufferBytes, Untouched);
        for (size_t i = 0; i < MergeCaseCount; ++i) {
            const MergeCase& c = MergeCases[i];
            const uint8_t b = i < bBytesRead ? c.b : 0;
            const bool inA = c.a == KeyA, inB = b == KeyB;
            expected[i] = inA && inB ? Both : inA ? KeyA : inB ? KeyB : Untouched;
        }
        expected[63999] = bBytesRead == data_files::PictureBytes ? Both : KeyA;
        return expected;
    }
    void RunMerge(const char* nameB) {
        MergeKeyedPictures("pictures.dat", nameB, 0, data_files::PictureBytes, KeyA, KeyB, Both, destination);
    }

    ScratchFolder folder{"tarnvale-merge"};
    pc::Machine machine{InFolder(folder, pc::CostProfile::Unlimited)};
    ScreenBuffer destination = 0;
};

TEST_F(Merge, FollowsTheTruthTableAndLeavesTheRestAlone) {
    const uint32_t freeBefore = machine.dosMemory().FreeParagraphs();
    RunMerge("PICTURES.DAT");  // names without regard to case, as DOS has them
    EXPECT_TRUE(BlockOf(destination) == Expected(data_files::PictureBytes));
    EXPECT_EQ(machine.dosMemory().FreeParagraphs(), freeBefore);  // both pictures' buffers freed
}

TEST_F(Merge, WhatIsNotReadCountsAsNoKey) {
    RunMerge("missing.dat");
    EXPECT_TRUE(BlockOf(destination) == Expected(0)) << "B missing";

    platform::FillBytes(destination, 0, Untouched, BufferBytes);
    fs::resize_file(folder / "pictures.dat", data_files::PictureBytes + 3);
    RunMerge("pictures.dat");
    EXPECT_TRUE(BlockOf(destination) == Expected(3)) << "B cut after 3 bytes";
}

// Planar mode with a frame of no zero byte, the DAC lighting every index but 0.
class Window : public ::testing::Test {
protected:
    void Prepare() {
        PlanarMode();
        for (int i = 1; i < 256; ++i) SetColor(uint8_t(i), 63, 63, 63);
        AllocScreen(frame);
        for (uint32_t i = 0; i < BufferBytes; ++i) platform::PokeByte(frame, uint16_t(i), uint8_t(1 + i % 251));
    }
    static uint8_t FrameAt(int u, int v) { return uint8_t(1 + uint32_t(v * 320 + u) % 251); }
    // Columns of the window fully drawn in a displayed picture.
    static int DrawnColumns(const pc::DisplayFrame& shown) {
        int columns = 0;
        while (columns < ScreenWidth && shown.pixels[size_t(WindowTop + ScreenHeight - 1) * PlanarWidth +
                                                     WindowLeft + columns] != 0) {
            ++columns;
        }
        return columns;
    }
    ScreenBuffer frame = 0;
};

TEST_F(Window, FrameLandsAtColumns20To339AndRows120To319Only) {
    pc::Machine machine{pc::MachineConfig{.profile = pc::CostProfile::Unlimited}};
    Prepare();
    PlotPlanarWindow(frame);
    pc::DisplayFrame shown;
    machine.vga().Scan(shown);
    ASSERT_EQ(shown.width, PlanarWidth);
    ASSERT_EQ(shown.height, PlanarHeight);
    for (int y = 0; y < PlanarHeight; ++y) {
        for (int x = 0; x < PlanarWidth; ++x) {
            const bool inside = x >= 20 && x <= 339 && y >= 120 && y <= 319;
            ASSERT_EQ(shown.pixels[size_t(y) * PlanarWidth + x], inside ? FrameAt(x - 20, y - 120) : 0)
                << x << "," << y;
        }
    }
}

// With the period bus the picture sweeps in from the left over several
// displayed frames; with no bus costs it appears between two frames.
TEST_F(Window, SweepsInFromTheLeftOnTheIsaBusAndAtOnceWithoutCosts) {
    struct Case {
        pc::CostProfile profile;
        size_t minFrames, maxFrames;
    };
    for (const Case& c : {Case{pc::CostProfile::Isa, 3, 12}, Case{pc::CostProfile::Unlimited, 0, 0}}) {
        pc::Machine machine{pc::MachineConfig{.profile = c.profile}};
        Prepare();
        std::vector<int> drawn;
        machine.vga().SetFrameSink([&](const pc::DisplayFrame& shown) { drawn.push_back(DrawnColumns(shown)); });
        PlotPlanarWindow(frame);
        machine.vga().SetFrameSink(nullptr);
        EXPECT_GE(drawn.size(), c.minFrames);
        EXPECT_LE(drawn.size(), c.maxFrames);
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_GT(drawn[i], 0) << "frame " << i;
            EXPECT_LT(drawn[i], ScreenWidth) << "frame " << i;
            if (i > 0) {
                EXPECT_GT(drawn[i], drawn[i - 1]) << "frame " << i;
            }
        }
    }
}

TEST(CrossFade, ExchangesTwoGreysOverTwoRetracesPerStep) {
    pc::Machine machine;
    PlanarMode();
    BlackPalette();
    SetColor(14, 63, 63, 63);
    std::vector<std::pair<int, int>> seen;  // (outgoing, incoming) at each retrace
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& shown) {
        seen.emplace_back(shown.dac[14 * 3], shown.dac[15 * 3]);
    });
    CrossFadeKeys(14, 15);
    machine.vga().SetFrameSink(nullptr);
    // Retrace i shows the DAC as the i writes before it left it: the writes
    // take turns, the outgoing entry one step down, then the incoming one up.
    ASSERT_EQ(seen.size(), 128u);
    int out = 63, in = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], std::make_pair(out, in)) << "retrace " << i;
        if (i % 2 == 0) {
            out = 63 - int(i / 2);
        } else {
            in = int(i / 2);
        }
    }
    uint8_t r, g, b;
    GetColor(14, r, g, b);
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{0, 0, 0}));
    GetColor(15, r, g, b);
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), (std::array<uint8_t, 3>{63, 63, 63}));
}

// The whole effect on a small archive: picture 1 keyed in 14, 15 and 16.
class Opening : public ::testing::Test {
protected:
    void SetUp() override {
        fake_engine::Reset();
        EscapeFlag = 0;
        std::vector<uint8_t> archive(data_files::PictureArchiveBytes, 0);
        for (uint32_t i = 0; i < data_files::PictureBytes; i += 7) {
            archive[data_files::LinePicture1 + i] = uint8_t(14 + i % 3);
        }
        WriteFile(folder / "tarnvale.dat", archive);
    }
    void TearDown() override { EscapeFlag = 0; }
    ScratchFolder folder{"tarnvale-opening"};
};

TEST_F(Opening, PassedPositionsRunItThroughToMode13hWithItsBufferFreed) {
    fake_engine::Get().order = 1;
    fake_engine::Get().row = 52;
    pc::Machine machine{InFolder(folder, pc::CostProfile::Isa)};
    SetVideoMode(0x13);
    const uint32_t freeBefore = machine.dosMemory().FreeParagraphs();
    int planarFrames = 0;
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& shown) {
        if (shown.width != PlanarWidth) return;
        ++planarFrames;
        for (int y = 0; y < PlanarHeight; ++y) {
            for (int x = 0; x < PlanarWidth; ++x) {
                if (x >= 20 && x <= 339 && y >= 120 && y <= 319) continue;
                ASSERT_EQ(shown.pixels[size_t(y) * PlanarWidth + x], 0) << x << "," << y;
            }
        }
    });
    OpeningSequence();
    machine.vga().SetFrameSink(nullptr);
    EXPECT_GT(planarFrames, 3 * 128);  // three cross-fades of 128 retraces
    EXPECT_EQ(machine.vga().Geometry().width, 320);
    EXPECT_EQ(machine.vga().Geometry().height, 200);
    EXPECT_EQ(machine.dosMemory().FreeParagraphs(), freeBefore);
}

// ESC during the ramp counts at the first wait, once the ramp has finished.
TEST_F(Opening, EscBeforeTheFirstWaitReturnsInThePlanarModeAfterTheRamp) {
    pc::Machine machine{InFolder(folder, pc::CostProfile::Unlimited)};
    SetVideoMode(0x13);
    EscapeFlag = 1;
    OpeningSequence();
    pc::DisplayFrame shown;
    machine.vga().Scan(shown);
    ASSERT_EQ(shown.width, PlanarWidth);
    for (int i = 0; i < 256; ++i) {
        const uint8_t grey = (i == 14 || i == 16) ? 63 : 0;
        EXPECT_EQ(shown.dac[i * 3], grey) << "entry " << i;
    }
    EXPECT_EQ(shown.pixels[size_t(WindowTop) * PlanarWidth + WindowLeft], 14);
    EXPECT_EQ(shown.pixels[size_t(WindowTop) * PlanarWidth + WindowLeft + 7], 15);
}

}  // namespace
