/*
 * Builds the low memory a program finds at power-on and links far addresses to host functions. The
 * vector table is plain bytes in each machine's RAM, while the registry that turns an address into
 * a function is shared by the whole process and guarded by a mutex. An interrupt goes through
 * both: ReadVector fetches the address, then HandlerAt looks up its function. A program's handler
 * therefore needs an address from AddressOfHandler before SetInterruptVector can make it
 * reachable.
 */
#include "platform/pc/power_on.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

struct Registered {
    platform::FarPointer address;
    InterruptHandlerFn handler;
};

std::mutex registryMutex;
// Callers hold registryMutex while they use the returned reference.
std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

// The expanded-memory manager's device header: "EMMXXXX0" at offset 10.
void InstallExpandedMemoryDriver(Machine& machine) {
    // Programs look for the driver name at offset 10 of the segment in vector 67h, so the header
    // starts at offset 0 of that segment, not at the entry point.
    uint8_t* header = machine.Ram() + platform::LinearAddress(ExpandedMemoryEntry.segment, 0);
    std::memcpy(header + 10, "EMMXXXX0", 8);
    WriteVector(machine, 0x67, ExpandedMemoryEntry);
}

}  // namespace

platform::FarPointer ReadVector(Machine& machine, uint8_t vector) {
    // Four bytes per vector, offset before segment, low byte first: vector 9 lies at 24h to 27h.
    const uint8_t* entry = machine.Ram() + vector * 4u;
    return {uint16_t(entry[0] | entry[1] << 8), uint16_t(entry[2] | entry[3] << 8)};
}

void WriteVector(Machine& machine, uint8_t vector, platform::FarPointer address) {
    uint8_t* entry = machine.Ram() + vector * 4u;
    entry[0] = uint8_t(address.offset);
    entry[1] = uint8_t(address.offset >> 8);
    entry[2] = uint8_t(address.segment);
    entry[3] = uint8_t(address.segment >> 8);
}

void RegisterHandler(platform::FarPointer address, InterruptHandlerFn handler) {
    std::lock_guard lock(registryMutex);
    auto& registry = Registry();
    auto it = std::find_if(registry.begin(), registry.end(),
                           [&](const Registered& r) { return r.address == address; });
    // One entry per address: registering again replaces the function.
    if (it != registry.end()) {
        it->handler = handler;
    } else {
        registry.push_back({address, handler});
    }
}

InterruptHandlerFn HandlerAt(platform::FarPointer address) {
    std::lock_guard lock(registryMutex);
    for (const Registered& r : Registry()) {
        if (r.address == address) return r.handler;
    }
    return nullptr;
}

void InstallPowerOnState(Machine& machine) {
    // Runs first, because it would overwrite vector 67h set below.
    for (int vector = 0; vector < 256; ++vector) WriteVector(machine, uint8_t(vector), BiosDummyIret);
    uint8_t* bda = machine.Ram() + platform::LinearAddress(platform::BiosDataSegment, 0);
    // Equal head and tail mean empty; 16 words of 2 bytes run from 1Eh up to 3Eh, exclusive.
    bda[platform::BiosKeyboardHead] = 0x1E;  // the 16-word buffer at 0040:001E, empty
    bda[platform::BiosKeyboardTail] = 0x1E;
    bda[0x80] = 0x1E;  // buffer start
    bda[0x82] = 0x3E;  // buffer end
    bda[0x49] = 0x03;  // video mode 3
    bda[0x4A] = 80;    // columns
    bda[0x84] = 24;    // rows less one
    if (machine.config().expandedMemory) InstallExpandedMemoryDriver(machine);
}

}  // namespace pc

namespace platform {

FarPointer GetInterruptVector(uint8_t vector) {
    pc::Machine& machine = pc::Machine::Current();
    // Charging polls, so a due interrupt handler may run before the vector is read.
    machine.Charge(machine.costs().portAccess);  // an int 21h call
    return pc::ReadVector(machine, vector);
}

void SetInterruptVector(uint8_t vector, FarPointer handler) {
    pc::Machine& machine = pc::Machine::Current();
    machine.Charge(machine.costs().portAccess);
    pc::WriteVector(machine, vector, handler);
}

FarPointer AddressOfHandler(InterruptHandler handler) {
    // The program's handlers sit in its code segment, 16 bytes apart, in the
    // order they are first asked for.
    static std::mutex mutex;
    static std::vector<InterruptHandler> known;
    std::lock_guard lock(mutex);
    auto it = std::find(known.begin(), known.end(), handler);
    // For a new handler this is the old size, the slot push_back fills: the first gets offset
    // 0100h, the second 0110h.
    size_t index = size_t(it - known.begin());
    if (it == known.end()) known.push_back(handler);
    const FarPointer address{uint16_t(0x0100 + 16 * index), pc::ProgramSegment};
    pc::RegisterHandler(address, handler);
    return address;
}

void DisableInterrupts() { pc::Machine::Current().SetInterruptsEnabled(false); }
// A waiting IRQ is delivered at the next poll, not inside this call.
void EnableInterrupts() { pc::Machine::Current().SetInterruptsEnabled(true); }

}  // namespace platform
