// Keys typed into a window (the SDL window's or the page's): queued on the
// host's thread, handed to the emulated keyboard on the machine's.
#pragma once

#include <vector>

#include "platform/pc/keyboard.h"

namespace host {

struct KeyAction {
    enum Kind { Press, Release, ReleaseAll } kind;
    pc::ScanKey key;
};

// Real keys follow the keyboard's own buffer: a make code stays at port 60h
// until the program's own code has read it, and the codes after it wait.
inline void DeliverKeyActions(const std::vector<KeyAction>& actions, pc::KeyboardController& keyboard) {
    for (const KeyAction& action : actions) {
        switch (action.kind) {
            case KeyAction::Press: keyboard.PressReal(action.key); break;
            case KeyAction::Release: keyboard.Release(action.key); break;
            case KeyAction::ReleaseAll: keyboard.ReleaseAll(); break;
        }
    }
}

}  // namespace host
