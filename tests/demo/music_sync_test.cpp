// Music positions and the escape key.
#include <gtest/gtest.h>

#include "demo/music_sync.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/pc/interrupt_controller.h"
#include "platform/console.h"
#include "platform/pc/keyboard.h"
#include "platform/ports.h"
#include "platform/timer.h"
#include "platform/pc/program_runtime.h"
#include "screen/screen.h"
#include "platform/pc/machine.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"

namespace {

// A position is reached when its order is above the target's, or equal with the row at or past the
// target row. So 36:0 is past 35:50 although its row is lower, while 35:49 is not.
TEST(MusicReached, ComparesOrderThenRow) {
    struct Case {
        uint8_t order, row;
        int16_t targetOrder, targetRow;
        bool reached;
    };
    // The last two cases need signed comparisons: 2:10 is past -1:0 and past 2:-5, whereas -1 read
    // as unsigned would be 65535 and out of reach.
    const Case cases[] = {
        {3, 63, 4, 0, false}, {4, 0, 4, 0, true},     {5, 0, 4, 0, true},
        {35, 49, 35, 50, false}, {35, 50, 35, 50, true}, {36, 0, 35, 50, true},
        {0, 0, 0, 0, true},    {255, 0, 63, 0, true},  {0, 31, 0, 32, false},
        {19, 0, 19, 0, true},  {2, 10, -1, 0, true},   {2, 10, 2, -5, true},
    };
    pc::Machine machine;
    for (const Case& c : cases) {
        fake_engine::Reset();
        fake_engine::Get().order = c.order;
        fake_engine::Get().row = c.row;
        EXPECT_EQ(MusicReached(c.targetOrder, c.targetRow), c.reached)
            << int(c.order) << ":" << int(c.row) << " vs " << c.targetOrder << ":" << c.targetRow;
    }
}

// The machine's clock counts the queries. An order below the target settles the answer at once, an
// equal one needs the row as well, and since the start time is not taken again the total is 1 + 2
// = 3.
TEST(MusicReached, EachCallQueriesTheEngine) {
    pc::Machine machine;
    fake_engine::Reset();
    fake_engine::Get().order = 4;
    const uint64_t start = machine.Now();
    MusicReached(5, 0);  // order below: one query
    EXPECT_EQ(machine.Now() - start, machine.costs().engineQuery);
    MusicReached(4, 10);  // same order: the row too
    EXPECT_EQ(machine.Now() - start, 3 * machine.costs().engineQuery);
}

int chainedCalls = 0;
void PreviousHandler() {
    ++chainedCalls;
    // The end-of-interrupt command to the interrupt controller. Without it IRQ 1 would stay in
    // service and hold back the next key.
    platform::OutByte(0x20, 0x20);
}

class KeyboardHookTest : public ::testing::Test {
protected:
    // The flags and the counter are globals that outlive a test, so each test starts them afresh.
    // Vector 9, where IRQ 1 arrives, gets the counting handler before any hook is installed, so
    // that this is the one saved and restored.
    void SetUp() override {
        EscapeFlag = 0;
        KeyboardHookInstalled = false;
        chainedCalls = 0;
        platform::SetInterruptVector(9, platform::AddressOfHandler(PreviousHandler));
    }
    // One key code through IRQ 1, delivered at the next poll.
    void Press(uint8_t code) {
        // The code has to be in place before the poll, because the handler reads it when the
        // interrupt is delivered.
        board.keyboardData = code;
        machine.RaiseIrq(1);
        machine.Poll();
    }
    pc::Machine machine;
    FakeBoard board{machine};
};

// A key's release code is its press code with bit 7 set, so ESC sends 0x01 going down and 0x81
// coming up. Only the first may raise the flag.
TEST_F(KeyboardHookTest, OnlyTheMakeCodeOfEscRaisesTheFlag) {
    struct Case {
        std::vector<uint8_t> codes;
        uint8_t flag;
    };
    const Case cases[] = {
        {{0x81}, 0},               // ESC released without its press
        {{0x1E, 0x9E}, 0},         // A pressed and released
        {{0xE0, 0x48, 0xE0, 0xC8}, 0},  // an arrow key with its prefixes
        {{0x1C}, 0},
        {{0x01}, 1},
        {{0x01, 0x81}, 1},         // released again: the flag stays
        {{0x01, 0x01, 0x01}, 1},   // held: repeats change nothing
    };
    for (const Case& c : cases) {
        // The hook does not lower a raised flag, so each case clears it first.
        EscapeFlag = 0;
        InstallKeyboardHook();
        for (uint8_t code : c.codes) Press(code);
        EXPECT_EQ(EscapeFlag, c.flag);
        RemoveKeyboardHook();
    }
    EXPECT_EQ(chainedCalls, 0);  // never passed on
}

TEST_F(KeyboardHookTest, EndsEveryInterruptAndReadsThePortOnce) {
    InstallKeyboardHook();
    for (int i = 0; i < 5; ++i) Press(0x1E);
    EXPECT_EQ(board.dataReads, 5);  // each IRQ got through: the EOI was written each time
    EXPECT_EQ(machine.pic().InService(), 0);
    RemoveKeyboardHook();
    Press(0x1E);
    EXPECT_EQ(chainedCalls, 1);  // the previous handler is back
}

// Removal acts only while the hook is installed. Otherwise it would write a stale saved address
// into vector 9.
TEST_F(KeyboardHookTest, RemovingTwiceRestoresOnce) {
    const platform::FarPointer previous = platform::GetInterruptVector(9);
    RemoveKeyboardHook();  // before any installation: nothing
    EXPECT_EQ(platform::GetInterruptVector(9), previous);
    InstallKeyboardHook();
    EXPECT_EQ(SavedKeyboardVector, previous);
    EXPECT_EQ(platform::GetInterruptVector(9), platform::AddressOfHandler(KeyboardHook));
    RemoveKeyboardHook();
    EXPECT_EQ(platform::GetInterruptVector(9), previous);
    // Stands for a handler put in after the removal; a second removal must not overwrite it with
    // the saved vector.
    const platform::FarPointer elsewhere{0x1234, 0x5678};
    platform::SetInterruptVector(9, elsewhere);
    RemoveKeyboardHook();
    EXPECT_EQ(platform::GetInterruptVector(9), elsewhere);
}

}  // namespace

namespace {

TEST(OutOfMemory, EndsWithTheKeyboardVectorRestored) {
    pc::MachineConfig config;
    config.conventionalKB = 60;  // less than one screen buffer
    pc::Machine machine(config);
    const platform::FarPointer powerOn = platform::GetInterruptVector(9);
    const int exitCode = pc::RunProgram(machine, [] {
        InitScreenLayer();
        // Set before the allocation, which fails for want of a 64 KB block and ends the program
        // with exit code 1. The cleanup then has to take the hook out, or vector 9 would still
        // point into the ended program.
        SetOutOfMemoryCleanup(RemoveKeyboardHook);
        InstallKeyboardHook();
        ScreenBuffer buffer = 0;
        AllocScreen(buffer);
    });
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(platform::GetInterruptVector(9), powerOn);
    EXPECT_FALSE(KeyboardHookInstalled);
    EXPECT_EQ(pc::TextScreenAsText(machine), "Could not allocate enough memory\nProgram ending...\n");
}

}  // namespace

namespace {

// With the machine's own keyboard: while the hook is in the vector the BIOS
// sees no key, and after its removal typing works again.
TEST(KeyboardHookOnTheRealKeyboard, KeepsTheBiosBufferEmptyUntilRemoved) {
    pc::Machine machine;
    EscapeFlag = 0;
    KeyboardHookInstalled = false;
    InstallKeyboardHook();
    for (const auto key : {pc::Keys::Enter, pc::Keys::Space, pc::Keys::Up, pc::Keys::Escape}) {
        machine.keyboard().Press(key);
        // Gives the machine time to deliver the key's interrupt before the next event.
        platform::Delay(5);
        machine.keyboard().Release(key);
        platform::Delay(5);
    }
    EXPECT_FALSE(platform::KeyPressed());
    EXPECT_EQ(EscapeFlag, 1);
    RemoveKeyboardHook();
    machine.keyboard().Press(pc::Keys::Space);
    platform::Delay(5);
    machine.keyboard().Release(pc::Keys::Space);
    platform::Delay(5);
    // Asserted, so that ReadKey runs only with a key waiting.
    ASSERT_TRUE(platform::KeyPressed());
    EXPECT_EQ(platform::ReadKey(), ' ');
}

}  // namespace
