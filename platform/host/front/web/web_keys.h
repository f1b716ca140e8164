// The page's keys as PC keys: KeyboardEvent.code names to set-1 make codes.
#pragma once

#include <optional>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace host {

// The PC key for a KeyboardEvent.code ("KeyA", "Enter", "ArrowDown", ...), or
// nothing for a key the PC does not have.
std::optional<pc::ScanKey> PcKeyForDomCode(std::string_view code);

}  // namespace host
