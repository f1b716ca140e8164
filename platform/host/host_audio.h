// The host's side of the machine's sound: the audio device when the machine
// runs in real time, and the --audio-out copy.
#pragma once

#include <string>

#include "platform/host/command_line.h"

namespace pc {
class Machine;
}

namespace host {

// Returns an error line, or an empty string.
std::string StartHostAudio(pc::Machine& machine, const Options& options);
// Completes the --audio-out file; notes go to the standard error.
void FinishHostAudio(pc::Machine& machine, const Options& options);

}  // namespace host
