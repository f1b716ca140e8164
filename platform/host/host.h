// The host: reads the command line, builds the emulated PC and runs the demo
// program on it, in a window or headless.
#pragma once

#include <optional>

#include "platform/host/cli/data_search.h"
#include "platform/host/session/chapters.h"
#include "platform/host/session/run.h"
#include "platform/sound/position.h"

namespace host {

// The whole of tarnvale's main: returns the process exit code. Without
// --data, `dataFiles` (when any) are looked for as FindDataDirectory says.
// A program that `asksQuestions` waits for keys before anything else: run
// headless, it needs --answers or --keys. `showEnd`, the music position at
// which the program ends its show, is what a recording's progress counts to
// (else the song's length). `chapters` name the steps the program marks
// (platform::MarkChapter), for the window's title, --chapters and seeking.
int Main(int argc, char** argv, ProgramEntry entry, const DataFiles& dataFiles = {}, bool asksQuestions = false,
         std::optional<sound::MusicPosition> showEnd = {}, const Chapters& chapters = {});

}  // namespace host
