// The BIOS video mode set and the text console.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/pc/bios_video.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/pc/vga.h"

namespace {

using pc::Machine;

// Cells are words, 80 to a row, and column and row count from zero here while GotoXY counts from
// one: GotoXY(10, 5) lands on Cell(9, 4), at offset (4 * 80 + 9) * 2 = 658. The low byte is the
// character and the high byte the attribute.
uint16_t Cell(int column, int row) { return platform::PeekWord(0xB800, uint16_t((row * 80 + column) * 2)); }

// Selects the register before each read, so the calls can come in either order within one
// expression. The index stays selected at 3D4h afterwards.
uint8_t Crtc(uint8_t index) {
    platform::OutByte(0x3D4, index);
    return platform::InByte(0x3D5);
}

TEST(BiosVideo, ModeSetClearsTheScreenAndLoadsTheDefaultPalette) {
    Machine machine;
    platform::BiosSetVideoMode(0x13);
    EXPECT_EQ(platform::BiosVideoMode(), 0x13);
    // Dirties the video memory, and the next line one palette entry, so that the second mode set
    // has something to undo; entry 1 must come back as {0, 0, 42}.
    platform::FillBytes(0xA000, 0, 0x77, 65536);
    machine.vga().SetDacEntry(1, 5, 5, 5);
    platform::BiosSetVideoMode(0x13);
    // The odd step makes the samples fall on all four planes, as the low two address bits pick the
    // plane in this mode.
    for (uint32_t offset = 0; offset < 65536; offset += 311) {
        ASSERT_EQ(platform::PeekByte(0xA000, uint16_t(offset)), 0) << offset;
    }
    struct Entry {
        int index;
        uint8_t rgb[3];
    };
    // Colours of the standard 256-colour palette.
    const Entry entries[] = {{0, {0, 0, 0}},    {1, {0, 0, 42}},    {6, {42, 21, 0}},  {15, {63, 63, 63}},
                             {16, {0, 0, 0}},   {31, {63, 63, 63}}, {32, {0, 0, 63}},  {40, {63, 0, 0}},
                             {56, {31, 31, 63}}, {104, {0, 0, 28}}, {176, {0, 0, 16}}, {247, {11, 12, 16}},
                             {248, {0, 0, 0}}};
    // The DAC is a flat array, three bytes to an entry: the green of entry 6 is at 6 * 3 + 1 = 19.
    for (const Entry& e : entries) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(machine.vga().dac()[e.index * 3 + k], e.rgb[k]) << e.index;
    }
    // Back in text mode: blank light-grey cells and the 64 text colours.
    platform::BiosSetVideoMode(3);
    EXPECT_EQ(platform::BiosVideoMode(), 3);
    EXPECT_EQ(Cell(0, 0), 0x0720);
    EXPECT_EQ(Cell(79, 24), 0x0720);
    const uint8_t* dac = machine.vga().dac().data();
    EXPECT_EQ(dac[0x14 * 3], 42);  // brown
    EXPECT_EQ(dac[0x14 * 3 + 1], 21);
    EXPECT_EQ(dac[0x38 * 3], 21);  // dark grey
}

TEST(BiosVideo, HighBitKeepsVideoMemory) {
    Machine machine;
    platform::BiosSetVideoMode(0x13);
    platform::PokeByte(0xA000, 10, 0x55);
    // 93h is mode 13h with bit 7 set. The bit asks for memory to be kept and is not part of the
    // mode reported back.
    platform::BiosSetVideoMode(0x93);
    EXPECT_EQ(platform::BiosVideoMode(), 0x13);
    EXPECT_EQ(platform::PeekByte(0xA000, 10), 0x55);
}

TEST(BiosVideo, UnknownModeChangesNothing) {
    Machine machine;
    platform::PokeWord(0xB800, 0, 0x1F41);
    // The marked cell would be blanked if the refused mode still cleared the screen.
    platform::BiosSetVideoMode(0x12);
    EXPECT_EQ(platform::BiosVideoMode(), 3);
    EXPECT_EQ(Cell(0, 0), 0x1F41);
}

TEST(BiosVideo, CursorShape) {
    Machine machine;
    EXPECT_EQ(Crtc(0x0A), 0x0D);
    // Hiding sets bit 5 of the cursor start register. The whole-byte comparison after the new
    // shape shows that the bit is gone again.
    platform::HideCursor();
    EXPECT_EQ(Crtc(0x0A) & 0x20, 0x20);
    platform::BiosSetCursorShape(0x0C, 0x0F);
    EXPECT_EQ(Crtc(0x0A), 0x0C);
    EXPECT_EQ(Crtc(0x0B), 0x0F);
}

TEST(TextConsole, WritesColouredTextWhereTheCursorIs) {
    Machine machine;
    platform::ClearTextScreen();
    platform::GotoXY(10, 5);
    platform::TextColor(platform::TextColour::Yellow);
    platform::TextBackground(platform::TextColour::Blue);
    platform::WriteText("Hi");
    // Background in the high nibble, foreground in the low: blue 1 and yellow 14 give 1Eh, and 48h
    // is 'H'.
    EXPECT_EQ(Cell(9, 4), 0x1E48);
    EXPECT_EQ(Cell(10, 4), 0x1E69);
    // The cell past the text keeps the attribute of the clear, which ran before the colours were
    // chosen.
    EXPECT_EQ(Cell(11, 4), 0x0720);
    // The cursor stands after the text, in the BIOS data area and the CRTC.
    EXPECT_EQ(platform::PeekByte(0x40, 0x50), 11);
    EXPECT_EQ(platform::PeekByte(0x40, 0x51), 4);
    // The CRTC holds the position as a cell number, high byte in 0Eh: 4 * 80 + 11 = 331, or 014Bh.
    EXPECT_EQ(Crtc(0x0E) << 8 | Crtc(0x0F), 4 * 80 + 11);
    // Bright backgrounds, as blink is off.
    platform::TextBackground(platform::TextColour::LightRed);
    platform::TextColor(platform::TextColour::Black);
    platform::WriteText("!");
    // Light red is 12, so the background takes all four high bits.
    EXPECT_EQ(Cell(11, 4), 0xC021);
    // Out-of-range positions are ignored.
    platform::GotoXY(81, 1);
    platform::GotoXY(1, 26);
    platform::GotoXY(0, 3);
    // Writing "!" moved the column from 11 to 12, and none of the three refused positions changed
    // it.
    EXPECT_EQ(platform::PeekByte(0x40, 0x50), 12);
}

TEST(TextConsole, ClearsInTheCurrentColoursAndScrollsAtTheBottom) {
    Machine machine;
    platform::TextBackground(platform::TextColour::Cyan);
    platform::ClearTextScreen();
    EXPECT_EQ(Cell(0, 0), 0x3720);
    EXPECT_EQ(Cell(79, 24), 0x3720);
    platform::GotoXY(1, 24);
    platform::WriteLine("first");
    // GotoXY(1, 24) is row 23 counted from zero, so the two lines start in rows 23 and 24 and end
    // in 22 and 23 after the scroll. The new bottom row is filled with the current attribute, 37h.
    platform::WriteLine("second");  // row 25, then the screen moves up a line
    EXPECT_EQ(Cell(0, 22) & 0xFF, 'f');
    EXPECT_EQ(Cell(0, 23) & 0xFF, 's');
    EXPECT_EQ(Cell(0, 24), 0x3720);
    EXPECT_EQ(platform::PeekByte(0x40, 0x51), 24);
    const std::string text = pc::TextScreenAsText(machine);
    // The match needs a line break straight after each word, so the blanks padding a row must not
    // appear in the text.
    EXPECT_NE(text.find("first\nsecond\n"), std::string::npos);
}

TEST(TextConsole, WrapsAtTheEndOfARow) {
    Machine machine;
    platform::GotoXY(79, 1);
    platform::WriteText("abc");
    EXPECT_EQ(Cell(78, 0) & 0xFF, 'a');
    EXPECT_EQ(Cell(79, 0) & 0xFF, 'b');
    EXPECT_EQ(Cell(0, 1) & 0xFF, 'c');
}

TEST(TextConsole, RestoresTheStartupModeWithNormalColours) {
    Machine machine;
    // Must come before the switch to 13h, or the graphics mode would be the one recorded.
    platform::RecordStartupVideoMode();
    platform::TextColor(platform::TextColour::White);
    platform::BiosSetVideoMode(0x13);
    platform::RestoreStartupVideoMode();
    EXPECT_EQ(platform::BiosVideoMode(), 3);
    platform::WriteText("x");
    // Attribute 07h, not 0Fh: the restore also drops the white chosen earlier.
    EXPECT_EQ(Cell(0, 0), 0x0778);
}

TEST(TextConsole, StateBelongsToItsMachine) {
    {
        // The inner block ends this machine before the next is made. The second one starts with
        // grey text and its cursor at the top left.
        Machine machine;
        platform::TextColor(platform::TextColour::Red);
        platform::WriteText("a");
        EXPECT_EQ(Cell(0, 0), 0x0461);
    }
    Machine machine;
    platform::WriteText("a");
    EXPECT_EQ(Cell(0, 0), 0x0761);
}

TEST(TextConsole, ReadKeyWaitsForAKey) {
    pc::MachineConfig config;
    config.profile = pc::CostProfile::Unlimited;
    Machine machine(config);
    // A key arrives half a second later, through a device on the clock.
    struct LateKey : pc::TimedDevice {
        Machine& machine;
        uint64_t at;
        explicit LateKey(Machine& m) : machine(m), at(m.Now() + 500'000'000) {}
        uint64_t NextEventTime() const override { return at; }
        void OnEvent(uint64_t) override {
            machine.keyboard().Press(pc::Keys::Right);
            machine.keyboard().Release(pc::Keys::Right);
            // Makes the event happen once; a time left in the past would still be due.
            at = pc::Never;
        }
    } late(machine);
    machine.AddTimedDevice(&late);
    // A key without a character is read in two calls, first 0 and then its scan code.
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), 0x4D);
    EXPECT_GE(machine.Now(), 500'000'000u);
    // The machine was given a pointer to a local object that is destroyed before it, so the device
    // is taken off first.
    machine.RemoveTimedDevice(&late);
}

}  // namespace
