// The keys typed into a front end (the SDL window, the page) on its own
// thread, waiting for the machine's thread to hand them to the emulated
// keyboard. Keys of the host (pause, seeks) never come here: the front end
// gives them to the session.
#pragma once

#include <mutex>
#include <vector>

#include "platform/pc/keyboard.h"

namespace host {

struct KeyAction {
    enum Kind { Press, Release, ReleaseAll } kind;
    pc::ScanKey key;
};

class KeyQueue {
public:
    // From the front end's thread.
    void Push(KeyAction action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(action);
    }

    // From the machine's thread. Real keys follow the keyboard's own buffer:
    // a make code stays at port 60h until the program's own code has read
    // it, and the codes after it wait.
    void DeliverTo(pc::KeyboardController& keyboard) {
        std::vector<KeyAction> actions;
        {
            std::lock_guard lock(mutex_);
            if (actions_.empty()) return;
            actions.swap(actions_);
        }
        for (const KeyAction& action : actions) {
            switch (action.kind) {
                case KeyAction::Press: keyboard.PressReal(action.key); break;
                case KeyAction::Release: keyboard.Release(action.key); break;
                case KeyAction::ReleaseAll: keyboard.ReleaseAll(); break;
            }
        }
    }

private:
    std::mutex mutex_;
    std::vector<KeyAction> actions_;
};

}  // namespace host
