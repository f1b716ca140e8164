// The CRTC's write protection of its timing registers (bit 7 of register 11h),
// which both tweaked modes lift before they rewrite the timing.
#pragma once

#include <cstdint>

#include "platform/ports.h"

namespace crtc {

constexpr uint16_t IndexPort = 0x3D4;
constexpr uint16_t DataPort = 0x3D5;
constexpr uint8_t RetraceEnd = 0x11;
constexpr uint8_t ProtectBit = 0x80;

// Selects register 11h, reads it, and writes it back with the protect bit set
// or cleared.
inline void SetProtect(bool on) {
    platform::OutByte(IndexPort, RetraceEnd);
    const uint8_t value = platform::InByte(DataPort);
    platform::OutByte(DataPort, on ? uint8_t(value | ProtectBit) : uint8_t(value & ~ProtectBit));
}

}  // namespace crtc
