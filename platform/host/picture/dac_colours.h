// The VGA DAC's colours for the host's pictures: every PNG, window, page and
// video frame takes its colours from here, so that all of them show the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/vga.h"

namespace host {

// The DAC's 6-bit component as an 8-bit one: the top bits repeat in the
// bottom, so 0 stays 0 and 63 becomes 255.
constexpr uint8_t Expand6To8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

using Dac = std::array<uint8_t, 768>;

// Entry `index` of the DAC as 8-bit red, green and blue.
struct Rgb {
    uint8_t red, green, blue;
};
constexpr Rgb RgbAt(const Dac& dac, size_t index) {
    return {Expand6To8(dac[index * 3]), Expand6To8(dac[index * 3 + 1]), Expand6To8(dac[index * 3 + 2])};
}

// The DAC's 256 entries as 0x00RRGGBB (add 0xFF000000 for opaque ARGB).
inline std::array<uint32_t, 256> RgbOf(const Dac& dac) {
    std::array<uint32_t, 256> rgb;
    for (size_t i = 0; i < 256; ++i) {
        const Rgb c = RgbAt(dac, i);
        rgb[i] = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    }
    return rgb;
}

// The frame's pixels as opaque 32-bit ARGB through its DAC.
inline void ToArgb(const pc::DisplayFrame& frame, std::vector<uint32_t>& argb) {
    std::array<uint32_t, 256> palette = RgbOf(frame.dac);
    for (uint32_t& colour : palette) colour |= 0xFF000000u;
    argb.resize(frame.pixels.size());
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = palette[frame.pixels[i]];
}

}  // namespace host
