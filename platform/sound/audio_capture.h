// --audio-out: a WAV copy of what the card plays, in the card's own format.
#pragma once

#include <string>

namespace pc {
class Machine;
}

namespace sound {

// Starts writing what the machine's card plays to a temporary file beside
// `path`. Returns an error line, or an empty string.
std::string StartCapture(pc::Machine& machine, const std::string& path);

// Stops the card's output, completes the file and gives it the name asked
// for. Returns an error line, a note when nothing was played (no file is
// written then), or an empty string.
std::string FinishCapture(pc::Machine& machine);

}  // namespace sound
