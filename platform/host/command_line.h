// The command line of tarnvale: options of the emulated PC and its host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

struct Options {
    pc::MachineConfig machine;
    bool headless = false;
    std::string audioOut;  // --audio-out: a WAV copy of what the card plays
    bool showHelp = false;
    bool showVersion = false;
};

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);
std::string HelpText();

}  // namespace host
