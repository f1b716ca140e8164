#include "screen/mode256.h"

#include <array>

#include "platform/memory.h"
#include "platform/ports.h"
#include "screen/crtc_protect.h"
#include "screen/screen.h"

namespace {

struct RegisterSetting {
    uint16_t port;  // the index port; the value goes to port + 1
    uint8_t index;
    uint8_t value;
};

constexpr uint16_t Crtc = 0x3D4, Sequencer = 0x3C4, Graphics = 0x3CE, Attribute = 0x3C0;

// 64 character clocks of 4 pixels by 512 scan lines, each row shown twice, at
// 256 bytes a row; the dot clock stays the one mode 13h selected.
constexpr std::array<RegisterSetting, 23> Mode256Registers = {{
    {Crtc, 0x00, 0x5F},       // horizontal total
    {Crtc, 0x01, 0x3F},       // horizontal display end
    {Crtc, 0x02, 0x40},       // start horizontal blanking
    {Crtc, 0x03, 0x82},       // end horizontal blanking
    {Crtc, 0x04, 0x4E},       // start horizontal retrace
    {Crtc, 0x05, 0x9A},       // end horizontal retrace
    {Crtc, 0x06, 0x23},       // vertical total
    {Crtc, 0x07, 0xB2},       // overflow
    {Crtc, 0x08, 0x00},       // preset row scan
    {Crtc, 0x09, 0x61},       // maximum scan line
    {Crtc, 0x10, 0x0A},       // vertical retrace start
    {Crtc, 0x11, 0xAC},       // vertical retrace end (protects 00h..07h again)
    {Crtc, 0x12, 0xFF},       // vertical display end
    {Crtc, 0x13, 0x20},       // offset
    {Crtc, 0x14, 0x40},       // underline location
    {Crtc, 0x15, 0x07},       // start vertical blanking
    {Crtc, 0x16, 0x17},       // end vertical blanking
    {Crtc, 0x17, 0xA3},       // mode control
    {Sequencer, 0x01, 0x01},  // clocking mode
    {Sequencer, 0x04, 0x0E},  // memory mode
    {Graphics, 0x05, 0x40},   // graphics mode
    {Graphics, 0x06, 0x05},   // miscellaneous
    {Attribute, 0x10, 0x41},  // attribute mode control
}};

// Written with the attribute index: keeps the display on while the index is set.
constexpr uint8_t PaletteAddressSource = 0x20;

}  // namespace

void Mode256() {
    SetVideoMode(0x13);
    crtc::SetProtect(false);
    for (const RegisterSetting& setting : Mode256Registers) {
        const bool attribute = setting.port == Attribute;
        platform::OutByte(setting.port, attribute ? uint8_t(setting.index + PaletteAddressSource)
                                                  : setting.index);
        platform::OutByte(uint16_t(setting.port + 1), setting.value);
    }
    crtc::SetProtect(true);
}

Frame256::Frame256(ScreenBuffer buffer) : buffer_(buffer), plain_(platform::PlainMemory(buffer)) {}

void Frame256::PokeVideo(uint16_t offset, uint8_t colour) const { platform::PokeByte(buffer_, offset, colour); }

void PutPixel256(uint8_t x, uint8_t y, uint8_t colour, ScreenBuffer buffer) {
    Frame256(buffer).PutPixel256(x, y, colour);
}
