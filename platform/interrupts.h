// Interrupt handlers written in the demo code, and the processor's interrupt flag.
#pragma once

#include "platform/types.h"

namespace platform {

using InterruptHandler = void (*)();

// The far address at which `handler` lives; put it into a vector with
// SetInterruptVector. The same handler always gets the same address.
FarPointer AddressOfHandler(InterruptHandler handler);

// CLI and STI. A hardware interrupt enters its handler with interrupts disabled
// and its return restores the interrupted code's flag.
void DisableInterrupts();
void EnableInterrupts();

}  // namespace platform
