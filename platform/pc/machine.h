// The emulated PC: its virtual clock and bus costs, the address space, the
// devices on the port bus and in the video window, the interrupt controller,
// and the poll that every platform operation ends with.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/pc/run_control.h"
#include "platform/types.h"

namespace pc {

class DosMemory;
class ExpandedMemory;
class FileTable;
class ProgramHeap;
class InterruptController;
class Vga;
class KeyboardController;

constexpr uint64_t Never = UINT64_MAX;
constexpr uint64_t NanosecondsPerMillisecond = 1'000'000;

// What the period machine's bus charges, in nanoseconds of virtual time.
enum class CostProfile { Isa, Vlb, Unlimited };
struct Costs {
    uint32_t portAccess;      // one 8- or 16-bit port access
    uint32_t videoByteWrite;  // one byte written to video memory
    uint32_t videoDwordCopy;  // one 32-bit block-copy word to video memory
    uint32_t videoByteRead;   // one byte read from video memory
    uint32_t engineQuery;     // one sound-engine query
};
Costs CostsOf(CostProfile profile);
std::optional<CostProfile> ParseCostProfile(std::string_view name);

// Memory layout of the machine at power-on (segments).
constexpr platform::Segment ExpandedMemoryDriverSegment = 0x0600;
constexpr platform::Segment ProgramSegment = 0x0800;      // the program image
constexpr platform::Segment ArenaSegment = 0x41F3;        // first free paragraph
constexpr platform::Segment ConventionalTopSegment = 0xA000;
constexpr uint32_t MaxConventionalKB = (ConventionalTopSegment - ArenaSegment) * 16 / 1024;
constexpr uint32_t AddressSpaceBytes = 0x110000;  // 1 MB plus the wrap of FFFF:FFFF

// How the sound card mixes the music: as the card's hardware and drivers did,
// or with libopenmpt's own high-fidelity resampler, which no card of the
// period had.
enum class SoundMixing : uint8_t { Card, Modern };

struct MachineConfig {
    CostProfile profile = CostProfile::Isa;
    // Pace the virtual clock by the wall clock from power-on (RunControl
    // switches it later).
    bool realTime = false;
    bool expandedMemory = true;
    uint32_t conventionalKB = MaxConventionalKB;  // size of the DOS arena
    uint32_t expandedMemoryKB = 4096;
    uint32_t heapBytes = 180000;
    std::string dataDirectory = ".";
    // Repeated waits move the clock straight to their end (see "Skipping a
    // wait" below); false runs every iteration, for comparison.
    bool skipWaits = true;
    SoundMixing mixing = SoundMixing::Card;
};

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
    // The first moment after `time` at which the bits under `mask` of a read
    // of `port` may differ from a read at `time`, when reading has no effect
    // beyond the first read; `time` itself when the device cannot tell.
    virtual uint64_t StableUntil(uint16_t /*port*/, uint8_t /*mask*/, uint64_t time) const { return time; }
};

// A device mapped over part of the address space (the video window). The bulk
// forms may be overridden for speed; they must equal the byte loops.
class MemoryDevice {
public:
    virtual ~MemoryDevice() = default;
    virtual uint8_t Read(uint32_t address) = 0;
    virtual void Write(uint32_t address, uint8_t value) = 0;
    virtual void Fill(uint32_t address, uint8_t value, uint32_t count);
    virtual void WriteBlock(uint32_t address, const uint8_t* source, uint32_t count);
    virtual void ReadBlock(uint32_t address, uint8_t* destination, uint32_t count);
};

// A device with events on the clock (the display's retrace, the keyboard's
// repeat, the sound engine's rendering). Its OnEvent runs at the first poll at
// or after NextEventTime(); `now` may lie well past it after a long operation
// or a jump of the clock.
class TimedDevice {
public:
    virtual ~TimedDevice() = default;
    virtual uint64_t NextEventTime() const = 0;
    virtual void OnEvent(uint64_t now) = 0;
};

// Thrown to end the program; caught only at the top of the demo thread.
struct ProgramExit {
    int exitCode;
    bool runtimeError = false;
};

class Machine {
public:
    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the demo code runs on: the one most recently constructed.
    static Machine& Current();

    const MachineConfig& config() const { return config_; }
    const Costs& costs() const { return costs_; }

    // --- The virtual clock (nanoseconds since power-on) ---
    uint64_t Now() const { return clock_; }
    void Charge(uint64_t nanoseconds) {
        clock_ += nanoseconds;
        ++operations_;
        Poll();
    }
    void Poll() {
        if (clock_ >= nextEvent_) ServiceEvents();
    }
    // Lets time pass up to `time`, servicing every event on the way.
    void IdleUntil(uint64_t time);

    // --- Skipping a wait ---
    //
    // A busy wait repeats one query or port read (or a short cycle of them)
    // with nothing else in between: each iteration charges the same cost and
    // polls, and the loop goes on as long as the answers stay the same. Where
    // the answers cannot change before a known moment H, the iterations whose
    // every poll falls before H are skipped by moving the clock over them at
    // once. This is exact because
    //   1. iteration k of a cycle of period p that starts at t0 polls at
    //      t0 + k*p + (the costs of its operations so far): the moments are
    //      fixed in advance, so the clock lands on exactly t0 + K*p, the
    //      moment the step-by-step loop reaches after K iterations;
    //   2. H is at most QuietUntil(), the first moment at which a poll would
    //      do anything (a device event such as a retrace frame, a due
    //      interrupt, a scripted key, an exit request), so the skipped polls
    //      would all have done nothing;
    //   3. H is at most the first moment at which an answer may change (the
    //      device's StableUntil, the music's next change of position), so every
    //      skipped iteration would have seen the answers of the last one, and
    //      the loop, which computes only from those answers, would have done
    //      exactly what it did then;
    //   4. the iteration at which something changes, and all after it, run
    //      step by step as before.
    // The trace, the snapshots and the sound are therefore the same byte for
    // byte. A loop that counts its own iterations, or changes memory of its
    // own, between two identical reads would be cut short: such a loop must
    // not use InWhile, and the program's waits are not such loops. With
    // MachineConfig::skipWaits false every iteration runs.

    // Platform operations charged so far: an unchanged count between two
    // queries shows that nothing happened between them.
    uint64_t Operations() const { return operations_; }
    // The first moment at which a poll would do something; the clock can move
    // to any moment before it with nothing observable happening.
    uint64_t QuietUntil();
    // Moves the clock forward to `time`, which lies before QuietUntil(),
    // without a poll.
    void SkipTo(uint64_t time);
    // Reads `port` again and again while the bits under `mask` equal `value`;
    // returns the first read that differs.
    uint8_t InWhile(uint16_t port, uint8_t mask, uint8_t value);

    // --- Devices ---
    void MapPorts(uint16_t first, uint16_t last, PortDevice* device);
    // Maps whole 4 KB pages of the address space to a device.
    void MapMemory(uint32_t first, uint32_t last, MemoryDevice* device);
    void AddTimedDevice(TimedDevice* device);
    void RemoveTimedDevice(TimedDevice* device);
    // To be called when a device's NextEventTime() has changed outside OnEvent.
    void Reschedule();

    // --- The port bus, with its costs ---
    uint8_t In(uint16_t port);
    void Out(uint16_t port, uint8_t value);
    // A 16-bit access is one bus cycle: charged once, low byte at `port`,
    // high byte at `port + 1`, with no poll between them.
    uint16_t InWord(uint16_t port);
    void OutWord(uint16_t port, uint16_t value);

    // --- The address space ---
    uint8_t* Ram() { return ram_.get(); }
    MemoryDevice* DeviceAt(uint32_t address) const { return pages_[address >> 12]; }

    // --- Interrupts ---
    void RaiseIrq(uint8_t line);
    bool InterruptsEnabled() const { return interruptsEnabled_; }
    void SetInterruptsEnabled(bool enabled);
    // Runs the handler that interrupt vector `vector` points to, as the CPU does.
    void CallInterrupt(uint8_t vector);
    InterruptController& pic() { return *pic_; }

    // --- The display adapter and the keyboard controller ---
    Vga& vga() { return *vga_; }
    KeyboardController& keyboard() { return *keyboard_; }

    // --- The operating system's and the program's state ---
    DosMemory& dosMemory() { return *dosMemory_; }
    ExpandedMemory& expandedMemory() { return *ems_; }
    FileTable& files() { return *files_; }
    ProgramHeap& heap() { return *heap_; }
    std::vector<void (*)()>& exitHandlers() { return exitHandlers_; }
    uint32_t& randomSeed() { return randomSeed_; }

    // Per-machine state of what is built on the core (the sound engine, the
    // text console): made from the machine on first use, destroyed with it.
    template <typename T>
    T& Attachment() {
        std::shared_ptr<void>& slot = attachments_[std::type_index(typeid(T))];
        if (!slot) slot = std::shared_ptr<void>(new T(*this), [](void* p) { delete static_cast<T*>(p); });
        return *static_cast<T*>(slot.get());
    }

    // --- The host's side ---
    // Pacing, pause, frame step and the request to exit.
    RunControl& runControl() { return run_; }
    // The step of the show the program has said it is in (0 before the first,
    // see platform::MarkChapter); readable from any thread.
    int Chapter() const { return chapter_.load(std::memory_order_relaxed); }
    void SetChapter(int chapter) { chapter_.store(chapter, std::memory_order_relaxed); }

private:
    uint8_t ReadPort(uint16_t port);
    void WritePort(uint16_t port, uint8_t value);
    void ServiceEvents();
    void DeliverInterrupts();

    MachineConfig config_;
    Costs costs_;
    uint64_t clock_ = 0;
    uint64_t nextEvent_ = 0;
    uint64_t operations_ = 0;
    bool servicing_ = false;

    std::unique_ptr<uint8_t[]> ram_;
    std::array<MemoryDevice*, AddressSpaceBytes / 4096> pages_{};
    std::vector<PortDevice*> ports_;
    std::vector<TimedDevice*> timedDevices_;

    bool interruptsEnabled_ = true;
    int handlerDepth_ = 0;
    std::unique_ptr<InterruptController> pic_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<KeyboardController> keyboard_;

    std::unique_ptr<DosMemory> dosMemory_;
    std::unique_ptr<ExpandedMemory> ems_;
    std::unique_ptr<FileTable> files_;
    std::unique_ptr<ProgramHeap> heap_;
    std::vector<void (*)()> exitHandlers_;
    uint32_t randomSeed_ = 0;

    RunControl run_;
    std::atomic<int> chapter_{0};
    std::unordered_map<std::type_index, std::shared_ptr<void>> attachments_;
};

}  // namespace pc
