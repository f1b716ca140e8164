#include "screen/planar_mode.h"

#include <array>

#include "platform/memory.h"
#include "platform/ports.h"
#include "screen/crtc_protect.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t SequencerPort = 0x3C4;
constexpr uint16_t MiscOutputPort = 0x3C2;

// One 16-bit write to an index port sets a register: index low, value high.
constexpr uint16_t Setting(uint8_t index, uint8_t value) { return uint16_t(value << 8 | index); }

constexpr uint16_t UnchainedMemory = Setting(0x04, 0x06);  // chain-4 and odd/even off
constexpr uint16_t AllPlanes = Setting(0x02, 0x0F);
constexpr uint16_t SynchronousReset = Setting(0x00, 0x01);
constexpr uint16_t SequencerRunning = Setting(0x00, 0x03);
constexpr uint8_t DotClock28MHz = 0xE7;
constexpr uint8_t MapMask = 0x02;

// 90 character clocks of 4 pixels by 480 single scan lines.
constexpr std::array<uint16_t, 17> PlanarCrtcTable = {
    Setting(0x00, 0x6B),  // horizontal total
    Setting(0x01, 0x59),  // horizontal display end
    Setting(0x02, 0x5A),  // start horizontal blanking
    Setting(0x03, 0x8E),  // end horizontal blanking
    Setting(0x04, 0x5E),  // start horizontal retrace
    Setting(0x05, 0x8A),  // end horizontal retrace
    Setting(0x06, 0x0D),  // vertical total
    Setting(0x07, 0x3E),  // overflow
    Setting(0x09, 0x40),  // maximum scan line
    Setting(0x10, 0xEA),  // vertical retrace start
    Setting(0x11, 0xAC),  // vertical retrace end (protects 00h..07h again)
    Setting(0x12, 0xDF),  // vertical display end
    Setting(0x13, 0x2D),  // offset
    Setting(0x14, 0x00),  // underline location
    Setting(0x15, 0xE7),  // start vertical blanking
    Setting(0x16, 0x06),  // end vertical blanking
    Setting(0x17, 0xE3),  // mode control
};

}  // namespace

void PlanarMode() {
    SetVideoMode(0x13);
    platform::OutWord(SequencerPort, UnchainedMemory);
    platform::OutWord(SequencerPort, AllPlanes);
    platform::FillBytes(VisibleScreen, 0, 0, PlanarPlaneBytes);
    platform::OutWord(SequencerPort, SynchronousReset);
    platform::OutByte(MiscOutputPort, DotClock28MHz);
    platform::OutWord(SequencerPort, SequencerRunning);
    crtc::SetProtect(false);
    for (const uint16_t setting : PlanarCrtcTable) platform::OutWord(crtc::IndexPort, setting);
}

void PutPixelPlanar(uint16_t x, uint16_t y, uint8_t colour, ScreenBuffer buffer) {
    platform::OutWord(SequencerPort, uint16_t((0x100u << (x & 3)) + MapMask));
    platform::PokeByte(buffer, uint16_t(y * PlanarRowBytes + (x >> 2)), colour);
}
