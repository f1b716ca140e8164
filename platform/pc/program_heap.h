// The program's heap, capped as the program image asks (180000 bytes).
#pragma once

#include <cstdint>
#include <map>

namespace pc {

class ProgramHeap {
public:
    explicit ProgramHeap(uint32_t capBytes) : cap_(capBytes) {}
    // What the program still holds when it ends goes back with the machine.
    ~ProgramHeap();
    ProgramHeap(const ProgramHeap&) = delete;
    ProgramHeap& operator=(const ProgramHeap&) = delete;
    // Null when the request does not fit under the cap.
    void* Allocate(uint32_t bytes);
    void Release(void* block, uint32_t bytes);
    uint32_t Used() const { return used_; }
    uint32_t Cap() const { return cap_; }

    // Blocks are handed out in units of 8 bytes.
    static uint32_t Rounded(uint32_t bytes) { return (bytes + 7u) & ~7u; }

private:
    uint32_t cap_;
    uint32_t used_ = 0;
    std::map<void*, uint32_t> blocks_;  // block -> rounded size
};

}  // namespace pc
