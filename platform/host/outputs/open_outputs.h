// The one place that opens what the command line asks for: the front end and
// every file. Each is opened before the program starts, so that a bad path
// fails at once.
#pragma once

#include <memory>
#include <string>

#include "platform/host/cli/command_line.h"
#include "platform/host/outputs/outputs.h"
#include "platform/host/session/viewer_controls.h"

namespace host {

// Null, with `error` set to one line, when one cannot be opened.
std::unique_ptr<Outputs> OpenOutputs(const Options& options, ViewerControls& viewer, std::string& error);

}  // namespace host
