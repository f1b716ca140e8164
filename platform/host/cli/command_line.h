// The command line of tarnvale: options of the emulated PC and its host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/cli/data_search.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/moments.h"
#include "platform/host/outputs/record/recording.h"
#include "platform/pc/machine.h"

namespace host {

struct Options {
    pc::MachineConfig machine;
    bool dataGiven = false;  // --data; else the data files are searched for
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
    std::optional<Moment> from;  // --from: full speed and silent up to this moment
    bool mute = false;           // --mute: no host sound device
    RecordOptions record;  // --record, --record-fps, --record-size
    std::optional<RecordContainer> recordFormat;  // --record-format
    bool listChapters = false;  // --chapters: print the show's chapters and exit
    bool loop = false;          // --loop: the show again and again, until Esc
    bool crt = false;           // --crt: the window's picture as a period monitor showed it
};

// Whether a key script holds a seek key (PageDown, PageUp, Home).
bool HasSeekKeys(const std::vector<KeyEvent>& keys);

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// Every option as --help and the manual page describe it, in --help's order.
struct OptionDoc {
    std::string name;
    std::string value;  // the value's placeholder; empty for a flag
    std::string help;
};
std::vector<OptionDoc> OptionDocs();

// --help: the options, then how the data files are found, the host keys and
// the exit codes (usage.cpp, from the same tables as the manual page).
std::string HelpText(const DataFiles& dataFiles = {});

}  // namespace host
