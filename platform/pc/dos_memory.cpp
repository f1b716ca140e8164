/*
 * Keeps the books for two kinds of memory: DOS paragraphs from one fixed range, and expanded
 * memory as a count of free 16 KB pages. The arena records used blocks only, ordered by start, so
 * free space is whatever lies between them and adjoining gaps merge without extra work. The
 * platform functions pass requests to the current machine's arena.
 */
#include "platform/pc/dos_memory.h"

#include "platform/dos.h"
#include "platform/pc/machine.h"

namespace pc {

DosMemory::DosMemory(platform::Segment first, uint32_t paragraphs)
    : first_(first), paragraphs_(paragraphs) {}

bool DosMemory::Allocate(uint16_t paragraphs, platform::Segment& segment) {
    if (paragraphs == 0) return false;
    uint32_t candidate = first_;
    const uint32_t end = first_ + paragraphs_;
    // With blocks at 100 (length 10) and 120 (length 5) and first_ at 100, a request for 10 moves
    // candidate to 110 and stops there, since 120 - 110 is enough.
    for (const auto& [start, length] : blocks_) {
        if (start - candidate >= paragraphs) break;
        candidate = start + length;
    }
    if (candidate + paragraphs > end) return false;
    blocks_[candidate] = paragraphs;
    segment = static_cast<platform::Segment>(candidate);
    return true;
}

bool DosMemory::Free(platform::Segment segment) { return blocks_.erase(segment) == 1; }

uint32_t DosMemory::LargestFree() const {
    uint32_t largest = 0;
    uint32_t candidate = first_;
    for (const auto& [start, length] : blocks_) {
        largest = std::max(largest, start - candidate);
        candidate = start + length;
    }
    return std::max(largest, first_ + paragraphs_ - candidate);
}

uint32_t DosMemory::FreeParagraphs() const {
    uint32_t used = 0;
    for (const auto& [start, length] : blocks_) used += length;
    return paragraphs_ - used;
}

bool ExpandedMemory::Allocate(uint32_t bytes, uint16_t& handle) {
    // Part pages round up: 16384 bytes take one page, 16385 take two.
    const uint32_t pages = (bytes + 16383) / 16384;
    if (pages > freePages_) return false;
    freePages_ -= pages;
    handle = nextHandle_++;
    handles_[handle] = pages;
    return true;
}

void ExpandedMemory::Free(uint16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    freePages_ += it->second;
    handles_.erase(it);
}

}  // namespace pc

namespace platform {

bool AllocateMemory(uint16_t paragraphs, Segment& segment) {
    return pc::Machine::Current().dosMemory().Allocate(paragraphs, segment);
}

bool FreeMemory(Segment segment) { return pc::Machine::Current().dosMemory().Free(segment); }

}  // namespace platform
