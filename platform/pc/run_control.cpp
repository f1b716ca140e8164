#include "platform/pc/run_control.h"

#include <chrono>
#include <mutex>

#include "platform/pc/machine.h"

namespace pc {

namespace {

// The virtual clock is compared with the wall clock every two virtual
// milliseconds: a window sees the show that late at most, and the machine
// wakes half as often as at every millisecond.
constexpr uint64_t PacingStep = 2 * NanosecondsPerMillisecond;
// Behind the wall clock by more than this, the virtual clock jumps forward.
constexpr uint64_t MaxLag = 250 * NanosecondsPerMillisecond;

}  // namespace

RunControl::RunControl(Machine& machine, bool realTime)
    : machine_(machine),
      realTime_(realTime),
      wallStart_(std::chrono::steady_clock::now()),
      nextPace_(realTime ? PacingStep : Never) {}

void RunControl::RequestExit(int exitCode) {
    exitCode_.store(exitCode);
    {
        const std::lock_guard lock(mutex_);
        exitPending_.store(true);
        paused_.store(false);
        framesToStep_ = 0;
    }
    changed_.notify_all();
}

void RunControl::SetPaused(bool paused) {
    {
        const std::lock_guard lock(mutex_);
        paused_.store(paused);
        if (!paused) {
            framesToStep_ = 0;
            steppingFrame_ = false;
        }
    }
    changed_.notify_all();
}

void RunControl::StepFrame() {
    {
        const std::lock_guard lock(mutex_);
        if (!paused_.load()) return;
        ++framesToStep_;
    }
    changed_.notify_all();
}

void RunControl::SetRealTime(bool realTime) {
    realTime_ = realTime;
    const uint64_t now = machine_.Now();
    wallStart_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(now);
    nextPace_ = realTime ? now + PacingStep : Never;
    machine_.Reschedule();
}

uint64_t RunControl::NextServiceTime() const {
    return exitPending_.load(std::memory_order_relaxed) ? 0 : nextPace_;
}

void RunControl::HoldOrExit() {
    if (paused_.load(std::memory_order_relaxed)) WaitWhilePaused();
    if (exitPending_.exchange(false)) throw ProgramExit{exitCode_.load()};
}

uint64_t RunControl::Pace(uint64_t clock) {
    if (clock < nextPace_) return clock;
    if (hostPoller_) hostPoller_();
    const uint64_t wall = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - wallStart_)
                                       .count());
    if (clock > wall) {
        // Until the wall clock catches up, or an exit is asked for: a seek's
        // run ends at once, not after the wait (up to a frame or more where
        // the program waits for the retrace or the timer).
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::nanoseconds(clock - wall), [&] { return exitPending_.load(); });
    } else if (wall - clock > MaxLag) {
        clock = wall;  // far behind: catch up rather than rush
    }
    nextPace_ = clock + PacingStep;
    paced_.store(clock, std::memory_order_relaxed);
    return clock;
}

void RunControl::FrameShown() {
    if (!paused_.load(std::memory_order_relaxed)) return;
    {
        // Only a frame that a step let the machine run to ends that step: a
        // step asked for while this frame was handed on (the pause began
        // during it) is for the next one.
        const std::lock_guard lock(mutex_);
        if (steppingFrame_ && framesToStep_ > 0) --framesToStep_;
    }
    // An exit requested meanwhile is raised at the next poll, not from inside
    // the display adapter's event.
    WaitWhilePaused();
}

void RunControl::WaitWhilePaused() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !paused_.load() || framesToStep_ > 0 || exitPending_.load(); });
    steppingFrame_ = paused_.load() && framesToStep_ > 0;
    // The time spent paused never happened for the virtual clock.
    wallStart_ += std::chrono::steady_clock::now() - start;
}

}  // namespace pc
