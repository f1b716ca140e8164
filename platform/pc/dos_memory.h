// The DOS memory arena: blocks of whole paragraphs, first fit, as functions
// 48h and 49h hand them out.
#pragma once

#include <cstdint>
#include <map>

#include "platform/types.h"

namespace pc {

class DosMemory {
public:
    DosMemory(platform::Segment first, uint32_t paragraphs);

    // First fit. False when no free run is long enough.
    bool Allocate(uint16_t paragraphs, platform::Segment& segment);
    bool Free(platform::Segment segment);
    // The longest free run, in paragraphs (what DOS reports in BX on refusal).
    uint32_t LargestFree() const;
    uint32_t FreeParagraphs() const;

private:
    platform::Segment first_;
    uint32_t paragraphs_;
    std::map<uint32_t, uint32_t> blocks_;  // start paragraph -> length, in use
};

// The expanded-memory manager's page pool (16 KB pages).
class ExpandedMemory {
public:
    explicit ExpandedMemory(uint32_t kilobytes) : freePages_(kilobytes / 16) {}
    bool Allocate(uint32_t bytes, uint16_t& handle);
    void Free(uint16_t handle);
    uint32_t FreePages() const { return freePages_; }

private:
    uint32_t freePages_;
    std::map<uint16_t, uint32_t> handles_;  // handle -> pages
    uint16_t nextHandle_ = 1;
};

}  // namespace pc
