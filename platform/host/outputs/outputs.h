// The outputs of a session: the front end the viewer watches on, and the
// files the command line asks for. Each event goes to the files in the order
// they were opened, then to the front end; at the end the front end goes
// first (the window closes), then the files in the reverse order of opening,
// so that the closing text screen is on the terminal before the lines of the
// files that take long to complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/front/front_end.h"
#include "platform/host/outputs/output.h"

namespace host {

class Outputs {
public:
    explicit Outputs(std::unique_ptr<FrontEnd> front) : front_(std::move(front)) {}
    void Add(std::unique_ptr<Output> output) { files_.push_back(std::move(output)); }
    FrontEnd& front() { return *front_; }

    void RunPrepared(pc::Machine& machine, bool firstRun) {
        InOrder([&](Output& output) { output.RunPrepared(machine, firstRun); });
    }
    void Landed(const Landing& landing) {
        InOrder([&](Output& output) { output.Landed(landing); });
    }
    void Frame(const ShownFrame& shown) {
        InOrder([&](Output& output) { output.Frame(shown); });
    }
    void Jumped(uint64_t runTime) {
        InOrder([&](Output& output) { output.Jumped(runTime); });
    }
    void RunEnded(pc::Machine& machine, const std::string& why) {
        InOrder([&](Output& output) { output.RunEnded(machine, why); });
    }
    bool Failed() const {
        bool failed = false;
        InOrder([&](const Output& output) { failed = failed || output.Failed(); });
        return failed;
    }
    // Completes every output; the first error line, or empty.
    std::string Complete(pc::Machine& last) {
        std::string first;
        InClosingOrder([&](Output& output) {
            const std::string error = output.Complete(last);
            if (first.empty()) first = error;
        });
        return first;
    }
    void Discard(pc::Machine& last) {
        InClosingOrder([&](Output& output) { output.Discard(last); });
    }

private:
    template <typename Call>
    void InOrder(Call call) const {
        for (const auto& file : files_) call(*file);
        call(*front_);
    }
    template <typename Call>
    void InClosingOrder(Call call) const {
        call(*front_);
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) call(**it);
    }

    std::unique_ptr<FrontEnd> front_;
    std::vector<std::unique_ptr<Output>> files_;
};

}  // namespace host
