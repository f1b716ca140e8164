/*
 * Puts the global new and delete on malloc and free, counting the calls to new.
 */
#include "tests/effects/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

long AllocationCount() { return allocations; }

void* operator new(std::size_t bytes) {
    ++allocations;
    // Malloc may return null for zero bytes, so one is requested.
    if (void* block = std::malloc(bytes ? bytes : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
