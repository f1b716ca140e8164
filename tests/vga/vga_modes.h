// The register tables of the two tweaked modes, written through the ports in
// the order the screen layer writes them.
#pragma once

#include <cstdint>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace vga_test {

// Changes only bit 7 of CRTC register 11h, which guards registers 0 to 7, and keeps the other bits
// by reading them first. Index 11h stays selected.
inline void SetCrtcProtect(bool on) {
    platform::OutByte(0x3D4, 0x11);
    const uint8_t value = platform::InByte(0x3D5);
    platform::OutByte(0x3D5, on ? uint8_t(value | 0x80) : uint8_t(value & 0x7F));
}

inline void Mode256() {
    struct Entry {
        uint16_t port;
        uint8_t index, value;
    };
    // Registers 0 to 7 stand before 11h for a reason: the value ACh has bit 7 set and turns the
    // protection on in mid-table.
    static constexpr Entry table[23] = {
        {0x3D4, 0x00, 0x5F}, {0x3D4, 0x01, 0x3F}, {0x3D4, 0x02, 0x40}, {0x3D4, 0x03, 0x82},
        {0x3D4, 0x04, 0x4E}, {0x3D4, 0x05, 0x9A}, {0x3D4, 0x06, 0x23}, {0x3D4, 0x07, 0xB2},
        {0x3D4, 0x08, 0x00}, {0x3D4, 0x09, 0x61}, {0x3D4, 0x10, 0x0A}, {0x3D4, 0x11, 0xAC},
        {0x3D4, 0x12, 0xFF}, {0x3D4, 0x13, 0x20}, {0x3D4, 0x14, 0x40}, {0x3D4, 0x15, 0x07},
        {0x3D4, 0x16, 0x17}, {0x3D4, 0x17, 0xA3}, {0x3C4, 0x01, 0x01}, {0x3C4, 0x04, 0x0E},
        {0x3CE, 0x05, 0x40}, {0x3CE, 0x06, 0x05}, {0x3C0, 0x10, 0x41}};
    platform::BiosSetVideoMode(0x13);
    SetCrtcProtect(false);
    for (const Entry& e : table) {
        platform::OutByte(e.port, e.port == 0x3C0 ? uint8_t(e.index + 0x20) : e.index);
        platform::OutByte(uint16_t(e.port + 1), e.value);
    }
    SetCrtcProtect(true);
}

inline void PlanarMode() {
    // Each word has the register in its low byte and the value in its high byte: 6B00h writes 6Bh
    // to register 0.
    static constexpr uint16_t crtc[17] = {0x6B00, 0x5901, 0x5A02, 0x8E03, 0x5E04, 0x8A05,
                                          0x0D06, 0x3E07, 0x4009, 0xEA10, 0xAC11, 0xDF12,
                                          0x2D13, 0x0014, 0xE715, 0x0616, 0xE317};
    platform::BiosSetVideoMode(0x13);
    // Unchaining and enabling all four planes must precede the fill, so that one pass over 90 *
    // 480 = 43200 bytes clears every plane.
    platform::OutWord(0x3C4, 0x0604);
    platform::OutWord(0x3C4, 0x0F02);
    platform::FillBytes(0xA000, 0, 0, 43200);
    // The sequencer is held in reset while the clock selection changes, and released by 0300h.
    platform::OutWord(0x3C4, 0x0100);
    platform::OutByte(0x3C2, 0xE7);
    platform::OutWord(0x3C4, 0x0300);
    SetCrtcProtect(false);
    for (uint16_t word : crtc) platform::OutWord(0x3D4, word);
}

inline void PutPixelPlanar(uint16_t x, uint16_t y, uint8_t colour) {
    // Pixel (5, 1) gives mask word 0202h, plane 1, and offset 90 + 1 = 91. The map mask stays on
    // that plane afterwards.
    platform::OutWord(0x3C4, uint16_t((0x100u << (x & 3)) + 0x02));
    platform::PokeByte(0xA000, uint16_t(y * 90 + (x >> 2)), colour);
}

}  // namespace vga_test
