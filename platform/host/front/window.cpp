/*
 * Runs the program on a second thread while the calling thread keeps the window until that program
 * has ended.
 */
#include "platform/host/front/window.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/pc/machine.h"

namespace host {

void NoFrontEnd::ShowEnding() {
    if (isatty(STDERR_FILENO)) std::fputs("tarnvale: Esc: the show is ending\n", stderr);
}

void Window::Frame(const ShownFrame& shown) {
    if (shown.phase != FramePhase::Skipping) Post(shown.frame, shown.music);
}

int Window::Play(pc::Machine& machine, const std::function<int()>& program) {
    machine.runControl().SetHostPoller([&] { keys_.DeliverTo(machine.keyboard()); });
    std::atomic<bool> ended{false};
    int exitCode = 0;
    std::thread thread([&] {
        // The exit code is stored before the flag and read only after the join, so it needs no
        // atomic of its own.
        exitCode = program();
        ended.store(true);
        Wake();
    });
    Run(machine, ended);
    thread.join();
    machine.runControl().SetHostPoller(nullptr);
    return exitCode;
}

}  // namespace host
