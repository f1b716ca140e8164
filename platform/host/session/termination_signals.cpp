#include "platform/host/session/termination_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/outputs/output_file.h"

namespace host {

namespace {

constexpr int SignalExitBase = 128;

}  // namespace

TerminationSignals::TerminationSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    signalFd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    // Without them the signals keep their ordinary effect rather than none.
    if (signalFd_ < 0 || stopFd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TerminationSignals::~TerminationSignals() {
    Stop();
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    // Every output is complete by now: a signal still pending may take its
    // ordinary course.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void TerminationSignals::Stop() {
    if (!watcher_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
    watcher_.join();
    // Emptied, so that a later Watch does not stop at once.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(stopFd_, &count, sizeof count);
}

void TerminationSignals::Watch(std::function<void(int exitCode)> onSignal) {
    if (signalFd_ < 0 || stopFd_ < 0) return;
    watcher_ = std::thread([this, onSignal = std::move(onSignal)] {
        while (true) {
            pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) != ssize_t(sizeof info)) continue;
            const int exitCode = SignalExitBase + int(info.ssi_signo);
            // A second signal: the user insists, end now, leaving no
            // temporary file behind.
            if (received_.fetch_add(1) > 0) {
                RemoveLiveTemporaryFiles();
                std::_Exit(exitCode);
            }
            onSignal(exitCode);
        }
    });
}

}  // namespace host
