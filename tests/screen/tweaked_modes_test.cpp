// The two tweaked modes on the machine's VGA: what their register writes make
// of the display, and where their pixels land in memory and on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "screen/mode256.h"
#include "screen/planar_mode.h"
#include "screen/screen.h"

namespace {

// Scans the adapter's present state straight into a frame, so a test can check the picture without
// installing a frame sink or running the clock on to a retrace.
pc::DisplayFrame Displayed(pc::Machine& machine) {
    pc::DisplayFrame snapshot;
    machine.vga().Scan(snapshot);
    return snapshot;
}

// Takes the whole block through the program's own memory access, whether `buffer` is an allocated
// one or VisibleScreen, so that a stray write anywhere in it can be seen.
std::vector<uint8_t> BlockOf(ScreenBuffer buffer) {
    std::vector<uint8_t> bytes(BufferBytes);
    platform::ReadBytes(buffer, 0, bytes.data(), BufferBytes);
    return bytes;
}

TEST(TweakedModes, DisplayFollowsFromEachModesOwnWrites) {
    struct Case {
        const char* name;
        void (*setMode)();
        int width, height;
        uint32_t rowPitch;
        double refreshHz;
    };
    // The row pitch counts bytes per plane in the planar mode: four neighbouring pixels share one
    // offset, one in each plane, so 360 / 4 = 90. In Mode256 each pixel has an offset to itself,
    // hence 256.
    const Case cases[] = {
        {"Mode256", Mode256, 256, 256, 256, 57.3},
        {"PlanarMode", PlanarMode, 360, 480, 90, 59.98},
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps one mode's registers from reaching the next.
        pc::Machine machine;
        SetVideoMode(0x13);
        c.setMode();
        const pc::DisplayGeometry geometry = machine.vga().Geometry();
        EXPECT_FALSE(geometry.text) << c.name;
        EXPECT_TRUE(geometry.colour256) << c.name;
        EXPECT_EQ(geometry.width, c.width) << c.name;
        EXPECT_EQ(geometry.height, c.height) << c.name;
        EXPECT_EQ(geometry.rowPitch, c.rowPitch) << c.name;
        EXPECT_NEAR(geometry.refreshHz, c.refreshHz, 0.05) << c.name;
        // The retraces on the clock come at that rate too.
        const uint64_t first = machine.vga().NextRetraceStart(machine.Now());
        // The search starts from the first retrace and must find a strictly later one, so the
        // difference is one whole frame in nanoseconds: at 57.3 Hz, about 17,452,000.
        const uint64_t second = machine.vga().NextRetraceStart(first);
        EXPECT_NEAR(1e9 / double(second - first), c.refreshHz, 0.05) << c.name;
        // Both leave the timing registers protected again.
        EXPECT_TRUE(machine.vga().registers().crtc[0x11] & 0x80) << c.name;
        // Mode 13h again afterwards.
        SetVideoMode(0x13);
        EXPECT_EQ(machine.vga().Geometry().width, 320) << c.name;
        EXPECT_EQ(machine.vga().Geometry().height, 200) << c.name;
    }
}

TEST(TweakedModes, Mode256WritesItsWholeTable) {
    pc::Machine machine;
    Mode256();
    const pc::VgaRegisters& r = machine.vga().registers();
    // Pairs of register index and expected value. On a VGA, bit 7 of register 0x11 guards
    // registers 0 to 7 against writes, and 0x11 itself ends with that bit set (0xAC). The order of
    // the writes therefore matters: with the guard still on, the old timing values would remain
    // and fail here.
    const uint8_t crtc[][2] = {{0x00, 0x5F}, {0x01, 0x3F}, {0x02, 0x40}, {0x03, 0x82}, {0x04, 0x4E},
                               {0x05, 0x9A}, {0x06, 0x23}, {0x07, 0xB2}, {0x08, 0x00}, {0x09, 0x61},
                               {0x10, 0x0A}, {0x11, 0xAC}, {0x12, 0xFF}, {0x13, 0x20}, {0x14, 0x40},
                               {0x15, 0x07}, {0x16, 0x17}, {0x17, 0xA3}};
    for (const auto& [index, value] : crtc) EXPECT_EQ(r.crtc[index], value) << "CRTC " << int(index);
    EXPECT_EQ(r.sequencer[1], 0x01);
    EXPECT_EQ(r.sequencer[4], 0x0E);
    EXPECT_EQ(r.graphics[5], 0x40);
    EXPECT_EQ(r.graphics[6], 0x05);
    EXPECT_EQ(r.attribute[0x10], 0x41);
    EXPECT_EQ(r.miscOutput, 0x63);  // mode 13h's, not in the table
}

TEST(TweakedModes, PutPixel256CornersAndWrapStayInTheBlock) {
    struct Case {
        int x, y;  // as the caller computes them; only their low 8 bits count
        uint16_t offset;
    };
    // The offset is the low byte of y times 256 plus the low byte of x. For 300, 511 these are 44
    // and 255, giving 65280 + 44; for -1, -1 both are 255, giving 65535.
    const Case cases[] = {
        {0, 0, 0},           {255, 0, 255},     {0, 255, 65280}, {255, 255, 65535},
        {256, 0, 0},         {256 + 7, 1, 263}, {-1, -1, 65535}, {300, 511, 65280 + 44},
    };
    pc::Machine machine;
    Mode256();
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    for (const ScreenBuffer target : {buffer, VisibleScreen}) {
        for (const Case& c : cases) {
            // Cleared for each case, since the comparison below allows one nonzero byte in the
            // whole block.
            platform::FillBytes(target, 0, 0, BufferBytes);
            PutPixel256(uint8_t(c.x), uint8_t(c.y), 0x5A, target);
            const std::vector<uint8_t> block = BlockOf(target);
            std::vector<uint8_t> expected(BufferBytes, 0);
            expected[c.offset] = 0x5A;
            EXPECT_TRUE(block == expected) << c.x << "," << c.y << " on " << std::hex << target;
            // Only the visible block is scanned out. With 256 pixels to a row and a pitch of 256,
            // a byte's offset is also its pixel's index.
            if (target == VisibleScreen) {
                EXPECT_EQ(Displayed(machine).pixels[c.offset], 0x5A) << c.x << "," << c.y;
            }
        }
    }
}

TEST(TweakedModes, CopiedFrameReachesRowsZeroTo249Only) {
    pc::Machine machine;
    Mode256();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    // Filled to its very end, so zeros in the last six rows show that the copy stopped after 250 *
    // 256 = 64000 bytes, not that the source was blank there.
    platform::FillBytes(frame, 0, 7, BufferBytes);
    CopyScreen(frame, VisibleScreen);
    const pc::DisplayFrame shown = Displayed(machine);
    for (int y = 0; y < 256; ++y) {
        EXPECT_EQ(shown.pixels[size_t(y) * 256 + 128], y < 250 ? 7 : 0) << "row " << y;
    }
}

TEST(TweakedModes, PlanarModeStartsWithEveryPlaneByteZero) {
    pc::Machine machine;
    SetVideoMode(0x13);
    for (int plane = 0; plane < 4; ++plane) {
        // The counter is wider than 16 bits because a uint16_t would wrap to 0 before reaching
        // 65536 and the loop would never end.
        for (uint32_t offset = 0; offset < 65536; ++offset) {
            // Dirties all four planes directly, after mode 13h is set, so the zeros found later
            // must come from PlanarMode.
            machine.vga().SetPlaneByte(plane, uint16_t(offset), 0xEE);
        }
    }
    PlanarMode();
    for (int plane = 0; plane < 4; ++plane) {
        for (uint32_t offset = 0; offset < PlanarPlaneBytes; ++offset) {
            ASSERT_EQ(machine.vga().PlaneByte(plane, uint16_t(offset)), 0) << plane << ":" << offset;
        }
    }
    const pc::DisplayFrame shown = Displayed(machine);
    EXPECT_EQ(shown.pixels, std::vector<uint8_t>(size_t(PlanarWidth) * PlanarHeight, 0));
}

TEST(TweakedModes, PutPixelPlanarPicksThePlaneAndTheByte) {
    struct Case {
        uint16_t x, y;
        int plane;
        uint16_t offset;
    };
    // The plane is x modulo 4 and the offset y * 90 + x / 4. For 359, 479 that is plane 3 and
    // 43110 + 89 = 43199; for 5, 1 it is plane 1 and 90 + 1 = 91.
    const Case cases[] = {{0, 0, 0, 0}, {359, 479, 3, 43199}, {5, 1, 1, 91}, {2, 0, 2, 0}};
    for (const Case& c : cases) {
        pc::Machine machine;
        PlanarMode();
        PutPixelPlanar(c.x, c.y, 0x33, VisibleScreen);
        // The sequencer's map mask still selects just the pixel's plane after the call: plane 3
        // leaves 8.
        EXPECT_EQ(machine.vga().registers().sequencer[2], 1 << c.plane) << c.x << "," << c.y;
        for (int plane = 0; plane < 4; ++plane) {
            for (uint32_t offset = 0; offset < PlanarPlaneBytes; ++offset) {
                const bool target = plane == c.plane && offset == c.offset;
                // Checks every plane at each offset, so a pixel that also lands in a neighbouring
                // plane fails; ASSERT stops at the first wrong byte.
                ASSERT_EQ(machine.vga().PlaneByte(plane, uint16_t(offset)), target ? 0x33 : 0)
                    << c.x << "," << c.y << ": plane " << plane << " offset " << offset;
            }
        }
        // The scan puts the planes back together, so the index counts pixels, not plane bytes: 5,
        // 1 is at 360 + 5 = 365.
        EXPECT_EQ(Displayed(machine).pixels[size_t(c.y) * PlanarWidth + c.x], 0x33) << c.x << "," << c.y;
    }
}

}  // namespace
