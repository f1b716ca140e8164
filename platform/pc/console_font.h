// The text-mode font: 256 characters of 8x16 pixels in code page 437 order,
// converted at build time from a Debian console font.
#pragma once

#include <cstdint>

namespace pc {

// One byte per scan line, the leftmost pixel in bit 7.
extern const uint8_t ConsoleFont8x16[256][16];

}  // namespace pc
