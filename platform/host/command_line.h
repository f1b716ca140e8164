// The command line of tarnvale: options of the emulated PC and its host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/key_script.h"
#include "platform/host/moments.h"
#include "platform/host/recording.h"
#include "platform/pc/machine.h"

namespace host {

struct Options {
    pc::MachineConfig machine;
    bool headless = false;
    std::string audioOut;  // --audio-out: a WAV copy of what the card plays
    bool showHelp = false;
    bool showVersion = false;
    std::vector<KeyEvent> keys;     // --keys
    std::vector<KeyEvent> answers;  // --answers
    std::vector<Moment> snapshots;  // --snapshot
    std::string snapshotDirectory = ".";
    std::string traceFile;
    bool fullscreen = false;
    int scale = 3;
    RecordOptions record;  // --record, --record-fps, --record-size
};

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);
std::string HelpText();

}  // namespace host
