// What follows the frames a session shows: the trace, the snapshots, the WAV,
// the recording, the window or the page, the closing text screen. A session
// is one or more runs of the emulated PC (a seek and a new pass of --loop are
// new runs); each output hears of every run, in this order:
//
//   RunPrepared  the run's machine is made, before its program starts
//   Landed       the run reaches the moment it is shown from (power-on for
//                the first run without --from); at most once a run
//   Frame        each displayed frame, with its phase and the viewer's time
//   Jumped       a seek ends the run under way (any thread, any moment)
//   RunEnded     the run has stopped and another follows
//
// and at the end of the session Complete (or Discard, for a refused run).
// Every call but Jumped comes on one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace pc {
class Machine;
}

namespace host {

// Where a displayed frame stands in its run.
enum class FramePhase {
    Questions,  // --from in a window: the questions, shown but in no file
    Skipping,   // at full speed and silent up to the landing: not shown
    Showing,
};

struct ShownFrame {
    const pc::DisplayFrame& frame;  // its time is the run's own virtual time
    sound::MusicPosition music;
    // The time shown since the session began: the first run's own time, then
    // each run's continuing where the one before was left. None for the
    // frames a seek's run passes on its way to its landing.
    std::optional<uint64_t> viewerTime;
    FramePhase phase;
    int chapter = 0;  // of the show at the frame; 0 before it
};

struct Landing {
    pc::Machine& machine;
    bool firstRun;
    uint64_t time;          // the run's time of its first frame shown (0: power-on)
    int64_t viewerOffset;   // the viewer's time minus the run's, from here on
};

class Output {
public:
    virtual ~Output() = default;

    virtual void RunPrepared(pc::Machine& /*machine*/, bool /*firstRun*/) {}
    virtual void Landed(const Landing& /*landing*/) {}
    virtual void Frame(const ShownFrame& /*shown*/) {}
    // The run ends for a seek at its own time `runTime`: nothing of it after
    // that is kept. With the session's lock held.
    virtual void Jumped(uint64_t /*runTime*/) {}
    // `machine` has stopped; `why` says why another run follows ("seek to ...").
    virtual void RunEnded(pc::Machine& /*machine*/, const std::string& /*why*/) {}

    // The session is over, `last` the machine of its last run: completes
    // what the output writes. One line of error, or empty.
    virtual std::string Complete(pc::Machine& /*last*/) { return {}; }
    // The run was refused: nothing of it is worth keeping.
    virtual void Discard(pc::Machine& /*last*/) {}
    // True once the output can no longer be written: the session ends at once.
    virtual bool Failed() const { return false; }
};

}  // namespace host
