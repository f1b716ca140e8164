// Running the demo program on the machine: its top level, where every way out
// of the program ends.
#pragma once

#include <functional>
#include <string>

namespace pc {

class Machine;

// Runs `entry` as the program: catches the program's end from wherever it is
// raised, runs the exit handlers once each, restores the keyboard vector (and a
// text mode after a run-time error) and returns the exit code.
int RunProgram(Machine& machine, const std::function<void()>& entry);

// The text screen (80x25 at B800:0000) as UTF-8 lines, trailing blanks and
// blank rows at the bottom dropped; empty when the display is not in text mode.
std::string TextScreenAsText(Machine& machine);

}  // namespace pc
