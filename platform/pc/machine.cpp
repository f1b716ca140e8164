#include "platform/pc/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/pc/bios_video.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/file_table.h"
#include "platform/pc/interrupt_controller.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/power_on.h"
#include "platform/pc/program_heap.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

Machine* current = nullptr;

}  // namespace

// Where the figures come from.
//
// isa: a 386 with a 16-bit ISA VGA card; the bus runs at 8.33 MHz (120 ns a
// clock).
// - Port access, 1 us: an ISA I/O cycle is 6 bus clocks with its default wait
//   states (0.72 us), plus the IN or OUT instruction itself (about 0.3 us).
// - Byte written to video memory, 0.925 us (7.7 bus clocks): a 16-bit ISA
//   memory cycle is 3 clocks, and a VGA card of the time holds the bus for
//   about 5 more while its display fetch has its memory. A byte takes a whole
//   cycle, as a 16-bit word would.
// - Block-copy word, 1.85 us: a 32-bit word crosses the 16-bit bus as two such
//   cycles; a 64000-byte copy takes 29.6 ms, 2.16 MB/s, the rate of a period
//   16-bit ISA card. The exact figure is the show's own: the bouncing sprite
//   brightens from its 937th frame, "towards the end" of the 36 s from
//   (42, 0) to (48, 0). A sprite frame is a 5 ms wait and one full-frame copy
//   (34.6 ms here), so brightening starts 3.6 s before (48, 0) and reaches
//   white 1.3 s before it; starting 2 to 5 s before asks for 1.76 to 1.95 us.
// - Byte read from video memory, 1.85 us: a read cannot be posted to the
//   card's write buffer; the processor waits for the card through its latches,
//   twice as long as a write.
// - Sound-engine query, 2 us: a far call into the resident engine and back
//   around the read of its position, about 50 clocks of a 25 MHz 386.
//
// vlb: a 486 with a VESA local-bus card on the 33 MHz, 32-bit local bus
// (30 ns a clock).
// - Port access, 0.3 us: the card decodes its ports on the local bus; about
//   10 clocks with the IN or OUT instruction.
// - Byte written, 0.03 us: one clock, the card's write buffer takes it.
// - Block-copy word, 0.12 us: a sustained copy drains the write buffer at the
//   card's memory speed, 4 clocks a word (33 MB/s).
// - Byte read, 0.15 us: reads are not buffered, 2 clocks and the card's
//   3 wait states.
// - Sound-engine query, 2 us: as for isa; the engine's code is the same.
Costs CostsOf(CostProfile profile) {
    switch (profile) {
        case CostProfile::Isa: return {1000, 925, 1850, 1850, 2000};
        case CostProfile::Vlb: return {300, 30, 120, 150, 2000};
        // Computing is free, but a query of the sound engine still takes its
        // time, so that a wait for a music position ends.
        case CostProfile::Unlimited: return {0, 0, 0, 0, 2000};
    }
    return {};
}

std::optional<CostProfile> ParseCostProfile(std::string_view name) {
    if (name == "isa") return CostProfile::Isa;
    if (name == "vlb") return CostProfile::Vlb;
    if (name == "unlimited") return CostProfile::Unlimited;
    return std::nullopt;
}

void MemoryDevice::Fill(uint32_t address, uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Write(address + i, value);
}

void MemoryDevice::WriteBlock(uint32_t address, const uint8_t* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Write(address + i, source[i]);
}

void MemoryDevice::ReadBlock(uint32_t address, uint8_t* destination, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) destination[i] = Read(address + i);
}

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      costs_(CostsOf(config_.profile)),
      ram_(new uint8_t[AddressSpaceBytes]()),
      ports_(0x10000, nullptr),
      pic_(std::make_unique<InterruptController>()),
      ems_(std::make_unique<ExpandedMemory>(config_.expandedMemory ? config_.expandedMemoryKB : 0)),
      files_(std::make_unique<FileTable>(config_.dataDirectory)),
      heap_(std::make_unique<ProgramHeap>(config_.heapBytes)),
      run_(*this, config_.realTime) {
    if (config_.conventionalKB > MaxConventionalKB) {
        throw std::invalid_argument("conventional memory above " +
                                    std::to_string(MaxConventionalKB) + " KB");
    }
    dosMemory_ = std::make_unique<DosMemory>(ArenaSegment, config_.conventionalKB * 1024 / 16);
    current = this;
    MapPorts(InterruptController::CommandPort, InterruptController::MaskPort, pic_.get());
    vga_ = std::make_unique<Vga>(*this);
    keyboard_ = std::make_unique<KeyboardController>(*this);
    pc::InstallPowerOnState(*this);
    pc::InstallBiosVideo(*this);
    pc::InstallBiosKeyboard(*this);
    Reschedule();
}

Machine::~Machine() {
    attachments_.clear();
    if (current == this) current = nullptr;
}

Machine& Machine::Current() {
    if (!current) throw std::logic_error("no emulated machine is running");
    return *current;
}

void Machine::MapPorts(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t port = first; port <= last; ++port) ports_[port] = device;
}

void Machine::MapMemory(uint32_t first, uint32_t last, MemoryDevice* device) {
    for (uint32_t page = first >> 12; page <= (last >> 12); ++page) pages_[page] = device;
}

void Machine::AddTimedDevice(TimedDevice* device) {
    timedDevices_.push_back(device);
    Reschedule();
}

void Machine::RemoveTimedDevice(TimedDevice* device) {
    std::erase(timedDevices_, device);
    Reschedule();
}

void Machine::Reschedule() {
    uint64_t next = run_.NextServiceTime();
    for (const TimedDevice* device : timedDevices_) next = std::min(next, device->NextEventTime());
    if (pic_->Deliverable() >= 0 && interruptsEnabled_ && handlerDepth_ == 0) next = 0;
    nextEvent_ = next;
}

uint8_t Machine::In(uint16_t port) {
    Charge(costs_.portAccess);
    return ReadPort(port);
}

void Machine::Out(uint16_t port, uint8_t value) {
    Charge(costs_.portAccess);
    WritePort(port, value);
}

uint16_t Machine::InWord(uint16_t port) {
    Charge(costs_.portAccess);
    const uint8_t low = ReadPort(port);
    return uint16_t(low | ReadPort(uint16_t(port + 1)) << 8);
}

void Machine::OutWord(uint16_t port, uint16_t value) {
    Charge(costs_.portAccess);
    WritePort(port, uint8_t(value));
    WritePort(uint16_t(port + 1), uint8_t(value >> 8));
}

uint8_t Machine::ReadPort(uint16_t port) {
    PortDevice* device = ports_[port];
    return device ? device->In(port) : 0xFF;  // an empty bus reads all ones
}

void Machine::WritePort(uint16_t port, uint8_t value) {
    PortDevice* device = ports_[port];
    if (!device) return;
    device->Out(port, value);
    // An end-of-interrupt or a new mask may let a waiting IRQ through at once.
    if (device == pic_.get()) Reschedule();
}

uint64_t Machine::QuietUntil() {
    Reschedule();
    return nextEvent_;
}

void Machine::SkipTo(uint64_t time) {
    if (time > clock_) clock_ = time;
}

uint8_t Machine::InWhile(uint16_t port, uint8_t mask, uint8_t value) {
    const uint64_t cost = costs_.portAccess;
    for (;;) {
        const uint8_t read = In(port);
        if ((read & mask) != value) return read;
        // Where reads cost nothing the device's own rule lets the clock run on.
        if (!config_.skipWaits || cost == 0 || !ports_[port]) continue;
        const uint64_t stable = std::min(QuietUntil(), ports_[port]->StableUntil(port, mask, clock_));
        // Reads at clock_ + j * cost for j >= 1 before `stable` read the same.
        if (stable > clock_ + cost) SkipTo(clock_ + (stable - clock_ - 1) / cost * cost);
    }
}

void Machine::RaiseIrq(uint8_t line) {
    pic_->Raise(line);
    Reschedule();
}

void Machine::SetInterruptsEnabled(bool enabled) {
    interruptsEnabled_ = enabled;
    Reschedule();
}

void Machine::CallInterrupt(uint8_t vector) {
    const platform::FarPointer address = ReadVector(*this, vector);
    const InterruptHandlerFn handler = HandlerAt(address);
    if (!handler) return;  // nothing known there: treat it as an IRET
    const bool savedFlag = interruptsEnabled_;
    interruptsEnabled_ = false;
    ++handlerDepth_;
    struct Restore {
        Machine& machine;
        bool flag;
        ~Restore() {
            --machine.handlerDepth_;
            machine.interruptsEnabled_ = flag;
            machine.Reschedule();
        }
    } restore{*this, savedFlag};
    handler();
}

void Machine::DeliverInterrupts() {
    while (interruptsEnabled_ && handlerDepth_ == 0) {
        const int line = pic_->Deliverable();
        if (line < 0) return;
        pic_->Acknowledge(uint8_t(line));
        CallInterrupt(uint8_t(InterruptController::VectorBase + line));
    }
}

void Machine::ServiceEvents() {
    if (servicing_) return;  // a device's event handler touched the bus
    servicing_ = true;
    struct Done {
        Machine& machine;
        ~Done() {
            machine.servicing_ = false;
            machine.Reschedule();
        }
    } done{*this};

    run_.HoldOrExit();
    for (size_t i = 0; i < timedDevices_.size(); ++i) {
        TimedDevice* device = timedDevices_[i];
        if (device->NextEventTime() <= clock_) device->OnEvent(clock_);
    }
    clock_ = run_.Pace(clock_);
    servicing_ = false;
    DeliverInterrupts();
}

void Machine::IdleUntil(uint64_t time) {
    while (clock_ < time) {
        Reschedule();
        clock_ = std::min(time, std::max(clock_, nextEvent_));
        Poll();
    }
    Poll();
}

}  // namespace pc
