// A web page gets no signals: the page's form of TerminationSignals watches
// nothing and blocks nothing. (Closing the tab ends the page's workers.)
#include "platform/host/session/termination_signals.h"

namespace host {

TerminationSignals::TerminationSignals() {
    sigemptyset(&signals_);
    sigemptyset(&previous_);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Watch(std::function<void(int exitCode)>) {}

void TerminationSignals::Stop() { signalFd_ = stopFd_ = -1; }

}  // namespace host
