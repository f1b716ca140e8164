// The command line: arguments separated by NUL bytes. Every command line is
// options or an error, never a crash.
#include <string>
#include <vector>

#include "platform/host/cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += char(data[i]);
        }
    }
    (void)host::ParseCommandLine(arguments);
    return 0;
}
