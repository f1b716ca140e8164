/*
 * Tells the effects how far the music has played and whether ESC was pressed. The waits poll the
 * position in a busy loop, while KeyboardHook sets EscapeFlag from the keyboard interrupt. Install
 * and remove must come in pairs, as the old vector is kept in a single variable.
 */
#include "demo/music_sync.h"

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound_engine.h"

uint8_t EscapeFlag = 0;
platform::FarPointer SavedKeyboardVector;
bool KeyboardHookInstalled = false;

namespace {

constexpr uint8_t KeyboardVector = 9;
constexpr uint16_t KeyboardDataPort = 0x60;
constexpr uint16_t InterruptControllerPort = 0x20;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint8_t EscapeMakeCode = 1;

}  // namespace

bool MusicReached(int16_t order, int16_t row) {
    const int16_t playingOrder = int16_t(platform::PlayingOrder(255));
    // The row counts only within the same order: for a target of (1, 32), order 2 row 0 has
    // reached it and order 1 row 31 has not.
    if (playingOrder > order) return true;
    if (playingOrder < order) return false;
    return int16_t(platform::PlayingRow()) >= row;
}

void WaitForMusic(MusicPosition position) {
    while (!MusicReached(position)) {
    }
}

bool WaitForMusicUnlessEscaped(MusicPosition position) {
    while (EscapeFlag == 0) {
        // The flag is read again because the interrupt can set it while the position is being
        // compared.
        if (MusicReached(position)) return EscapeFlag == 0;
    }
    return false;
}

void KeyboardHook() {
    platform::DisableInterrupts();
    if (platform::InByte(KeyboardDataPort) == EscapeMakeCode) EscapeFlag = 1;
    // The old handler is not called, so the interrupt has to be acknowledged here; otherwise the
    // controller would hold back further keys.
    platform::OutByte(InterruptControllerPort, EndOfInterrupt);
}

void InstallKeyboardHook() {
    SavedKeyboardVector = platform::GetInterruptVector(KeyboardVector);
    platform::SetInterruptVector(KeyboardVector, platform::AddressOfHandler(KeyboardHook));
    KeyboardHookInstalled = true;
}

void RemoveKeyboardHook() {
    // Keeps a second call, or one before the install, from writing a stale or empty vector.
    if (!KeyboardHookInstalled) return;
    platform::SetInterruptVector(KeyboardVector, SavedKeyboardVector);
    KeyboardHookInstalled = false;
}
