// Time services on the virtual clock.
#pragma once

#include <cstdint>

namespace platform {

// Waits at least `milliseconds` (negative waits nothing).
void Delay(int16_t milliseconds);

}  // namespace platform
