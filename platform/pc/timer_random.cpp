/*
 * Waits on the current machine's clock and draws pseudo-random numbers from a seed kept in that
 * machine.
 */
#include "platform/pc/machine.h"
#include "platform/random.h"
#include "platform/timer.h"

namespace platform {

void Delay(int16_t milliseconds) {
    pc::Machine& machine = pc::Machine::Current();
    if (milliseconds <= 0) {
        machine.Poll();
        return;
    }
    machine.IdleUntil(machine.Now() + uint64_t(milliseconds) * pc::NanosecondsPerMillisecond);
}

uint16_t Random(uint16_t range) {
    uint32_t& seed = pc::Machine::Current().randomSeed();
    seed = seed * 134775813u + 1u;
    // Scales the high half to 0 up to range - 1: 8000h with range 10 gives 5.
    return uint16_t((uint64_t(seed >> 16) * range) >> 16);
}

void SetRandomSeed(uint32_t seed) { pc::Machine::Current().randomSeed() = seed; }

}  // namespace platform
