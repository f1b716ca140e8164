// The VGA at port level: geometry and refresh from the registers, the CRTC's
// protect bit, the DAC, plane memory, the retrace bit and the snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "tests/vga/vga_modes.h"

namespace {

using pc::DisplayFrame;
using pc::Machine;
using pc::MachineConfig;

// Machine times count nanoseconds (the refresh check divides 1e9 by a time difference to get
// hertz), so a microsecond is 1000 units.
constexpr uint64_t Microsecond = 1000;

MachineConfig Profile(pc::CostProfile profile) {
    MachineConfig config;
    config.profile = profile;
    return config;
}

// Checks the geometry worked out from the registers and then, separately, the spacing of retraces
// on the clock, so the reported rate and the simulated one cannot drift apart.
TEST(VgaGeometry, ComesFromTheRegistersOfEachMode) {
    struct Case {
        const char* name;
        std::function<void()> setMode;
        bool text;
        int width, height;
        uint32_t rowPitch;
        double refreshHz;
    };
    // The row pitch is in bytes at one address step, not in pixels: 360 planar pixels take 360 / 4
    // = 90, and 80 text cells of two bytes take 160. The text row passes through mode 13h because
    // a new machine already shows text; mode 3 then has graphics settings to replace.
    const Case cases[] = {
        {"BIOS mode 13h", [] { platform::BiosSetVideoMode(0x13); }, false, 320, 200, 320, 70.09},
        {"256x256 table", vga_test::Mode256, false, 256, 256, 256, 57.32},
        {"planar 360x480 table", vga_test::PlanarMode, false, 360, 480, 90, 59.98},
        {"BIOS text mode 3", [] { platform::BiosSetVideoMode(0x13); platform::BiosSetVideoMode(3); },
         true, 720, 400, 160, 70.09},
    };
    for (const Case& c : cases) {
        // The platform calls take no machine argument and act on the current one, so the machine
        // must exist before setMode runs. A new one per case keeps registers from leaking into the
        // next.
        Machine machine;
        c.setMode();
        const pc::DisplayGeometry g = machine.vga().Geometry();
        EXPECT_EQ(g.text, c.text) << c.name;
        EXPECT_EQ(g.width, c.width) << c.name;
        EXPECT_EQ(g.height, c.height) << c.name;
        EXPECT_EQ(g.rowPitch, c.rowPitch) << c.name;
        EXPECT_NEAR(g.refreshHz, c.refreshHz, 0.005) << c.name;
        // The retraces on the clock come at that rate.
        const uint64_t first = machine.vga().NextRetraceStart(machine.Now());
        // Asking again at the exact start of a retrace has to give the following one; returning
        // the same time would make the difference below zero.
        const uint64_t second = machine.vga().NextRetraceStart(first);
        EXPECT_NEAR(1e9 / double(second - first), c.refreshHz, 0.005) << c.name;
        if (c.text) {
            EXPECT_EQ(g.columns, 80) << c.name;
            EXPECT_EQ(g.rows, 25) << c.name;
        }
    }
}

TEST(VgaCrtc, ProtectBitGuardsRegistersZeroToSeven) {
    struct Case {
        bool protect;
        uint8_t index;
        bool taken;
    };
    // The cases sit on both sides of the boundary: 07h is the last protected register and 08h the
    // first free one. The two unprotected rows show that the same writes do land once the bit is
    // clear.
    const Case cases[] = {{true, 0x00, false}, {true, 0x06, false}, {true, 0x07, false},
                          {true, 0x08, true},  {true, 0x13, true},  {false, 0x00, true},
                          {false, 0x07, true}};
    for (const Case& c : cases) {
        Machine machine;
        platform::BiosSetVideoMode(0x13);
        vga_test::SetCrtcProtect(c.protect);
        // Taken after the protect bit is set, so the write under test is the sole change between
        // the two readings.
        const uint8_t before = machine.vga().registers().crtc[c.index];
        // A word write puts the low byte in the index port and the high byte in the data port
        // after it. A register 0 holding 5Fh gives the word 5E00h. Flipping bit 0 guarantees a
        // different value, and keeps clear of bit 4 of register 7, which a VGA leaves writable
        // under protection.
        platform::OutWord(0x3D4, uint16_t(uint8_t(before ^ 0x01) << 8 | c.index));
        const uint8_t after = machine.vga().registers().crtc[c.index];
        EXPECT_EQ(after != before, c.taken) << "register " << int(c.index) << " protect " << c.protect;
        platform::OutByte(0x3D4, c.index);
        EXPECT_EQ(platform::InByte(0x3D5), after);  // the data port reads the register back
    }
}

// Port 3C0h takes index and data in turn through one address, and reading 3DAh sets it back to
// expecting an index. Without that reset, 31h would be stored as data in register 12h and 05h
// would be taken as an index.
TEST(VgaAttribute, ReadingInputStatusResetsTheFlipFlop) {
    Machine machine;
    platform::BiosSetVideoMode(0x13);
    platform::OutByte(0x3C0, 0x12);  // index: colour plane enable ...
    platform::InByte(0x3DA);         // ... forgotten: the next write is an index again
    platform::OutByte(0x3C0, 0x31);  // index 11h, display on
    platform::OutByte(0x3C0, 0x05);  // data
    EXPECT_EQ(machine.vga().registers().attribute[0x11], 0x05);
    // Still the value from the mode set, which proves that 31h was not taken as data for the
    // abandoned index.
    EXPECT_EQ(machine.vga().registers().attribute[0x12], 0x0F);
    // The index reads back with its display bit: 11h | 20h = 31h. The register stays selected
    // after its data write, so 3C1h can return the 05h just stored.
    EXPECT_EQ(platform::InByte(0x3C0), 0x31);
    EXPECT_EQ(platform::InByte(0x3C1), 0x05);
}

// One step of a DAC script. Port steps and ExpectRead use `value`; ExpectEntry ignores it and
// compares `rgb` with the stored entry, bypassing the ports.
struct DacStep {
    enum Kind { WriteIndex, ReadIndex, Data, ExpectRead, ExpectEntry } kind;
    uint8_t value;
    uint8_t entry = 0;
    uint8_t rgb[3] = {};
};

TEST(VgaDac, IndexAutoIncrementAndThreeAccessCycle) {
    using S = DacStep;
    struct Case {
        const char* name;
        std::vector<DacStep> steps;
    };
    // In the six-bit case 40h must become 0, which tells masking from clamping, as a clamp would
    // give 63. The incomplete triple shows that red and green are held back until blue arrives.
    const Case cases[] = {
        {"write fills red, green, blue and moves on",
         {{S::WriteIndex, 10}, {S::Data, 1}, {S::Data, 2}, {S::Data, 3}, {S::Data, 4}, {S::Data, 5},
          {S::Data, 6}, {S::ExpectEntry, 0, 10, {1, 2, 3}}, {S::ExpectEntry, 0, 11, {4, 5, 6}}}},
        {"write index wraps from 255 to 0",
         {{S::WriteIndex, 255}, {S::Data, 7}, {S::Data, 8}, {S::Data, 9}, {S::Data, 10}, {S::Data, 11},
          {S::Data, 12}, {S::ExpectEntry, 0, 255, {7, 8, 9}}, {S::ExpectEntry, 0, 0, {10, 11, 12}}}},
        {"only six bits are kept", {{S::WriteIndex, 3}, {S::Data, 0xFF}, {S::Data, 0x40}, {S::Data, 0x3F},
                                    {S::ExpectEntry, 0, 3, {63, 0, 63}}}},
        {"a new write index restarts the triple",
         {{S::WriteIndex, 20}, {S::Data, 1}, {S::Data, 2}, {S::WriteIndex, 20}, {S::Data, 30}, {S::Data, 31},
          {S::Data, 32}, {S::ExpectEntry, 0, 20, {30, 31, 32}}}},
        {"an incomplete triple changes nothing",
         {{S::WriteIndex, 40}, {S::Data, 50}, {S::Data, 51}, {S::ExpectEntry, 0, 40, {0, 0, 0}}}},
        {"reads move through the entries and wrap",
         {{S::WriteIndex, 255}, {S::Data, 1}, {S::Data, 2}, {S::Data, 3}, {S::Data, 4}, {S::Data, 5},
          {S::Data, 6}, {S::ReadIndex, 255}, {S::ExpectRead, 1}, {S::ExpectRead, 2}, {S::ExpectRead, 3},
          {S::ExpectRead, 4}, {S::ExpectRead, 5}, {S::ExpectRead, 6}}},
    };
    for (const Case& c : cases) {
        Machine machine;
        platform::BiosSetVideoMode(0x13);
        // The mode set loads a palette of its own, so all entries are zeroed after it; the
        // incomplete-triple case relies on entry 40 starting at 0, 0, 0.
        for (int i = 0; i < 256; ++i) machine.vga().SetDacEntry(uint8_t(i), 0, 0, 0);
        for (const DacStep& s : c.steps) {
            switch (s.kind) {
                case S::WriteIndex: platform::OutByte(0x3C8, s.value); break;
                case S::ReadIndex: platform::OutByte(0x3C7, s.value); break;
                case S::Data: platform::OutByte(0x3C9, s.value); break;
                // Each read moves on to the next component, so these steps depend on their order
                // and cannot be repeated or skipped.
                case S::ExpectRead: EXPECT_EQ(platform::InByte(0x3C9), s.value) << c.name; break;
                case S::ExpectEntry:
                    for (int k = 0; k < 3; ++k) {
                        // The DAC is a flat array of three bytes an entry: blue of entry 11 is at
                        // 11 * 3 + 2 = 35.
                        EXPECT_EQ(machine.vga().dac()[s.entry * 3 + k], s.rgb[k]) << c.name << " entry "
                                                                                   << int(s.entry);
                    }
                    break;
            }
        }
    }
}

// Port 3C7h has two meanings: a write sets the read index, while a read returns the DAC state, 0
// after a write index was set and 3 after a read index.
TEST(VgaDac, StateAndIndexPortsReadBack) {
    Machine machine;
    platform::OutByte(0x3C8, 0x21);
    EXPECT_EQ(platform::InByte(0x3C7), 0x00);  // writing
    EXPECT_EQ(platform::InByte(0x3C8), 0x21);
    platform::OutByte(0x3C7, 0x05);
    EXPECT_EQ(platform::InByte(0x3C7), 0x03);  // reading
}

TEST(VgaMemory, ChainFourAndPlanarAddressing) {
    Machine machine;
    pc::Vga& vga = machine.vga();
    platform::BiosSetVideoMode(0x13);
    // Chain-4: the low two address bits choose the plane.
    platform::PokeByte(0xA000, 5, 0x42);
    // Address 5 splits into plane 5 & 3 = 1 and offset 5 & ~3 = 4; the offset keeps its place and
    // is not divided by four.
    EXPECT_EQ(vga.PlaneByte(1, 4), 0x42);
    EXPECT_EQ(platform::PeekByte(0xA000, 5), 0x42);
    // A map mask without the plane drops the write.
    platform::OutWord(0x3C4, 0x0D02);
    // Mask 0Dh is 1101b, which leaves out plane 1, the plane address 5 belongs to.
    platform::PokeByte(0xA000, 5, 0x43);
    EXPECT_EQ(vga.PlaneByte(1, 4), 0x42);

    // Unchained: one address, the planes the map mask enables.
    platform::OutWord(0x3C4, 0x0604);
    struct Case {
        uint8_t mapMask;
        uint8_t value;
        uint8_t expected[4];
    };
    // The rows build on one another and must stay in this order. Mask 05h replaces planes 0 and 2
    // while planes 1 and 3 keep 11h from the row before, and mask 00h leaves all four as they
    // were.
    const Case cases[] = {{0x02, 0x77, {0, 0x77, 0, 0}}, {0x0F, 0x11, {0x11, 0x11, 0x11, 0x11}},
                          {0x05, 0x22, {0x22, 0x11, 0x22, 0x11}}, {0x00, 0x33, {0x22, 0x11, 0x22, 0x11}}};
    for (const Case& c : cases) {
        platform::OutWord(0x3C4, uint16_t(c.mapMask << 8 | 0x02));
        platform::PokeByte(0xA000, 1000, c.value);
        for (int plane = 0; plane < 4; ++plane) {
            EXPECT_EQ(vga.PlaneByte(plane, 1000), c.expected[plane]) << "map mask " << int(c.mapMask);
            // An unchained read returns one plane, chosen here and independent of the map mask, so
            // each plane has to be selected before its byte is read.
            platform::OutWord(0x3CE, uint16_t(plane << 8 | 0x04));  // read map select
            EXPECT_EQ(platform::PeekByte(0xA000, 1000), c.expected[plane]);
        }
    }
}

// Runs the same writes twice on separate machines, first through the block calls and then byte by
// byte, and compares the whole of plane memory. A shortcut in the block path must therefore honour
// chaining and the map mask.
TEST(VgaMemory, BlockWritesEqualByteWrites) {
    struct Case {
        const char* name;
        uint16_t memoryMode, mapMask;
    };
    // The low byte of each word is the sequencer index, 04h for memory mode and 02h for map mask;
    // the high byte is the value.
    const Case cases[] = {{"chain-4, all planes", 0x0E04, 0x0F02},
                          {"chain-4, planes 0 and 2", 0x0E04, 0x0502},
                          {"unchained, planes 1 and 3", 0x0604, 0x0A02}};
    std::vector<uint8_t> data(5000);
    // Since 7 is odd, the pattern runs through 256 different values before repeating, so data
    // shifted by a few bytes or put in the wrong plane shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    for (const Case& c : cases) {
        std::vector<uint8_t> planes[2];
        for (int pass = 0; pass < 2; ++pass) {
            Machine machine;
            platform::BiosSetVideoMode(0x13);
            platform::OutWord(0x3C4, c.memoryMode);
            platform::OutWord(0x3C4, c.mapMask);
            if (pass == 0) {
                platform::WriteBytes(0xA000, 3000, data.data(), uint32_t(data.size()));
                platform::FillBytes(0xA000, 100, 0x5A, 700);
            } else {
                for (size_t i = 0; i < data.size(); ++i) platform::PokeByte(0xA000, uint16_t(3000 + i), data[i]);
                for (int i = 0; i < 700; ++i) platform::PokeByte(0xA000, uint16_t(100 + i), 0x5A);
            }
            for (int plane = 0; plane < 4; ++plane) {
                // The counter is wider than 16 bits because a uint16_t could never reach 10000h
                // and the loop would not end.
                for (uint32_t offset = 0; offset < 0x10000; ++offset) {
                    planes[pass].push_back(machine.vga().PlaneByte(plane, uint16_t(offset)));
                }
            }
            std::vector<uint8_t> back(data.size());
            platform::ReadBytes(0xA000, 3000, back.data(), uint32_t(back.size()));
            // Reading back gives the data just in this case: a masked plane drops its share of the
            // bytes, and an unchained read sees a single plane.
            if (c.memoryMode == 0x0E04 && c.mapMask == 0x0F02) {
                EXPECT_EQ(back, data) << c.name;
            }
        }
        EXPECT_TRUE(planes[0] == planes[1]) << c.name;
    }
}

TEST(VgaMemory, PlanarPixelsLandWhereTheScreenShowsThem) {
    Machine machine;
    vga_test::PlanarMode();
    struct Case {
        uint16_t x, y;
        int plane;
        uint16_t offset;
    };
    // Plane is x & 3 and offset is y * 90 + x / 4. For (359, 479) that is plane 3 and 43110 + 89 =
    // 43199, the last byte shown.
    const Case cases[] = {{0, 0, 0, 0}, {359, 479, 3, 43199}, {5, 1, 1, 91}};
    for (const Case& c : cases) vga_test::PutPixelPlanar(c.x, c.y, uint8_t(10 + c.plane));
    DisplayFrame snapshot;
    machine.vga().Scan(snapshot);
    ASSERT_EQ(snapshot.width, 360);
    ASSERT_EQ(snapshot.height, 480);
    for (const Case& c : cases) {
        EXPECT_EQ(machine.vga().PlaneByte(c.plane, c.offset), 10 + c.plane);
        EXPECT_EQ(snapshot.pixels[size_t(c.y) * 360 + c.x], 10 + c.plane) << c.x << "," << c.y;
    }
    // Pixel 1 shares offset 0 with pixel 0 but lies in plane 1, so it stays 0 if the pixel write
    // touched its own plane alone.
    EXPECT_EQ(snapshot.pixels[1], 0);
}

TEST(VgaMemory, PlanarModeClearsEveryPlane) {
    Machine machine;
    platform::BiosSetVideoMode(0x13);
    // Still in chain-4, so this dirties all four planes, at the offsets divisible by four.
    platform::FillBytes(0xA000, 0, 0xEE, 65536);
    vga_test::PlanarMode();
    for (int plane = 0; plane < 4; ++plane) {
        // A step of 97 leaves remainder 1 when divided by four, so every fourth probe falls on a
        // dirtied offset. The range is the visible 480 * 90 = 43200 bytes.
        for (uint32_t offset = 0; offset < 43200; offset += 97) {
            ASSERT_EQ(machine.vga().PlaneByte(plane, uint16_t(offset)), 0) << plane << ":" << offset;
        }
    }
}

TEST(VgaMemory, Mode13ScanOutIsTheFrameBuffer) {
    Machine machine;
    platform::BiosSetVideoMode(0x13);
    std::vector<uint8_t> frame(64000);
    // 251 does not divide the 320-byte row, so each row starts 69 values further on and a scan-out
    // with a wrong pitch would not match.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i % 251);
    platform::WriteBytes(0xA000, 0, frame.data(), 64000);
    DisplayFrame snapshot;
    machine.vga().Scan(snapshot);
    EXPECT_EQ(snapshot.kind, DisplayFrame::Kind::Graphics);
    EXPECT_EQ(snapshot.pixels, frame);
}

TEST(VgaMemory, Mode256ShowsTheWholeSegment) {
    Machine machine;
    vga_test::Mode256();
    platform::PokeByte(0xA000, 0xFFFF, 9);  // pixel (255, 255)
    platform::PokeByte(0xA000, 0x0100, 8);  // pixel (0, 1)
    DisplayFrame snapshot;
    machine.vga().Scan(snapshot);
    ASSERT_EQ(snapshot.pixels.size(), 65536u);
    EXPECT_EQ(snapshot.pixels[65535], 9);
    EXPECT_EQ(snapshot.pixels[256], 8);
}

TEST(VgaRetrace, BitFollowsTheClock) {
    Machine machine;
    pc::Vga& vga = machine.vga();
    platform::BiosSetVideoMode(0x13);
    const uint64_t start = vga.NextRetraceStart(machine.Now());
    // Asked at the start of a retrace, the next change is its end.
    const uint64_t end = vga.NextRetraceChange(start);
    // Two scan lines of 800 dots at 25.175 MHz.
    EXPECT_NEAR(double(end - start), 2 * 800 * 1e9 / 25.175e6, 2.0);
    struct Case {
        int64_t at;
        bool inRetrace;
    };
    // The retrace is a half-open interval: the start belongs to it and the end does not. Offsets
    // are signed so that -1 can name the last moment before it.
    const Case cases[] = {{-1, false}, {0, true}, {30 * int64_t(Microsecond), true},
                          {int64_t(end - start) - 1, true}, {int64_t(end - start), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(vga.InVerticalRetrace(uint64_t(int64_t(start) + c.at)), c.inRetrace) << c.at;
    }
    // The port shows the bit at the moment of the read, after its bus cost.
    machine.IdleUntil(start - Microsecond);
    // The clock stood a microsecond before the retrace, yet the bit is set, because the read
    // itself moves time forward before sampling. The check at the end works the same way.
    EXPECT_EQ(platform::InByte(0x3DA) & 0x08, 0x08);
    machine.IdleUntil(end - Microsecond);
    EXPECT_EQ(platform::InByte(0x3DA) & 0x08, 0x00);
}

// Waits for a retrace to begin, not merely to be in progress. The loops end because each port read
// advances the machine's clock.
uint64_t WaitRetrace() {
    while (platform::InByte(0x3DA) & 0x08) {
    }
    // Without the first loop, a call made during a retrace would fall straight through here and
    // return in the middle of it.
    while (!(platform::InByte(0x3DA) & 0x08)) {
    }
    return pc::Machine::Current().Now();
}

TEST(VgaRetrace, WaitEndsAtTheStartOfARetraceInEveryProfile) {
    for (pc::CostProfile profile : {pc::CostProfile::Isa, pc::CostProfile::Unlimited}) {
        Machine machine(Profile(profile));
        platform::BiosSetVideoMode(0x13);
        const uint64_t expected = machine.vga().NextRetraceStart(machine.Now());
        const uint64_t first = WaitRetrace();
        EXPECT_GE(first, expected);
        // The polling notices the start one read late at most, so the result may lie slightly
        // after the exact time but never before it.
        EXPECT_LT(first, expected + 2 * Microsecond);
        // Started inside a retrace, the wait lets it finish and takes the next one.
        const uint64_t second = WaitRetrace();
        // One frame is about 14,268,000 ns; the 2000 ns allowance covers the polling delay at both
        // ends.
        EXPECT_NEAR(double(second - first), 1e9 / 70.086, 2000.0);
    }
}

TEST(VgaSnapshots, OnePerRetraceAndNoFloodAfterAJump) {
    Machine machine(Profile(pc::CostProfile::Unlimited));
    platform::BiosSetVideoMode(0x13);
    std::vector<uint64_t> times;
    // The sink is called while the clock advances, so the list fills during IdleUntil and Charge
    // without any Scan.
    machine.vga().SetFrameSink([&](const DisplayFrame& s) { times.push_back(s.time); });
    machine.IdleUntil(machine.Now() + 1'000'000'000);
    EXPECT_NEAR(double(times.size()), 70.0, 1.0);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(double(times[i] - times[i - 1]), 14'268'000, 2000);
    // An hour passes in one step: a few frames are reported, then the display moves on.
    times.clear();
    const uint64_t before = machine.Now();
    // An hour holds about 252,000 retraces, and reporting them all from one call would flood the
    // sink. The ull suffix keeps the product, 3.6e12, in 64 bits.
    machine.Charge(3600ull * 1'000'000'000);
    EXPECT_LE(times.size(), 4u);
    // After the jump the next event must lie ahead of the clock and within about one frame, so no
    // backlog of old retraces is left to work through.
    EXPECT_GT(machine.vga().NextEventTime(), machine.Now());
    EXPECT_LT(machine.vga().NextEventTime(), machine.Now() + 15'000'000);
    EXPECT_GT(machine.Now(), before);
}

TEST(VgaSnapshots, TextModeHoldsTheCellsAndDrawsTheFont) {
    Machine machine;
    // A cell is a word with the character in the low byte and the attribute in the high one,
    // background nibble first: 1Eh is colour 14 on colour 1. Offsets count bytes, so the second
    // cell is at 2.
    platform::PokeWord(0xB800, 0, 0x1E41);             // 'A', yellow on blue
    platform::PokeWord(0xB800, 2, 0x4FC4);             // a horizontal line, white on red
    platform::PokeWord(0xB800, (24 * 80 + 79) * 2, 0x07DB);  // a full block, last cell
    // The cursor sits on cell (0, 0) and would paint its lines across the full width in the
    // foreground colour, breaking the ninth-column check on the letter.
    platform::BiosSetCursorShape(0x20, 0);
    EXPECT_EQ(platform::PeekWord(0xB800, 0), 0x1E41);
    DisplayFrame s;
    machine.vga().Scan(s);
    ASSERT_EQ(s.kind, DisplayFrame::Kind::Text);
    ASSERT_EQ(s.width, 720);
    ASSERT_EQ(s.height, 400);
    EXPECT_EQ(s.cells[0], 0x1E41);
    EXPECT_EQ(s.cells[24 * 80 + 79], 0x07DB);
    EXPECT_EQ(s.cells[5], 0x0720);
    auto pixel = [&](int x, int y) { return s.pixels[size_t(y) * 720 + x]; };
    // Colour 14 goes through attribute palette entry 3Eh, colour 1 through 01h.
    const uint8_t yellow = 0x3E, blue = 0x01, white = 0x3F;
    int lit = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_TRUE(pixel(x, y) == yellow || pixel(x, y) == blue);
            lit += pixel(x, y) == yellow;
        }
        EXPECT_EQ(pixel(8, y), blue);  // the ninth column of a letter is background
    }
    EXPECT_GT(lit, 15);
    // Line-drawing characters carry on through the ninth column.
    bool lineContinues = false;
    // The second cell starts at x = 9, so its eighth and ninth columns are 16 and 17. The VGA
    // repeats the eighth column for characters C0h to DFh, which include C4h.
    for (int y = 0; y < 16; ++y) lineContinues |= pixel(9 + 7, y) == white && pixel(9 + 8, y) == white;
    EXPECT_TRUE(lineContinues);
    // Lines without the stroke must agree too, so the ninth column is a copy and not simply
    // filled.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(pixel(9 + 8, y) == white, pixel(9 + 7, y) == white);
    // The last pixel is the ninth column of the last cell, 79 * 9 + 8 = 719; the block DBh is also
    // in the repeating range.
    EXPECT_EQ(pixel(719, 399), 0x07);
    // Entry 3Eh of the text palette is yellow.
    EXPECT_EQ(s.dac[yellow * 3], 63);
    EXPECT_EQ(s.dac[yellow * 3 + 1], 63);
    EXPECT_EQ(s.dac[yellow * 3 + 2], 21);
}

TEST(VgaSnapshots, TextCursorShowsUnlessHidden) {
    Machine machine;
    auto cursorLit = [&] {
        DisplayFrame s;
        machine.vga().Scan(s);
        // A blank cell is all background, so colour 07h at this pixel can come from the cursor
        // alone.
        return s.pixels[size_t(14) * 720 + 0] == 0x07;  // line 14 of cell (0, 0), a blank cell
    };
    EXPECT_TRUE(cursorLit());  // lines 13 and 14 after the mode set
    // Bit 5 of the start line (20h) switches the cursor off.
    platform::BiosSetCursorShape(0x20, 0x00);
    EXPECT_FALSE(cursorLit());
}

}  // namespace
