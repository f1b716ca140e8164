// The keyboard controller, its interrupt, and the BIOS keyboard handler and buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/memory.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/power_on.h"
#include "platform/timer.h"

namespace {

using pc::Machine;
using pc::ScanKey;
namespace Keys = pc::Keys;

std::vector<uint8_t> received;
bool sendEndOfInterrupt = true;

void RecordingHandler() {
    received.push_back(platform::InByte(0x60));
    if (sendEndOfInterrupt) platform::OutByte(0x20, 0x20);
}

// A machine whose interrupt 9 vector holds a handler of the program's own.
struct HookedMachine {
    Machine machine;
    HookedMachine() {
        received.clear();
        sendEndOfInterrupt = true;
        platform::SetInterruptVector(9, platform::AddressOfHandler(RecordingHandler));
    }
};

TEST(Keyboard, MakeAndBreakCodesOfSetOne) {
    struct Case {
        const char* name;
        ScanKey key;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"Esc", Keys::Escape, {0x01, 0x81}},     {"Enter", Keys::Enter, {0x1C, 0x9C}},
        {"Space", Keys::Space, {0x39, 0xB9}},    {"Up", Keys::Up, {0xE0, 0x48, 0xE0, 0xC8}},
        {"Down", Keys::Down, {0xE0, 0x50, 0xE0, 0xD0}}, {"Left", Keys::Left, {0xE0, 0x4B, 0xE0, 0xCB}},
        {"Right", Keys::Right, {0xE0, 0x4D, 0xE0, 0xCD}},
    };
    for (const Case& c : cases) {
        HookedMachine m;
        m.machine.keyboard().Press(c.key);
        platform::Delay(20);
        m.machine.keyboard().Release(c.key);
        platform::Delay(20);
        EXPECT_EQ(received, c.bytes) << c.name;
    }
}

TEST(Keyboard, KeysByName) {
    struct Case {
        const char* name;
        bool valid;
        ScanKey key;
    };
    const Case cases[] = {{"Esc", true, Keys::Escape}, {"enter", true, Keys::Enter}, {"Up", true, Keys::Up},
                          {"Down", true, Keys::Down},  {"Left", true, Keys::Left},   {"Right", true, Keys::Right},
                          {"Space", true, Keys::Space}, {"a", true, {0x1E}},         {"Q", true, {0x10}},
                          {"1", true, {0x02}},          {"0", true, {0x0B}},         {"0x1c", true, {0x1C}},
                          {"0x80", false, {}},          {"0x00", false, {}},         {"0xZZ", false, {}},
                          {"Tab", false, {}},           {"", false, {}},             {"ab", false, {}}};
    for (const Case& c : cases) {
        const auto key = pc::KeyByName(c.name);
        ASSERT_EQ(key.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(*key, c.key) << c.name;
        }
    }
}

int CountOf(uint8_t code) { return int(std::count(received.begin(), received.end(), code)); }

TEST(Keyboard, HeldKeyRepeatsItsMakeCode) {
    HookedMachine m;
    m.machine.keyboard().Press(Keys::Down);
    platform::Delay(499);
    EXPECT_EQ(CountOf(0x50), 1);  // no repeat before the typematic delay
    platform::Delay(500);
    // Repeats at 500 ms and every 91.7 ms after: six of them within the second.
    EXPECT_EQ(CountOf(0x50), 7);
    EXPECT_EQ(CountOf(0xE0), 7);  // each repeat of an extended key has its prefix
    m.machine.keyboard().Release(Keys::Down);
    platform::Delay(1000);
    EXPECT_EQ(CountOf(0x50), 7);
    EXPECT_EQ(CountOf(0xD0), 1);
    EXPECT_EQ(received.back(), 0xD0);
}

TEST(Keyboard, NoFurtherInterruptUntilTheEndOfInterrupt) {
    HookedMachine m;
    sendEndOfInterrupt = false;
    m.machine.keyboard().Press(pc::ScanKey{0x1E});
    m.machine.keyboard().Release(pc::ScanKey{0x1E});
    platform::Delay(50);
    EXPECT_EQ(received, std::vector<uint8_t>{0x1E});
    platform::OutByte(0x20, 0x20);
    platform::Delay(1);
    EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0x9E}));
}

TEST(Keyboard, TapReleasesOnlyAfterTheProgramReadsThePort) {
    Machine machine;  // the BIOS handler reads every byte, but that is not the program
    pc::KeyboardController& keyboard = machine.keyboard();
    keyboard.Tap(Keys::Down);
    keyboard.Tap(Keys::Enter);
    platform::Delay(100);
    EXPECT_EQ(keyboard.Latch(), 0x50);
    EXPECT_EQ(platform::InByte(0x60), 0x50);  // the program's read
    platform::Delay(100);
    EXPECT_EQ(keyboard.Latch(), 0x1C);  // the break went by, then the next tap's make
    EXPECT_EQ(platform::InByte(0x60), 0x1C);
    platform::Delay(100);
    EXPECT_EQ(keyboard.Latch(), 0x9C);
    EXPECT_TRUE(keyboard.Idle());
}

// Real keys typed faster than a polling program reads the port: every make
// code waits at port 60h for the program's read, in the order typed.
TEST(Keyboard, RealKeysWaitForTheProgramsReadInOrder) {
    Machine machine;
    pc::KeyboardController& keyboard = machine.keyboard();
    // Three zero-length taps of Down and one of Enter, all at the same instant.
    for (int i = 0; i < 3; ++i) {
        keyboard.PressReal(Keys::Down);
        keyboard.Release(Keys::Down);
    }
    keyboard.PressReal(Keys::Enter);
    keyboard.Release(Keys::Enter);
    std::vector<uint8_t> polled;
    for (int pass = 0; pass < 8; ++pass) {
        platform::Delay(100);  // a menu's pass: one read of the port
        polled.push_back(platform::InByte(0x60));
    }
    // Each press read once; the release before each next press goes by unread.
    EXPECT_EQ(polled, (std::vector<uint8_t>{0x50, 0x50, 0x50, 0x1C, 0x9C, 0x9C, 0x9C, 0x9C}));
    EXPECT_TRUE(keyboard.Idle());
}

TEST(Keyboard, RealKeyGivesWayWhenTheProgramNeverReadsThePort) {
    Machine machine;  // only the BIOS handler reads the port
    pc::KeyboardController& keyboard = machine.keyboard();
    keyboard.PressReal({0x1E});
    keyboard.Release({0x1E});
    keyboard.PressReal({0x30});
    keyboard.Release({0x30});
    platform::Delay(pc::KeyboardController::RealKeyReadWait / pc::NanosecondsPerMillisecond - 10);
    EXPECT_EQ(keyboard.Latch(), 0x1E);
    platform::Delay(2 * pc::KeyboardController::RealKeyReadWait / pc::NanosecondsPerMillisecond + 100);
    EXPECT_EQ(keyboard.Latch(), 0xB0);
    EXPECT_TRUE(keyboard.Idle());
    // The BIOS buffer got both keys.
    EXPECT_EQ(platform::ReadKey(), 'a');
    EXPECT_EQ(platform::ReadKey(), 'b');
}

TEST(Keyboard, StatusPortShowsAFullOutputBuffer) {
    HookedMachine m;
    platform::DisableInterrupts();
    m.machine.keyboard().Press(Keys::Escape);
    platform::Delay(5);
    EXPECT_EQ(platform::InByte(0x64) & 0x01, 0x01);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(platform::InByte(0x60), 0x01);
    EXPECT_EQ(platform::InByte(0x64) & 0x01, 0x00);
    platform::EnableInterrupts();
}

uint16_t BufferHead() { return platform::PeekWord(platform::BiosDataSegment, platform::BiosKeyboardHead); }
uint16_t BufferTail() { return platform::PeekWord(platform::BiosDataSegment, platform::BiosKeyboardTail); }

void Type(Machine& machine, ScanKey key) {
    machine.keyboard().Press(key);
    machine.keyboard().Release(key);
    platform::Delay(10);
}

TEST(BiosKeyboard, HandlerFillsTheBufferAndReadingEmptiesIt) {
    Machine machine;
    EXPECT_EQ(platform::GetInterruptVector(9), pc::BiosKeyboardEntry);
    EXPECT_FALSE(platform::KeyPressed());
    Type(machine, ScanKey{0x1E});  // a
    Type(machine, Keys::Enter);
    Type(machine, Keys::Up);
    EXPECT_EQ(BufferHead(), 0x1E);
    EXPECT_EQ(BufferTail(), 0x1E + 6);
    EXPECT_EQ(platform::PeekWord(0x40, 0x1E), 0x1E61);  // scan code high, character low
    EXPECT_EQ(platform::PeekWord(0x40, 0x20), 0x1C0D);
    EXPECT_EQ(platform::PeekWord(0x40, 0x22), 0x48E0);  // the cursor block's E0h marker
    const uint8_t expected[] = {'a', 13, 0, 0x48};
    for (uint8_t e : expected) {
        EXPECT_TRUE(platform::KeyPressed());
        EXPECT_EQ(platform::ReadKey(), e);
    }
    EXPECT_FALSE(platform::KeyPressed());
    EXPECT_EQ(BufferHead(), BufferTail());
}

TEST(BiosKeyboard, ShiftStatesAndCharacters) {
    struct Case {
        const char* name;
        std::vector<ScanKey> held;
        ScanKey key;
        uint16_t entry;  // scan code << 8 | character
        uint8_t shiftFlags;
    };
    const Case cases[] = {
        {"plain letter", {}, {0x1E}, 0x1E61, 0x00},
        {"shifted letter", {Keys::LeftShift}, {0x1E}, 0x1E41, 0x02},
        {"shifted digit", {{0x36}}, {0x02}, 0x0221, 0x01},
        {"ctrl letter", {Keys::LeftCtrl}, {0x2E}, 0x2E03, 0x04},
        {"alt letter", {Keys::LeftAlt}, {0x1E}, 0x1E00, 0x08},
        {"function key", {}, {0x3B}, 0x3B00, 0x00},
        {"keypad arrow without Num Lock", {}, {0x48}, 0x4800, 0x00},
    };
    for (const Case& c : cases) {
        Machine machine;
        for (ScanKey k : c.held) machine.keyboard().Press(k);
        platform::Delay(10);
        EXPECT_EQ(platform::PeekByte(0x40, 0x17), c.shiftFlags) << c.name;
        Type(machine, c.key);
        EXPECT_EQ(platform::PeekWord(0x40, 0x1E), c.entry) << c.name;
        machine.keyboard().ReleaseAll();
        platform::Delay(10);
        EXPECT_EQ(platform::PeekByte(0x40, 0x17), 0x00) << c.name;
    }
}

TEST(BiosKeyboard, CapsLockTogglesOnItsPressOnly) {
    Machine machine;
    machine.keyboard().Press({0x3A});
    platform::Delay(1200);  // repeats of the held lock key do not flip it again
    machine.keyboard().Release({0x3A});
    Type(machine, {0x1E});
    EXPECT_EQ(platform::PeekByte(0x40, 0x17), 0x40);
    EXPECT_EQ(platform::PeekWord(0x40, 0x1E), 0x1E41);
}

TEST(BiosKeyboard, FullBufferDropsFurtherKeys) {
    Machine machine;
    for (int i = 0; i < 20; ++i) Type(machine, {0x1E});
    int count = 0;
    while (platform::KeyPressed()) {
        platform::ReadKey();
        ++count;
    }
    EXPECT_EQ(count, 15);  // 16 slots, one always free
}

}  // namespace
