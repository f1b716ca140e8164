// The machine's clock, costs, memory, vectors and interrupt delivery.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/pc/dos_memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/power_on.h"
#include "platform/pc/program_runtime.h"
#include "platform/program.h"
#include "platform/ports.h"
#include "platform/random.h"
#include "platform/timer.h"

namespace {

using pc::CostProfile;
using pc::Machine;
using pc::MachineConfig;

// Changes only the cost profile and leaves every other setting at its default.
MachineConfig WithProfile(CostProfile profile) {
    MachineConfig config;
    config.profile = profile;
    return config;
}

// An unused port: reads charge the bus but no device answers.
constexpr uint16_t IdlePort = 0x0300;

TEST(Clock, PortAccessesChargeTheirProfile) {
    struct Case {
        CostProfile profile;
        uint64_t portNs, videoWriteNs;
    };
    for (const Case& c : {Case{CostProfile::Isa, 1000, 250}, Case{CostProfile::Vlb, 300, 30},
                          Case{CostProfile::Unlimited, 0, 0}}) {
        // The platform calls below take no machine argument; they act on the current machine,
        // which is the one just constructed. Each case gets its own, so no clock or memory carries
        // over.
        Machine machine(WithProfile(c.profile));
        const uint64_t start = machine.Now();
        platform::InByte(IdlePort);
        platform::OutByte(IdlePort, 1);
        // One read and one write, so 2 x 1000 = 2000 ns with the Isa profile, 600 ns with Vlb and
        // nothing with Unlimited.
        EXPECT_EQ(machine.Now() - start, 2 * c.portNs);
        platform::InWord(IdlePort);  // one 16-bit bus cycle
        EXPECT_EQ(machine.Now() - start, 3 * c.portNs);
        platform::OutWord(IdlePort, 0x0102);
        EXPECT_EQ(machine.Now() - start, 4 * c.portNs);
        const uint64_t before = machine.Now();
        uint8_t plain = 0;
        platform::PokeByte(0x5000, 0, 7);  // plain memory costs nothing
        platform::ReadBytes(0x5000, 0, &plain, 1);
        EXPECT_EQ(machine.Now(), before);
        EXPECT_EQ(plain, 7);
    }
}

TEST(Clock, BusyWaitOnAPortEndsHeadless) {
    Machine machine;
    uint64_t reads = 0;
    // The loop ends only because each read moves the virtual clock; with a profile that charges
    // nothing it would spin forever.
    while (machine.Now() < 5 * pc::NanosecondsPerMillisecond) {
        platform::InByte(IdlePort);
        ++reads;
    }
    // 5 ms at 1000 ns a read gives 5000 reads. The exact count also relies on a new machine's
    // clock starting at 0 and on the default profile charging the same as Isa.
    EXPECT_EQ(reads, 5000u);
}

TEST(Clock, DelayWaitsAtLeastItsTime) {
    // With port accesses free, only the delay itself can move the clock, so the comparison can be
    // exact.
    Machine machine(WithProfile(CostProfile::Unlimited));
    for (int16_t ms : {0, 1, 75, 1000}) {
        const uint64_t start = machine.Now();
        platform::Delay(ms);
        EXPECT_EQ(machine.Now() - start, uint64_t(ms) * pc::NanosecondsPerMillisecond);
    }
    const uint64_t start = machine.Now();
    // A negative delay returns at once; it must not turn into a huge unsigned wait.
    platform::Delay(-5);
    EXPECT_EQ(machine.Now(), start);
}

TEST(Clock, RealTimeNeverRunsAheadOfTheWallClock) {
    MachineConfig config;
    config.realTime = true;
    Machine machine(config);
    const auto wallStart = std::chrono::steady_clock::now();
    // Largest amount by which the virtual clock was seen ahead of the wall clock. Being behind is
    // not counted, since a busy host can cause that at any time.
    uint64_t worstLead = 0;
    while (machine.Now() < 60 * pc::NanosecondsPerMillisecond) {
        platform::InByte(IdlePort);
        const uint64_t wall = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - wallStart)
                                           .count());
        // The test before the subtraction matters: both values are unsigned, and a clock that is
        // behind would wrap to an enormous lead.
        if (machine.Now() > wall) worstLead = std::max(worstLead, machine.Now() - wall);
    }
    // Pacing may run ahead in small steps, so a lead below 3 ms is accepted.
    EXPECT_LT(worstLead, 3 * pc::NanosecondsPerMillisecond);
}

// A pause holds the virtual clock while the wall clock goes on, and pacing
// resumes from where it stopped: no jump forward to catch up afterwards.
TEST(Clock, PauseHoldsTheVirtualClock) {
    MachineConfig config;
    config.realTime = true;
    Machine machine(config);
    platform::Delay(20);
    machine.runControl().SetPaused(true);
    // The pause has to be lifted from a second thread, as this one is held inside Delay until
    // then.
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        machine.runControl().SetPaused(false);
    });
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t start = machine.Now();
    platform::Delay(50);
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    resume.join();
    // About 350 ms are expected, 300 of pause and 50 of delay. The 50 ms also cover the short time
    // between starting the thread and reading the wall clock.
    EXPECT_GE(wall, std::chrono::milliseconds(300));
    // Catching up after the pause would show here as roughly 350 ms of virtual time instead of 50.
    EXPECT_LT(machine.Now() - start, 60 * pc::NanosecondsPerMillisecond);
}

// Closing the window or a signal while paused ends the program, exit handlers
// and all, instead of leaving it in the pause.
TEST(Clock, ExitRequestEndsAPause) {
    Machine machine;
    machine.runControl().SetPaused(true);
    std::thread request([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        machine.runControl().RequestExit(130);
    });
    // The program never returns by itself, so RunProgram can come back only through the exit
    // request, and it passes on the requested code. The exit handler makes a delay of its own,
    // which would hang if the pause were still in force.
    const int exitCode = pc::RunProgram(machine, [] {
        platform::AddExitHandler([] { platform::Delay(10); });
        while (true) platform::Delay(1);
    });
    request.join();
    EXPECT_EQ(exitCode, 130);
    EXPECT_FALSE(machine.runControl().Paused());
}

// A device whose events fall every `period` nanoseconds.
struct Metronome : pc::TimedDevice {
    // The first event falls one period after time 0, not at 0. `next` is always the earliest event
    // not yet counted.
    uint64_t period, next, ticks = 0;
    explicit Metronome(uint64_t p) : period(p), next(p) {}
    uint64_t NextEventTime() const override { return next; }
    void OnEvent(uint64_t now) override {
        // Counts every event due up to and including `now`, which leaves `next` in the future. If
        // it stayed at or before `now`, the machine would be told of an event that is already due.
        while (next <= now) {
            ++ticks;
            next += period;
        }
    }
};

TEST(Clock, IdleServicesEveryEventOnTheWay) {
    Machine machine;
    Metronome metronome(pc::NanosecondsPerMillisecond);
    machine.AddTimedDevice(&metronome);
    platform::Delay(10);
    // Events fall at 1, 2, ... 10 ms; the one exactly at the end of the delay counts too.
    EXPECT_EQ(metronome.ticks, 10u);
    // The machine holds only a pointer, and the metronome, declared later, is destroyed first, so
    // it has to be taken out before the scope ends.
    machine.RemoveTimedDevice(&metronome);
}

TEST(Memory, OffsetsWrapInsideTheirSegment) {
    Machine machine;
    const platform::Segment segment = 0x5000;
    // Four bytes from 0xFFFE land at 0xFFFE, 0xFFFF, 0x0000 and 0x0001 of the same segment.
    platform::FillBytes(segment, 0xFFFE, 0xAB, 4);
    uint8_t* plain = platform::PlainMemory(segment);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[0xFFFE], 0xAB);
    EXPECT_EQ(plain[0xFFFF], 0xAB);
    EXPECT_EQ(plain[0x0000], 0xAB);
    EXPECT_EQ(plain[0x0001], 0xAB);
    // The byte just past the segment, linear 0x50000 + 0x10000 = 0x60000, must stay untouched; a
    // fill that did not wrap would have written there.
    EXPECT_EQ(machine.Ram()[platform::LinearAddress(segment, 0) + 0x10000], 0);
    // Words are little-endian and wrap as well: the low byte 0x34 goes to the last offset, the
    // high byte 0x12 to offset 0.
    platform::PokeWord(segment, 0xFFFF, 0x1234);
    EXPECT_EQ(plain[0xFFFF], 0x34);
    EXPECT_EQ(plain[0x0000], 0x12);
    EXPECT_EQ(platform::PeekWord(segment, 0xFFFF), 0x1234);
}

TEST(Memory, BlockMovesOfDwordsAscend) {
    Machine machine;
    uint8_t* a = platform::PlainMemory(0x5000);
    for (int i = 0; i < 16; ++i) a[i] = uint8_t(i + 1);
    // A forward move onto its own tail repeats the first word, as REP MOVSD does.
    platform::MoveDwords(0x5000, 0, 0x5000, 4, 3);
    // The source comes first in the call: offset 0 to offset 4, three dwords. The second dword
    // reads what the first one just wrote, so 1 2 3 4 spreads to the end. A copy that allows for
    // overlap, like memmove, would give 1 to 4 and then 1 to 12.
    const uint8_t expected[16] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(a, expected, 16), 0);
}

TEST(Memory, VideoWindowIsNotPlain) {
    Machine machine;
    // A segment counts as video if either end touches a device. 0x9800 starts in ordinary memory
    // at 0x98000 but ends at 0xA7FFF, beyond the start of the video window at 0xA0000, so handing
    // out a plain pointer would bypass the device.
    for (platform::Segment segment : {0xA000, 0xB800, 0x9800}) {
        if (machine.DeviceAt(platform::LinearAddress(segment, 0)) ||
            machine.DeviceAt(platform::LinearAddress(segment, 0xFFFF))) {
            EXPECT_EQ(platform::PlainMemory(segment), nullptr) << std::hex << segment;
        }
    }
}

TEST(DosMemory, HandsOutExactBlocksAndRefusesWhenFull) {
    MachineConfig config;
    config.conventionalKB = 200;  // room for three 64 KB blocks
    Machine machine(config);
    platform::Segment blocks[3] = {};
    // Sizes are in paragraphs of 16 bytes: 4096 of them are 64 KB. The 200 KB hold 200 x 64 =
    // 12800 paragraphs, so three blocks take 12288 and leave 512, too few for a fourth.
    for (auto& block : blocks) ASSERT_TRUE(platform::AllocateMemory(4096, block));
    // Segments also count paragraphs, so a difference of exactly 4096 means that the blocks touch,
    // with no room between them for bookkeeping.
    EXPECT_EQ(blocks[1] - blocks[0], 4096);
    EXPECT_EQ(blocks[2] - blocks[1], 4096);
    platform::Segment refused = 0x1234;
    EXPECT_FALSE(platform::AllocateMemory(4096, refused));
    EXPECT_EQ(refused, 0x1234);  // untouched on refusal
    EXPECT_TRUE(platform::FreeMemory(blocks[1]));
    EXPECT_FALSE(platform::FreeMemory(blocks[1]));  // not a block any more
    platform::Segment again = 0;
    ASSERT_TRUE(platform::AllocateMemory(4096, again));
    EXPECT_EQ(again, blocks[1]);  // the freed hole is reused
    // With the hole filled again, only the 512 paragraphs at the end are free.
    EXPECT_EQ(machine.dosMemory().LargestFree(), 200u * 64 - 3 * 4096);
}

TEST(DosMemory, SmallBlocksFitBetweenLargeOnes) {
    Machine machine;
    platform::Segment a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(platform::AllocateMemory(100, a));
    ASSERT_TRUE(platform::AllocateMemory(4096, b));
    ASSERT_TRUE(platform::FreeMemory(a));
    ASSERT_TRUE(platform::AllocateMemory(60, c));
    ASSERT_TRUE(platform::AllocateMemory(60, d));
    // The second small block cannot use the hole: 100 - 60 leaves 40 paragraphs, so it goes behind
    // the large block.
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, b + 4096);  // 40 paragraphs were left in the hole: too few
    // A request for zero paragraphs is refused rather than answered with an empty block.
    EXPECT_FALSE(platform::AllocateMemory(0, a));
}

// Looks for the expanded memory manager the way DOS programs do: vector 0x67 points into the
// driver's segment, whose header has the device name at offset 10. Only the vector's segment is
// used, not its offset.
bool SignatureAtVector67(Machine& machine) {
    const platform::FarPointer vector = pc::ReadVector(machine, 0x67);
    char name[8];
    for (int i = 0; i < 8; ++i) name[i] = char(platform::PeekByte(vector.segment, uint16_t(10 + i)));
    return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

TEST(ExpandedMemory, SignatureOnlyWhenTheManagerIsPresent) {
    {
        Machine machine;
        EXPECT_TRUE(SignatureAtVector67(machine));
        // 4096 KB in pages of 16 KB make 256 free pages by default.
        EXPECT_EQ(machine.expandedMemory().FreePages(), 4096u / 16);
    }
    {
        MachineConfig config;
        config.expandedMemory = false;
        Machine machine(config);
        EXPECT_FALSE(SignatureAtVector67(machine));
        uint16_t handle = 0;
        EXPECT_FALSE(machine.expandedMemory().Allocate(1, handle));
    }
}

// Handlers are plain functions without arguments, so they report through these globals. A test
// that counts calls must set handlerCalls to 0 first.
int handlerCalls = 0;
// Starts as true so that the later check for false can pass only if CountingHandler really ran.
bool interruptsOnInside = true;
// Sends no end of interrupt on purpose, which leaves its IRQ in service.
void CountingHandler() {
    ++handlerCalls;
    interruptsOnInside = pc::Machine::Current().InterruptsEnabled();
}
void AcknowledgingHandler() {
    ++handlerCalls;
    // Command 0x20 to port 0x20 is the end of interrupt for the first interrupt controller; it
    // lets the next request through.
    platform::OutByte(0x20, 0x20);
}

TEST(Interrupts, VectorsSaveAndRestoreExactly) {
    Machine machine;
    const platform::FarPointer original = platform::GetInterruptVector(9);
    const platform::FarPointer hook = platform::AddressOfHandler(CountingHandler);
    // The same function must give the same address each time, and different functions different
    // ones, or a saved vector could not be compared with a hook.
    EXPECT_EQ(platform::AddressOfHandler(CountingHandler), hook);
    EXPECT_NE(platform::AddressOfHandler(AcknowledgingHandler), hook);
    platform::SetInterruptVector(9, hook);
    EXPECT_EQ(platform::GetInterruptVector(9), hook);
    platform::SetInterruptVector(9, original);
    EXPECT_EQ(platform::GetInterruptVector(9), original);
    EXPECT_EQ(pc::ReadVector(machine, 9), original);
}

TEST(Interrupts, AnIrqWaitsForItsEndOfInterrupt) {
    struct Case {
        platform::InterruptHandler handler;
        int callsAfterTwoIrqs;
    };
    // Without an end of interrupt the second request is held back, so there is one call; with it
    // both arrive. The new machine for each case also drops the interrupt left in service by the
    // first.
    for (const Case& c : {Case{CountingHandler, 1}, Case{AcknowledgingHandler, 2}}) {
        Machine machine;
        handlerCalls = 0;
        platform::SetInterruptVector(9, platform::AddressOfHandler(c.handler));
        // IRQ 1 arrives through vector 9, as the first controller's lines start at vector 8. The
        // port read after each request gives the machine a step in which to deliver it.
        machine.RaiseIrq(1);
        platform::InByte(IdlePort);
        machine.RaiseIrq(1);
        platform::InByte(IdlePort);
        EXPECT_EQ(handlerCalls, c.callsAfterTwoIrqs);
    }
    // CountingHandler recorded this in the first case: a handler is entered with interrupts
    // disabled.
    EXPECT_FALSE(interruptsOnInside);
}

TEST(Interrupts, DisabledInterruptsWaitUntilEnabled) {
    Machine machine;
    handlerCalls = 0;
    platform::SetInterruptVector(9, platform::AddressOfHandler(AcknowledgingHandler));
    platform::DisableInterrupts();
    machine.RaiseIrq(1);
    platform::InByte(IdlePort);
    EXPECT_EQ(handlerCalls, 0);
    // The request is raised only once, while interrupts are off, so the call counted below shows
    // that it was kept and not lost.
    platform::EnableInterrupts();
    platform::InByte(IdlePort);
    EXPECT_EQ(handlerCalls, 1);
}

TEST(Random, RepeatsFromItsSeedAndStaysInRange) {
    std::vector<uint16_t> first, second;
    // Each run has a machine of its own, destroyed before the next is made, so both start from the
    // same seed.
    for (auto* run : {&first, &second}) {
        Machine machine;
        for (int i = 0; i < 1000; ++i) run->push_back(platform::Random(25));
    }
    EXPECT_EQ(first, second);
    EXPECT_LT(*std::max_element(first.begin(), first.end()), 25);
    // Values run from 0 to 24; a thousand draws are enough for the lowest to turn up, and the
    // fixed seed makes the outcome repeatable.
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), 0);
    // The machines of the loop are gone by now, and Random needs a current one. A range of 0 gives
    // 0 instead of a division by zero.
    Machine machine;
    EXPECT_EQ(platform::Random(0), 0);
}

}  // namespace
