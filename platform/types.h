// Basic types of the emulated real-mode PC as the demo code sees it.
#pragma once

#include <cstdint>

namespace platform {

// A real-mode segment value: the linear address is segment * 16 + offset.
using Segment = uint16_t;

// A far address (segment:offset), as stored in the interrupt vector table.
struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

constexpr uint32_t LinearAddress(Segment segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
}

}  // namespace platform
