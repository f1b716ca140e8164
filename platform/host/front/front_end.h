// What the viewer watches on: the SDL window, the page, or nothing (headless).
// A front end is an output (it is shown the frames); besides, it runs each
// run's program, maps its keys to the emulated keyboard, and hands the host's
// keys to the session (session/viewer_controls.h). It draws; it decides nothing.
#pragma once

#include <functional>

#include "platform/host/outputs/output.h"

namespace host {

class FrontEnd : public Output {
public:
    // Runs `program` (one run of the machine) to its end; its exit code.
    virtual int Play(pc::Machine& machine, const std::function<int()>& program) = 0;
    // Wakes the front end's own thread, to look at the session again.
    virtual void Wake() {}
    // Esc was typed where it ends the show: the front end says the show is
    // ending until it has (the program may first wait for the music).
    virtual void ShowEnding() {}
};

// Headless: the program runs on the calling thread, and nothing is shown but
// on a terminal that the show is ending.
class NoFrontEnd final : public FrontEnd {
public:
    int Play(pc::Machine&, const std::function<int()>& program) override { return program(); }
    void ShowEnding() override;
};

}  // namespace host
