// The host: reads the command line, builds the emulated PC and runs the demo
// program on it, in a window or headless.
#pragma once

#include "platform/host/chapters.h"
#include "platform/host/data_search.h"

namespace host {

using ProgramEntry = void (*)();

// The whole of tarnvale's main: returns the process exit code. Without
// --data, `dataFiles` (when any) are looked for as FindDataDirectory says.
// A program that `asksQuestions` waits for keys before anything else: run
// headless, it needs --answers or --keys. `chapters` name the steps the
// program marks (platform::MarkChapter), for the window's title, --chapters
// and seeking.
int Main(int argc, char** argv, ProgramEntry entry, const DataFiles& dataFiles = {}, bool asksQuestions = false,
         const Chapters& chapters = {});

}  // namespace host
