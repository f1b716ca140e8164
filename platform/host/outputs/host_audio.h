// The host's side of the machine's sound: the audio device when the machine
// runs in real time, and the --audio-out copy.
#pragma once

#include <memory>
#include <string>

#include "platform/host/cli/command_line.h"

namespace pc {
class Machine;
}

namespace host {

class CardSpan;
class WavWriter;

class HostAudio {
public:
    HostAudio();
    ~HostAudio();
    HostAudio(const HostAudio&) = delete;
    HostAudio& operator=(const HostAudio&) = delete;

    // For each run. Returns an error line, or an empty string. With --from
    // the copy of the card's sound waits for StartCapture; it is opened in
    // the first run only.
    std::string Start(pc::Machine& machine, const Options& options);
    // The --audio-out copy from now on.
    void StartCapture(pc::Machine& machine);
    // A seek: the copy of the run under way ends at its time `jumpTime` (from
    // any thread); LeaveRun, once the run has stopped, lets go of its card;
    // ContinueCapture goes on in the next run from its landing moment.
    void EndRunAt(uint64_t jumpTime);
    void LeaveRun(pc::Machine& machine);
    void ContinueCapture(pc::Machine& machine, uint64_t landing);
    // Leaves no --audio-out file, and says nothing.
    void Discard(pc::Machine& machine);
    // True once a write of the --audio-out copy has failed.
    bool Failed() const;
    // Completes the --audio-out file. An error line, or empty; a note (nothing
    // was played) goes to the standard error.
    std::string Finish(pc::Machine& machine);

private:
    std::unique_ptr<WavWriter> capture_;
    std::unique_ptr<CardSpan> span_;  // each run's part of the card's sound
};

}  // namespace host
