// The machine's state at power-on and the interrupt vector table.
#pragma once

#include <cstdint>

#include "platform/interrupts.h"
#include "platform/types.h"

namespace pc {

class Machine;

using InterruptHandlerFn = platform::InterruptHandler;

// The BIOS's own handlers live in the ROM segment.
constexpr platform::Segment BiosSegment = 0xF000;
constexpr platform::FarPointer BiosDummyIret = {0xFF53, BiosSegment};
constexpr platform::FarPointer BiosKeyboardEntry = {0xE987, BiosSegment};
constexpr platform::FarPointer ExpandedMemoryEntry = {0x0040, 0x0600};

// Fills the vector table, the BIOS data area (an empty keyboard buffer, text
// mode 3) and the expanded-memory driver's header. The machine installs the
// display's and the keyboard's BIOS state after it (InstallBiosVideo,
// InstallBiosKeyboard).
void InstallPowerOnState(Machine& machine);

platform::FarPointer ReadVector(Machine& machine, uint8_t vector);
void WriteVector(Machine& machine, uint8_t vector, platform::FarPointer address);

// Far addresses of handler code: the BIOS's at fixed ROM addresses, the
// program's in its own code segment.
void RegisterHandler(platform::FarPointer address, InterruptHandlerFn handler);
InterruptHandlerFn HandlerAt(platform::FarPointer address);

}  // namespace pc
