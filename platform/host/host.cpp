#include "platform/host/host.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/command_line.h"
#include "platform/host/host_audio.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"

namespace host {

namespace {

constexpr int UsageExitCode = 2;

int RunOnMachine(const Options& options, ProgramEntry entry) {
    pc::MachineConfig config = options.machine;
    config.realTime = !options.headless;
    pc::Machine machine(config);
    if (const std::string error = StartHostAudio(machine, options); !error.empty()) {
        std::cerr << "tarnvale: " << error << "\n";
        return UsageExitCode;
    }
    const int exitCode = pc::RunProgram(machine, entry);
    FinishHostAudio(machine, options);
    std::cout << pc::TextScreenAsText(machine) << std::flush;
    return exitCode;
}

}  // namespace

int Main(int argc, char** argv, ProgramEntry entry) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParseResult parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        std::cerr << "tarnvale: " << parsed.error << "\n";
        return UsageExitCode;
    }
    if (parsed.options.showHelp) {
        std::cout << HelpText();
        return 0;
    }
    if (parsed.options.showVersion) {
        std::cout << "tarnvale " << TARNVALE_VERSION << "\n";
        return 0;
    }
    return RunOnMachine(parsed.options, entry);
}

}  // namespace host
