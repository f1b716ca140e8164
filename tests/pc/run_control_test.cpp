// The machine's run control: a frame step from a pause; an exit during the
// wait for the wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/pc/vga.h"
#include "platform/timer.h"

namespace {

using namespace std::chrono_literals;

// Unheld, a headless machine shows thousands of frames in this time.
constexpr auto HoldCheck = 50ms;

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The frames the display adapter handed to its sink: their numbers, and the
// time of the last.
class ShownFrames {
public:
    // `onFrame` runs in the sink, on the machine's thread, after each frame is noted.
    explicit ShownFrames(pc::Machine& machine, std::function<void(uint64_t)> onFrame = {}) {
        machine.vga().SetFrameSink([this, onFrame](const pc::DisplayFrame& frame) {
            {
                const std::lock_guard lock(mutex_);
                numbers_.push_back(frame.frame);
                lastTime_ = frame.time;
            }
            if (onFrame) onFrame(frame.frame);
        });
    }
    std::vector<uint64_t> Numbers() {
        const std::lock_guard lock(mutex_);
        return numbers_;
    }
    size_t Count() { return Numbers().size(); }
    uint64_t LastTime() {
        const std::lock_guard lock(mutex_);
        return lastTime_;
    }

private:
    std::mutex mutex_;
    std::vector<uint64_t> numbers_;
    uint64_t lastTime_ = 0;
};

// Paused from power-on, the machine shows nothing; each step shows exactly one
// more frame and holds right after it, the program's clock at that frame;
// steps asked for together add up; a step asked for before the pause is no
// step; an exit ends the hold.
TEST(RunControl, AFrameStepShowsOneMoreFrameThenHolds) {
    pc::Machine machine;
    ShownFrames shown(machine);
    pc::RunControl& run = machine.runControl();
    run.StepFrame();  // not paused: nothing to step
    run.SetPaused(true);
    std::atomic<int> exitCode{-1};
    std::atomic<uint64_t> programClock{0};  // the clock as the program last saw it
    std::thread program([&] {
        exitCode = pc::RunProgram(machine, [&] {
            while (true) {
                programClock = machine.Now();
                platform::Delay(1);
            }
        });
    });

    std::this_thread::sleep_for(HoldCheck);
    EXPECT_EQ(shown.Count(), 0u);

    run.StepFrame();
    EXPECT_TRUE(WaitFor([&] { return shown.Count() >= 1; }));
    std::this_thread::sleep_for(HoldCheck);
    EXPECT_EQ(shown.Numbers(), (std::vector<uint64_t>{1}));
    EXPECT_LE(programClock, shown.LastTime());

    run.StepFrame();
    run.StepFrame();
    EXPECT_TRUE(WaitFor([&] { return shown.Count() >= 3; }));
    std::this_thread::sleep_for(HoldCheck);
    EXPECT_EQ(shown.Numbers(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(run.Paused());

    run.RequestExit(7);
    program.join();
    EXPECT_EQ(exitCode, 7);
    EXPECT_FALSE(run.Paused());
}

// A pause that begins while a frame is handed on (a seek's landing held there,
// a script's Pause then Step) holds at that frame; a step asked for then
// shows the frame after it, not that frame again.
TEST(RunControl, AStepAskedForInTheFrameThatPausesShowsTheNextFrame) {
    pc::Machine machine;
    pc::RunControl& run = machine.runControl();
    ShownFrames shown(machine, [&](uint64_t number) {
        if (number != 5) return;
        run.SetPaused(true);
        run.StepFrame();
    });
    std::atomic<int> exitCode{-1};
    std::thread program([&] {
        exitCode = pc::RunProgram(machine, [&] {
            while (true) platform::Delay(1);
        });
    });
    EXPECT_TRUE(WaitFor([&] { return shown.Count() >= 6; }));
    std::this_thread::sleep_for(HoldCheck);
    EXPECT_EQ(shown.Numbers(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    run.RequestExit(3);
    program.join();
    EXPECT_EQ(exitCode, 3);
}

// In real time, a machine whose clock is far ahead of the wall clock waits
// for it; an exit asked for meanwhile ends the wait at once (a seek's run
// ends without waiting out a retrace or a timer's tick).
TEST(RunControl, AnExitEndsTheWaitForTheWallClock) {
    constexpr uint64_t Ahead = 10'000 * pc::NanosecondsPerMillisecond;
    pc::Machine machine({.realTime = true});
    std::atomic<bool> ahead{false};
    std::atomic<int> exitCode{-1};
    std::thread program([&] {
        exitCode = pc::RunProgram(machine, [&] {
            machine.SkipTo(machine.Now() + Ahead);
            ahead = true;
            while (true) machine.Poll();
        });
    });
    ASSERT_TRUE(WaitFor([&] { return ahead.load(); }));
    std::this_thread::sleep_for(HoldCheck);
    const auto asked = std::chrono::steady_clock::now();
    machine.runControl().RequestExit(3);
    program.join();
    EXPECT_EQ(exitCode, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::nanoseconds(Ahead / 2));
}

}  // namespace
