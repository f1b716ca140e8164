// The machine's run control: how its virtual clock keeps to the viewer's. It
// paces the clock by the wall clock or lets it run at full speed, holds it in
// a pause, lets it on one displayed frame at a time, and ends the program on
// request.
//
// Threads: the demo thread, which runs the machine, makes every call not
// marked "any thread"; the host (its window, its page, its signal handling)
// may make those so marked at any moment, while the program runs or before.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pc {

class Machine;

class RunControl {
public:
    RunControl(Machine& machine, bool realTime);
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // --- The host's side ---

    // Any thread. Ends the program with `exitCode` at the demo thread's next
    // poll; it ends a pause or a frame step too, so that the program's way
    // out (its exit handlers) runs.
    void RequestExit(int exitCode);
    // Any thread. Holds the virtual clock still, from the next time the machine
    // services its events (in real time, within two virtual milliseconds),
    // until resumed or an exit is requested; the wall time spent
    // paused never happened for the virtual clock. Resuming drops the frame
    // steps not yet run.
    void SetPaused(bool paused);
    // Any thread. Whether the viewer holds the show: from SetPaused(true) to
    // SetPaused(false) or an exit request, frame steps included (the sound
    // device stays silent while a step runs).
    bool Paused() const { return paused_.load(std::memory_order_relaxed); }
    // Any thread. While paused, lets the machine run on until the display
    // adapter has handed one more frame to its sink, and holds it again right
    // after that frame. Steps asked for before the last one ended add up; not
    // paused, a step does nothing.
    void StepFrame();

    // Demo thread. Switches between pacing by the wall clock and running at
    // full speed. Pacing starts from the present moment: the virtual clock
    // never jumps to catch up with the time run at full speed.
    void SetRealTime(bool realTime);
    // Demo thread, or before the program runs. Called at every pacing step
    // (about every two virtual milliseconds) in real time: the host hands in
    // what arrived from its window.
    void SetHostPoller(std::function<void()> poller) { hostPoller_ = std::move(poller); }
    // Any thread. The virtual time of the last pacing step: in real time the
    // viewer's present, at most a pacing step behind the clock; 0 at full speed.
    uint64_t PacedTime() const { return paced_.load(std::memory_order_relaxed); }

    // --- The machine's side (demo thread) ---

    // The first virtual moment at which the machine must service its run
    // control: 0 while an exit is pending, Never when nothing is due.
    uint64_t NextServiceTime() const;
    // At the start of servicing the events: holds while paused, then throws
    // ProgramExit if an exit was requested.
    void HoldOrExit();
    // After the devices' events: at a pacing step, gives the host poller its
    // turn and keeps the clock to the wall clock, sleeping while ahead. Returns
    // `clock`, moved forward when it lags too far behind.
    uint64_t Pace(uint64_t clock);
    // The display adapter has handed a frame to its sink: the frame that ends
    // a step holds the machine here, until the next step, a resume or an exit.
    void FrameShown();

private:
    void WaitWhilePaused();

    Machine& machine_;
    bool realTime_;
    std::chrono::steady_clock::time_point wallStart_;
    uint64_t nextPace_;
    std::function<void()> hostPoller_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> paused_{false};
    int framesToStep_ = 0;  // under mutex_
    bool steppingFrame_ = false;  // under mutex_: the machine runs for a step
    std::atomic<bool> exitPending_{false};
    std::atomic<int> exitCode_{-1};
    std::atomic<uint64_t> paced_{0};
};

}  // namespace pc
