// What tarnvale says about itself, written once: --help (HelpText in
// command_line.h) and the manual page tarnvale.6 come from the same option
// table and the same paragraphs here.
#pragma once

#include <string>

#include "platform/host/cli/data_search.h"

namespace host {

// The manual page in man(7) markup. `installedExample` is the data folder of
// an installed program, shown as an example (e.g. /usr/share/games/tarnvale).
std::string ManualPage(const DataFiles& dataFiles, const std::string& installedExample);

}  // namespace host
