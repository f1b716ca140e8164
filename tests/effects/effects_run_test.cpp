// The 3D effects run as the timeline runs them, on a sound engine of the
// test's: the music moves on, or ESC arrives, at a chosen query of the music
// position (each frame loop asks once per frame).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "demo/music_sync.h"
#include "effects/additive_fans.h"
#include "effects/chequered_sphere.h"
#include "effects/effect_globals.h"
#include "effects/smoke.h"
#include "effects/torus_over_picture.h"
#include "effects/triangle_tunnel.h"
#include "engine/transform.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_heap.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/effects/allocation_count.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Counts the writes to the first byte of the display: one per full-screen
// copy or clear.
class CountingDisplay : public RecordingDisplay {
public:
    int firstByteWrites = 0;
    void Write(uint32_t address, uint8_t value) override {
        if (address == 0xA0000) ++firstByteWrites;
        RecordingDisplay::Write(address, value);
    }
};

pc::MachineConfig TestMachine() {
    pc::MachineConfig config;
    config.dataDirectory = TARNVALE_DATA;
    config.profile = pc::CostProfile::Unlimited;
    return config;
}

class EffectRun : public ::testing::Test {
protected:
    EffectRun() : machine(TestMachine()), board(machine) {
        machine.MapMemory(0xA0000, 0xAFFFF, &display);
        fake_engine::Reset();
        EscapeFlag = 0;
        ResetEffectGlobals();
        BuildTrigTables(10);
        freeAtStart = machine.dosMemory().FreeParagraphs();
    }

    // The music plays `order` until query `query`, then `next`.
    void Music(uint8_t order, int query = 0, uint8_t next = 0) {
        fake_engine::Get().order = order;
        fake_engine::Get().onOrderQuery = [=](int count) {
            if (count == query) fake_engine::Get().order = next;
        };
    }
    // ESC arrives right before query `query`; the music stays at `order`.
    void EscapeAt(uint8_t order, int query) {
        fake_engine::Get().order = order;
        fake_engine::Get().onOrderQuery = [=](int count) {
            if (count == query) EscapeFlag = 1;
        };
    }
    int BuffersHeld() { return int((freeAtStart - machine.dosMemory().FreeParagraphs()) / 4096); }
    Palette Dac() {
        Palette dac;
        for (int i = 0; i < 256; ++i) GetColor(uint8_t(i), dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]);
        return dac;
    }
    uint8_t Shown(int x, int y) { return display.bytes[y * 320 + x]; }
    bool ScreenIsClear() {
        return std::all_of(display.bytes.begin(), display.bytes.begin() + 64000, [](uint8_t b) { return b == 0; });
    }

    pc::Machine machine;
    FakeBoard board;
    CountingDisplay display;
    uint32_t freeAtStart = 0;
};

Palette Uniform(uint8_t r, uint8_t g, uint8_t b) {
    Palette palette;
    for (int i = 0; i < 256; ++i) palette[3 * i] = r, palette[3 * i + 1] = g, palette[3 * i + 2] = b;
    return palette;
}

// The palette the fans set on entry.
Palette FanPalette() {
    Palette palette{};
    for (int i = 0; i <= 63; ++i) {
        palette[3 * i + 1] = uint8_t(i);
        palette[3 * (i + 63) + 1] = uint8_t(63 - i);
        palette[3 * (i + 126) + 1] = uint8_t(i);
        palette[3 * (i + 189) + 1] = uint8_t(63 - i);
    }
    return palette;
}

Palette Rotated(const Palette& palette, int places) {
    Palette rotated;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) rotated[3 * ((i + places) % 256) + c] = palette[3 * i + c];
    }
    return rotated;
}

TEST_F(EffectRun, TunnelRunsOnThirtyTwoAnglesAndRebuildsTheFullTables) {
    Music(19, 4, 24);  // the wait, then three frames
    TriangleTunnel();
    EXPECT_EQ(TrigBits, 10);
    EXPECT_EQ(AngleMask, 1023);
    EXPECT_EQ(machine.heap().Used(), 2 * 2048u);
    EXPECT_EQ(BuffersHeld(), 0);
    EXPECT_EQ(Dac(), Uniform(0, 0, 0));
    EXPECT_TRUE(ScreenIsClear());
}

TEST_F(EffectRun, TunnelCutShortKeepsItsTablesAndItsFrame) {
    EscapeAt(19, 3);  // during the second frame
    TriangleTunnel();
    EXPECT_EQ(TrigBits, 5);
    EXPECT_EQ(AngleMask, 31);
    EXPECT_EQ(machine.heap().Used(), 2 * 64u);
    EXPECT_EQ(BuffersHeld(), 1);
    // The first frame is on the screen: the farthest layer, colour 7, over the
    // centre; only colours 0 and 7..31 are drawn.
    EXPECT_EQ(Shown(160, 100), 7);
    std::set<int> colours(display.bytes.begin(), display.bytes.begin() + 64000);
    EXPECT_GE(colours.size(), 20u);
    for (int colour : colours) EXPECT_TRUE(colour == 0 || (colour >= 7 && colour <= 31)) << colour;
    // The palette as set on entry: byte-wrapped entries 1..4, white from 33 on.
    uint8_t r, g, b;
    for (int i : {1, 2, 3, 4, 5, 7, 31, 32}) {
        GetColor(uint8_t(i), r, g, b);
        EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({(2 * i - 10) & 63, (2 * i - 10) & 63, 0})) << i;
    }
    GetColor(33, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({63, 63, 63}));
}

TEST_F(EffectRun, EscapeDuringTheTunnelsFirstWaitCountsOnlyAfterIt) {
    fake_engine::Get().order = 10;
    fake_engine::Get().onOrderQuery = [](int count) {
        if (count == 2) EscapeFlag = 1;
        if (count == 5) fake_engine::Get().order = 19;
    };
    TriangleTunnel();
    EXPECT_EQ(fake_engine::Get().orderQueries, 5);  // the wait ran to (19, 0), no frame followed
    EXPECT_EQ(BuffersHeld(), 1);
    EXPECT_EQ(TrigBits, 5);
    EXPECT_TRUE(ScreenIsClear());
}

TEST_F(EffectRun, TorusLeavesItsPictureForTheSphereWhichFreesIt) {
    std::ifstream archive(std::string(TARNVALE_DATA) + "/tarnvale.dat", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(archive)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 775168u);
    const std::string picture(bytes.begin() + 580608, bytes.begin() + 580608 + 64000);

    Music(24, 2, 27);  // two frames
    TorusOverPicture();
    EXPECT_EQ(BuffersHeld(), 1);
    ASSERT_NE(BackgroundPicture, 0);
    const uint8_t* background = platform::PlainMemory(BackgroundPicture);
    EXPECT_EQ(std::string(background, background + 64000), picture);
    EXPECT_EQ(Dac(), Uniform(63, 63, 63));
    // The corners of the last frame show the picture; the middle shows the torus.
    EXPECT_EQ(Shown(0, 0), uint8_t(picture[0]));
    EXPECT_EQ(Shown(319, 199), uint8_t(picture[63999]));
    int shaded = 0;
    for (int x = 0; x < 320; ++x) shaded += Shown(x, 100) != uint8_t(picture[100 * 320 + x]);
    EXPECT_GT(shaded, 100);

    fake_engine::Get().orderQueries = 0;
    Music(27, 2, 30);
    ChequeredSphere();
    EXPECT_EQ(BuffersHeld(), 0);
    EXPECT_EQ(BackgroundPicture, 0);
    EXPECT_EQ(Dac(), Uniform(0, 0, 0));
    EXPECT_TRUE(ScreenIsClear());
}

TEST_F(EffectRun, SphereShowsThePictureInTheColoursOfSpherePal) {
    std::ifstream file(std::string(TARNVALE_DATA) + "/sphere.pal", std::ios::binary);
    const std::vector<char> pal((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pal.size(), 768u);
    Music(24, 1, 27);
    TorusOverPicture();
    fake_engine::Get().orderQueries = 0;
    EscapeAt(27, 2);  // after the first frame
    ChequeredSphere();
    EXPECT_EQ(BuffersHeld(), 2);
    const Palette dac = Dac();
    EXPECT_EQ(std::string(dac.begin(), dac.end()), std::string(pal.begin(), pal.end()));
}

TEST_F(EffectRun, SmokeFadesOverSixtyThreeFramesWhateverTheMusicDoes) {
    Music(35, 2, 42);  // two frames, then the music is past every position
    Smoke();
    EXPECT_EQ(display.firstByteWrites, 2 + SmokeFadeFrames + 1);  // the frames, then the clear
    EXPECT_EQ(BuffersHeld(), 0);
    EXPECT_EQ(Dac(), Uniform(0, 0, 0));
    EXPECT_TRUE(ScreenIsClear());
}

// Keeps a hash of every frame shown: a full-screen copy ends with the frame's
// last byte.
class FrameKeepingDisplay : public RecordingDisplay {
public:
    std::vector<size_t> frames;
    void Write(uint32_t address, uint8_t value) override {
        RecordingDisplay::Write(address, value);
        if (address == 0xA0000 + FrameBytes - 1) {
            frames.push_back(std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), FrameBytes)));
        }
    }
};

// Fills every free 64 KB block of conventional memory with `value`.
void DirtyFreeMemory(uint8_t value) {
    std::vector<ScreenBuffer> blocks;
    for (ScreenBuffer block = 0; platform::AllocateMemory(4096, block);) blocks.push_back(block);
    for (ScreenBuffer block : blocks) {
        std::memset(platform::PlainMemory(block), value, 0x10000);
        platform::FreeMemory(block);
    }
}

// The blur's last row reads the 320 bytes after the frame: the smoke clears
// them, so what its blocks held before changes neither its frames nor its
// trails (the buffers stay allocated on ESC and are looked at then).
TEST_F(EffectRun, SmokeDoesNotDependOnWhatItsBlocksHeldBefore) {
    FrameKeepingDisplay keeping;
    machine.MapMemory(0xA0000, 0xAFFFF, &keeping);
    struct Run {
        std::vector<size_t> frames;
        std::vector<uint8_t> smoke;
    } runs[2];
    for (const bool dirty : {false, true}) {
        // The blocks the smoke will get: the frame's, then the smoke's.
        ScreenBuffer frame = 0, smoke = 0;
        AllocScreen(frame);
        AllocScreen(smoke);
        FreeScreen(frame);
        FreeScreen(smoke);
        if (dirty) DirtyFreeMemory(0xFF);
        fake_engine::Reset();
        EscapeFlag = 0;
        keeping.frames.clear();
        EscapeAt(35, 200);
        Smoke();
        ASSERT_EQ(BuffersHeld(), 2);
        const uint8_t* trails = platform::PlainMemory(smoke);
        runs[dirty] = {keeping.frames, {trails, trails + FrameBytes}};
        FreeScreen(frame);
        FreeScreen(smoke);
    }
    ASSERT_EQ(runs[0].frames.size(), 200u);
    ASSERT_EQ(runs[1].frames.size(), runs[0].frames.size());
    for (size_t i = 0; i < runs[0].frames.size(); ++i) ASSERT_EQ(runs[0].frames[i], runs[1].frames[i]) << "frame " << i;
    EXPECT_TRUE(runs[0].smoke == runs[1].smoke);
}

TEST_F(EffectRun, SmokeShowsItsCyanRampAndKeepsItsBuffersOnEscape) {
    EscapeAt(35, 3);
    Smoke();
    EXPECT_EQ(BuffersHeld(), 2);
    uint8_t r, g, b;
    for (int i : {0, 1, 40, 63}) {
        GetColor(uint8_t(i), r, g, b);
        EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, i, i})) << i;
    }
    // The smoke shows only inside the cube.
    EXPECT_EQ(Shown(5, 5), 0);
    int lit = 0;
    for (int x = 100; x < 220; ++x) lit += Shown(x, 100) != 0;
    EXPECT_GT(lit, 10);
}

TEST_F(EffectRun, FanPixelRisesByFifteenEachFrame) {
    for (int frames : {1, 2, 3}) {
        fake_engine::Reset();
        EscapeFlag = 0;
        EscapeAt(48, frames);
        AdditiveFans();
        // Straight above the centre: inside one triangle of each fan.
        EXPECT_EQ(Shown(160, 90), 15 * frames) << frames;
        EXPECT_EQ(Dac(), Rotated(FanPalette(), 3 * frames)) << frames;
    }
}

TEST_F(EffectRun, FanPaletteIsBackAtItsStartAfter256Frames) {
    EscapeAt(48, 256);
    AdditiveFans();
    EXPECT_EQ(Dac(), FanPalette());
    EXPECT_EQ(BuffersHeld(), 1);
}

TEST_F(EffectRun, FansEndWhiteAndFreeTheirFrame) {
    Music(48, 2, 53);
    AdditiveFans();
    EXPECT_EQ(Dac(), Uniform(63, 63, 63));
    EXPECT_EQ(BuffersHeld(), 0);
}

// The frames take no memory of their own: a run of 30 frames allocates
// exactly as often as a run of 3.
TEST_F(EffectRun, FramesAllocateNothing) {
    struct Case {
        const char* name;
        void (*effect)();
        uint8_t playing, done;
    };
    const Case cases[] = {{"tunnel", TriangleTunnel, 19, 24}, {"torus", TorusOverPicture, 24, 27},
                          {"sphere", ChequeredSphere, 27, 30}, {"smoke", Smoke, 35, 42},
                          {"fans", AdditiveFans, 48, 53}};
    for (const Case& c : cases) {
        std::vector<long> counts;
        for (int frames : {3, 30}) {
            fake_engine::Reset();
            if (c.effect == ChequeredSphere) AllocScreen(BackgroundPicture);
            Music(c.playing, frames + 1, c.done);
            const long before = AllocationCount();
            c.effect();
            counts.push_back(AllocationCount() - before);
        }
        EXPECT_GT(counts[0], 0) << c.name << ": the count sees the buffers' blocks";
        EXPECT_EQ(counts[0], counts[1]) << c.name;
    }
}

}  // namespace
