// The host: reads the command line, builds the emulated PC and runs the demo
// program on it, in a window or headless.
#pragma once

namespace host {

using ProgramEntry = void (*)();

// The whole of tarnvale's main: returns the process exit code.
int Main(int argc, char** argv, ProgramEntry entry);

}  // namespace host
