// The program's last text screen, left readable on the terminal once the
// show is over (DOS leaves it on the screen): on the standard error when an
// output streams to the standard output. A refused run leaves none: it would
// only show a question.
#pragma once

#include <iostream>

#include "platform/host/outputs/output.h"
#include "platform/pc/program_runtime.h"

namespace host {

class ClosingText final : public Output {
public:
    explicit ClosingText(bool onStandardError) : stream_(onStandardError ? std::cerr : std::cout) {}

    std::string Complete(pc::Machine& last) override {
        stream_ << pc::TextScreenAsText(last) << std::flush;
        return {};
    }

private:
    std::ostream& stream_;
};

}  // namespace host
