// The program's pseudo-random numbers: a 32-bit linear congruential generator,
// seeded with 0 at power-on so that every run repeats exactly.
#pragma once

#include <cstdint>

namespace platform {

// A uniform integer in 0 .. range - 1 (0 when range is 0).
uint16_t Random(uint16_t range);
void SetRandomSeed(uint32_t seed);

}  // namespace platform
