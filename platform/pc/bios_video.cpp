// Int 10h video services: the mode set for text mode 3 and mode 13h with the
// standard VGA register values, screen clear, font and default palette; the
// cursor shape and position.
#include "platform/pc/bios_video.h"

#include "platform/bios.h"
#include "platform/pc/console_font.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

namespace BdaOffset {
constexpr uint16_t Mode = 0x49, Columns = 0x4A, PageSize = 0x4C, PageStart = 0x4E,
                   CursorPositions = 0x50, CursorEnd = 0x60, CursorStart = 0x61, ActivePage = 0x62,
                   CrtcPort = 0x63, RowsLessOne = 0x84, CharacterHeight = 0x85, VideoControl = 0x87;
}

constexpr uint8_t TextMode = 0x03, GraphicsMode = 0x13;
constexpr uint32_t TextClearBytes = 0x8000;  // the 16 K words of the text pages

const VgaRegisters Mode3 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    // Mode control 04h: line graphics on, blink off, so that all 16 colours
    // are backgrounds too.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
     0x3F, 0x04, 0x00, 0x0F, 0x08, 0x00},
};

const VgaRegisters Mode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
     0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// Register accesses of a mode set: the miscellaneous output, index and data
// of the other register files, the DAC index and its 768 values.
constexpr uint64_t ModeSetPortAccesses = 1 + 2 * (5 + 25 + 9 + 21) + 1 + 768;

uint8_t* Bda(Machine& machine) {
    return machine.Ram() + platform::LinearAddress(platform::BiosDataSegment, 0);
}

void SetBdaWord(Machine& machine, uint16_t offset, uint16_t value) {
    Bda(machine)[offset] = uint8_t(value);
    Bda(machine)[offset + 1] = uint8_t(value >> 8);
}

void LoadFont(Vga& vga) {
    for (int character = 0; character < 256; ++character) {
        for (int line = 0; line < 32; ++line) {
            const uint8_t bits = line < 16 ? ConsoleFont8x16[character][line] : 0;
            vga.SetPlaneByte(2, uint16_t(character * 32 + line), bits);
        }
    }
}

// Programs the adapter and the BIOS data area for `mode`; returns the bytes
// of video memory the BIOS wrote.
uint32_t SetMode(Machine& machine, uint8_t mode, bool clear) {
    Vga& vga = machine.vga();
    const bool text = mode == TextMode;
    vga.LoadRegisters(StandardModeRegisters(mode));
    uint32_t written = 0;
    if (clear) {
        vga.ClearMemory();
        if (text) {
            for (uint32_t offset = 0; offset < TextClearBytes; ++offset) {
                vga.SetPlaneByte(0, uint16_t(offset), ' ');
                vga.SetPlaneByte(1, uint16_t(offset), 0x07);
            }
        }
        written = text ? TextClearBytes : Vga::PlaneBytes;
    }
    if (text) {
        LoadFont(vga);
        written += 256 * 16;
    }
    const std::array<uint8_t, 768> palette = DefaultPalette(mode);
    for (int i = 0; i < 256; ++i) {
        vga.SetDacEntry(uint8_t(i), palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    }
    vga.SetPelMask(0xFF);

    uint8_t* bda = Bda(machine);
    bda[BdaOffset::Mode] = mode;
    SetBdaWord(machine, BdaOffset::Columns, text ? 80 : 40);
    SetBdaWord(machine, BdaOffset::PageSize, text ? 0x1000 : 0xFA00);
    SetBdaWord(machine, BdaOffset::PageStart, 0);
    for (int page = 0; page < 8; ++page) SetBdaWord(machine, uint16_t(BdaOffset::CursorPositions + 2 * page), 0);
    bda[BdaOffset::CursorEnd] = 0x07;
    bda[BdaOffset::CursorStart] = 0x06;
    bda[BdaOffset::ActivePage] = 0;
    SetBdaWord(machine, BdaOffset::CrtcPort, 0x3D4);
    bda[BdaOffset::RowsLessOne] = 24;
    bda[BdaOffset::CharacterHeight] = text ? 16 : 8;
    bda[BdaOffset::VideoControl] = uint8_t((bda[BdaOffset::VideoControl] & 0x7F) | (clear ? 0 : 0x80));
    return written;
}

}  // namespace

const VgaRegisters& StandardModeRegisters(uint8_t mode) { return mode == GraphicsMode ? Mode13 : Mode3; }

std::array<uint8_t, 768> DefaultPalette(uint8_t mode) {
    std::array<uint8_t, 768> p{};
    auto set = [&p](int index, int r, int g, int b) {
        p[index * 3] = uint8_t(r);
        p[index * 3 + 1] = uint8_t(g);
        p[index * 3 + 2] = uint8_t(b);
    };
    if (mode != GraphicsMode) {
        // The 64 colours rgbRGB: the low three bits at 2/3 and the high three at 1/3 intensity.
        for (int i = 0; i < 64; ++i) {
            set(i, 42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1), 42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1),
                42 * (i & 1) + 21 * ((i >> 3) & 1));
        }
        return p;
    }
    static constexpr uint8_t Cga[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t Greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) set(i, Cga[i][0], Cga[i][1], Cga[i][2]);
    for (int i = 0; i < 16; ++i) set(16 + i, Greys[i], Greys[i], Greys[i]);
    // Nine rings of 24 hues: three intensities, each at three saturations. A
    // ring is given by its low and high level and the three steps between.
    struct Ring {
        uint8_t low, step1, step2, step3, high;
    };
    static constexpr Ring Rings[9] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int index = 32;
    for (const Ring& ring : Rings) {
        const uint8_t up[5] = {ring.low, ring.step1, ring.step2, ring.step3, ring.high};
        // Blue to magenta, magenta to red, red to yellow, yellow to green,
        // green to cyan, cyan to blue: one channel moves, four steps each.
        for (int s = 0; s < 4; ++s) set(index++, up[s], ring.low, ring.high);
        for (int s = 0; s < 4; ++s) set(index++, ring.high, ring.low, up[4 - s]);
        for (int s = 0; s < 4; ++s) set(index++, ring.high, up[s], ring.low);
        for (int s = 0; s < 4; ++s) set(index++, up[4 - s], ring.high, ring.low);
        for (int s = 0; s < 4; ++s) set(index++, ring.low, ring.high, up[s]);
        for (int s = 0; s < 4; ++s) set(index++, ring.low, up[4 - s], ring.high);
    }
    return p;  // entries 248 to 255 stay black
}

void InstallBiosVideo(Machine& machine) { SetMode(machine, TextMode, true); }

void SetTextCursor(Machine& machine, int column, int row) {
    uint8_t* bda = Bda(machine);
    bda[BdaOffset::CursorPositions] = uint8_t(column);
    bda[BdaOffset::CursorPositions + 1] = uint8_t(row);
    const uint16_t address = uint16_t(row * bda[BdaOffset::Columns] + column);
    machine.Out(0x3D4, 0x0E);
    machine.Out(0x3D5, uint8_t(address >> 8));
    machine.Out(0x3D4, 0x0F);
    machine.Out(0x3D5, uint8_t(address));
}

}  // namespace pc

namespace platform {

void BiosSetVideoMode(uint8_t mode) {
    const uint8_t number = mode & 0x7F;
    if (number != pc::TextMode && number != pc::GraphicsMode) return;  // not a mode of this adapter
    pc::Machine& machine = pc::Machine::Current();
    const uint32_t written = pc::SetMode(machine, number, !(mode & 0x80));
    machine.Charge(pc::ModeSetPortAccesses * machine.costs().portAccess +
                   uint64_t(written) * machine.costs().videoByteWrite);
}

uint8_t BiosVideoMode() {
    return pc::Machine::Current().Ram()[LinearAddress(BiosDataSegment, pc::BdaOffset::Mode)] & 0x7F;
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
    pc::Machine& machine = pc::Machine::Current();
    uint8_t* bda = pc::Bda(machine);
    bda[pc::BdaOffset::CursorEnd] = endLine;
    bda[pc::BdaOffset::CursorStart] = startLine;
    machine.Out(0x3D4, 0x0A);
    machine.Out(0x3D5, startLine & 0x3F);
    machine.Out(0x3D4, 0x0B);
    machine.Out(0x3D5, endLine & 0x1F);
}

}  // namespace platform
