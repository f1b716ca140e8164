// Host keys as PC keys: SDL scancodes to set-1 make codes.
#pragma once

#include <optional>

#include "platform/pc/keyboard.h"

namespace host {

// The PC key for an SDL_Scancode, or nothing for a key the PC does not have.
std::optional<pc::ScanKey> PcKeyForScancode(int scancode);

}  // namespace host
