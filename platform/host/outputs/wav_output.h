// --audio-out: the card's sound of every run the viewer was shown, one after
// another with no gap and no overlap, in the card's own format (the same in
// every run, as the answers are).
#pragma once

#include <memory>
#include <string>

#include "platform/host/outputs/output.h"

namespace host {

class CardSpan;
class QueuedCardListener;
class WavWriter;

class WavOutput final : public Output {
public:
    // Null, with `error` set to one line, when the file cannot be made.
    static std::unique_ptr<WavOutput> Open(const std::string& path, std::string& error);
    ~WavOutput() override;

    // Each run is heard from its landing frame's own time up to its jump.
    void RunPrepared(pc::Machine& machine, bool firstRun) override;
    void Landed(const Landing& landing) override;
    void Jumped(uint64_t runTime) override;
    void RunEnded(pc::Machine& machine, const std::string& why) override;
    // A note (nothing was played) goes to the standard error; that is no error.
    std::string Complete(pc::Machine& last) override;
    // Leaves no file, and says nothing.
    void Discard(pc::Machine& last) override;
    bool Failed() const override;

private:
    WavOutput();
    void LeaveRun(pc::Machine& machine);
    std::unique_ptr<WavWriter> file_;
    // The file's writes, off the thread that mixes the card.
    std::unique_ptr<QueuedCardListener> queue_;
    std::unique_ptr<CardSpan> span_;  // each run's part of the card's sound
};

}  // namespace host
