// Ctrl+C (SIGINT) and SIGTERM end the program the way closing the window
// does. The signals are blocked in every thread and taken from a signalfd by
// a thread of their own, so that no work runs in a signal handler.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace host {

class TerminationSignals {
public:
    // Blocks the signals in this thread and in the threads started after it;
    // construct it before any other thread starts.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Calls `onSignal` with the exit code the signal asks for (130, 143) on
    // the watcher's thread. A second signal (counted over every Watch) ends
    // the process at once, its live temporary files removed.
    void Watch(std::function<void(int exitCode)> onSignal);
    // Stops watching; the signals stay blocked (and pending) until destruction
    // or the next Watch.
    void Stop();

private:
    sigset_t signals_{};
    sigset_t previous_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
    std::atomic<int> received_{0};
};

}  // namespace host
