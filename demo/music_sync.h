// The show's two links to the outside while it plays: the music's position and
// the escape key.
#pragma once

#include <cstdint>

#include "platform/types.h"

// A position of the music: an entry of the order list and a row of its pattern.
struct MusicPosition {
    int16_t order;
    int16_t row;
};

// True when the music plays at or past (order, row).
bool MusicReached(int16_t order, int16_t row);
inline bool MusicReached(MusicPosition position) {
    return MusicReached(position.order, position.row);
}

// Busy-waits until the music reaches `position`; ESC is not looked at.
void WaitForMusic(MusicPosition position);
// The same wait, cut short by ESC: false when ESC was pressed.
bool WaitForMusicUnlessEscaped(MusicPosition position);

// Set to 1 by KeyboardHook when ESC is pressed; never cleared during the show.
extern uint8_t EscapeFlag;
extern platform::FarPointer SavedKeyboardVector;
extern bool KeyboardHookInstalled;

// The keyboard interrupt handler of the show: raises EscapeFlag on ESC's make
// code and passes no key on.
void KeyboardHook();
void InstallKeyboardHook();
void RemoveKeyboardHook();
