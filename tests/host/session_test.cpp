// A session of runs of the show, as its outputs are told of it: a stand-in
// output records each event in order, with the run's time and the viewer's,
// for a seek of a key script, a pass of --loop, a seek of the front end at
// the very frame on show, and a signal between two runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/chapters.h"
#include "demo/demo_main.h"
#include "platform/host/cli/command_line.h"
#include "platform/host/open_outputs.h"
#include "platform/host/session/session.h"
#include "platform/pc/machine.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t Second = 1'000'000'000, Millisecond = 1'000'000;

struct Event {
    enum Kind { Prepared, Landed, Shown, Jumped, Ended, Completed } kind;
    int run;                  // 1 for the first
    uint64_t runTime = 0;     // of the landing, the frame, the jump
    uint64_t viewerTime = 0;  // of the landing, the frame
    int chapter = 0;          // at the landing
    std::string why;          // of a run's end
};

Event At(Event::Kind kind, int run, uint64_t runTime = 0, uint64_t viewerTime = 0, int chapter = 0,
         std::string why = {}) {
    return {kind, run, runTime, viewerTime, chapter, std::move(why)};
}

// The stand-in output. `onShown` and `onRunEnded` act as a viewer would at
// that moment (a key of the front end, a signal).
class EventLog final : public host::Output {
public:
    std::vector<Event> events;
    std::function<void(const host::ShownFrame&)> onShown;
    std::function<void()> onRunEnded;

    void RunPrepared(pc::Machine& machine, bool) override {
        machine_ = &machine;
        events.push_back(At(Event::Prepared, ++runs_));
    }
    void Landed(const host::Landing& l) override {
        events.push_back(At(Event::Landed, runs_, l.time, uint64_t(int64_t(l.time) + l.viewerOffset), l.machine.Chapter()));
    }
    void Frame(const host::ShownFrame& shown) override {
        if (shown.phase != host::FramePhase::Showing) return;
        events.push_back(At(Event::Shown, runs_, shown.frame.time, shown.viewerTime.value_or(0), machine_->Chapter()));
        if (onShown) onShown(shown);
    }
    void Jumped(uint64_t runTime) override { events.push_back(At(Event::Jumped, runs_, runTime)); }
    void RunEnded(pc::Machine&, const std::string& why) override {
        events.push_back(At(Event::Ended, runs_, 0, 0, 0, why));
        if (onRunEnded) onRunEnded();
    }
    std::string Complete(pc::Machine&) override {
        events.push_back(At(Event::Completed, runs_));
        return {};
    }

    // The kinds in order, each run of frames as one "shown".
    std::string Shape() const {
        static const char* const Names[] = {"prepared", "landed", "shown", "jumped", "ended", "completed"};
        std::string shape;
        for (size_t i = 0; i < events.size(); ++i) {
            if (i > 0 && events[i].kind == Event::Shown && events[i - 1].kind == Event::Shown) continue;
            shape += (shape.empty() ? "" : " ") + std::string(Names[events[i].kind]) + std::to_string(events[i].run);
        }
        return shape;
    }
    const Event& First(Event::Kind kind, int run) const {
        for (const Event& e : events) {
            if (e.kind == kind && e.run == run) return e;
        }
        throw std::runtime_error("no such event");
    }
    const Event& Last(Event::Kind kind, int run) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == kind && it->run == run) return *it;
        }
        throw std::runtime_error("no such event");
    }

    // The run's time of the first frame shown of chapter `chapter`.
    uint64_t FirstFrameOf(int chapter) const {
        for (const Event& e : events) {
            if (e.kind == Event::Shown && e.chapter == chapter) return e.runTime;
        }
        throw std::runtime_error("chapter not shown");
    }

private:
    int runs_ = 0;
    pc::Machine* machine_ = nullptr;
};

struct Played {
    host::SessionEnd end;
    std::string completion;  // the first error of the outputs
};

class SessionEvents : public ::testing::Test {
protected:
    void SetUp() override {
        for (const platform::ChapterName& c : ShowChapters()) chapters.push_back({c.name, {c.order, c.row}, c.escapeEnds});
    }

    // Where chapter `chapter` is first shown in a run without seeks: a new
    // session, after the test's own (whose log goes with it).
    uint64_t FirstFrameWithoutSeeks(int chapter, const char* escape) {
        ownedLog = std::make_unique<EventLog>();
        EventLog& plain = *ownedLog;
        Play({"--keys", escape});
        return plain.FirstFrameOf(chapter);
    }

    // A headless session of the show on the command line's outputs and the log.
    Played Play(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--headless", "--data", TARNVALE_DATA, "--answers", "1,1,1,1"});
        const host::ParseResult parsed = host::ParseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        options = parsed.options;
        host::RunSettings settings{options, options.machine, DemoMain, true};
        settings.config.realTime = false;
        session = std::make_unique<host::Session>(settings, chapters);
        std::string error;
        outputs = host::OpenOutputs(options, *session, error);
        EXPECT_TRUE(outputs) << error;
        outputs->Add(std::move(ownedLog));
        Played played;
        played.end = session->Play(*outputs);
        played.completion = outputs->Complete(played.end.lastRun->machine());
        return played;
    }

    // Strictly from frame to frame; `samePassBoundary`: a new pass of --loop
    // goes on at the viewer's time of the last frame of the one before.
    static void ExpectViewerTimesRise(const EventLog& log, bool samePassBoundary = false) {
        const Event* previous = nullptr;
        for (const Event& e : log.events) {
            if (e.kind != Event::Shown) continue;
            if (previous && samePassBoundary && previous->run != e.run) {
                EXPECT_EQ(e.viewerTime, previous->viewerTime);
            } else if (previous) {
                EXPECT_GT(e.viewerTime, previous->viewerTime) << "run " << e.run << " at " << e.runTime;
            }
            previous = &e;
        }
    }

    tarnvale_test::ScratchDirectory scratch{"tarnvale-session"};
    const fs::path& folder = scratch.path();
    host::Chapters chapters;
    host::Options options;
    std::unique_ptr<host::Session> session;
    std::unique_ptr<host::Outputs> outputs;  // the log's owner, once playing
    std::unique_ptr<EventLog> ownedLog = std::make_unique<EventLog>();
    EventLog& log = *ownedLog;
};

TEST_F(SessionEvents, ASeekOfAScriptEndsTheRunAtItsKeyAndTheNextGoesOnFromThere) {
    const Played played = Play({"--keys", "t=30 PageDown; t=33 Esc"});
    EXPECT_EQ(played.end.exitCode, 0);
    EXPECT_EQ(log.Shape(), "prepared1 landed1 shown1 jumped1 ended1 prepared2 landed2 shown2 completed2");
    const Event& start = log.First(Event::Landed, 1);
    EXPECT_EQ(start.runTime, 0u);  // the first run is shown from power-on
    EXPECT_EQ(start.viewerTime, 0u);
    const Event& jump = log.First(Event::Jumped, 1);
    // The key comes when the machine next looks at its devices after 30 s.
    EXPECT_GE(jump.runTime, 30 * Second);
    EXPECT_LT(jump.runTime, 30 * Second + 20 * Millisecond);
    EXPECT_LT(log.Last(Event::Shown, 1).viewerTime, jump.runTime);
    EXPECT_EQ(log.Last(Event::Shown, 1).viewerTime, log.Last(Event::Shown, 1).runTime);

    // The next chapter from the one on show at 30 s (the sine rings), at its first frame.
    const Event& landing = log.First(Event::Landed, 2);
    EXPECT_EQ(landing.chapter, 4);
    EXPECT_EQ(landing.viewerTime, jump.runTime);
    EXPECT_EQ(log.First(Event::Shown, 2).runTime, landing.runTime);
    EXPECT_EQ(log.First(Event::Shown, 2).viewerTime, landing.viewerTime);
    EXPECT_EQ(log.First(Event::Ended, 1).why.rfind("seek to chapter 4 (Sine rings) at 300", 0), 0u)
        << log.First(Event::Ended, 1).why;
    ExpectViewerTimesRise(log);
    const uint64_t landed = landing.runTime;
    EXPECT_EQ(landed, FirstFrameWithoutSeeks(4, "12:0 Esc"));
}

TEST_F(SessionEvents, ALoopsNewPassGoesOnFromTheLastFrameShown) {
    const Played played = Play({"--loop", "--keys", "t=400 Esc"});
    EXPECT_EQ(played.end.exitCode, 0);
    EXPECT_EQ(log.Shape(), "prepared1 landed1 shown1 ended1 prepared2 landed2 shown2 completed2");
    const Event& last = log.Last(Event::Shown, 1);
    const Event& landing = log.First(Event::Landed, 2);
    EXPECT_EQ(landing.chapter, 1);
    EXPECT_EQ(landing.viewerTime, last.viewerTime);
    EXPECT_EQ(log.First(Event::Ended, 1).why.rfind("pass 2 of --loop at ", 0), 0u) << log.First(Event::Ended, 1).why;
    // Esc at 400 s of viewing ends the second pass, in its opening.
    EXPECT_GT(log.Last(Event::Shown, 2).viewerTime, 400 * Second);
    EXPECT_LT(log.Last(Event::Shown, 2).runTime, 60 * Second);
    ExpectViewerTimesRise(log, /*samePassBoundary=*/true);
    const uint64_t landed = landing.runTime;
    EXPECT_EQ(landed, FirstFrameWithoutSeeks(1, "2:0 Esc"));
}

// A key of the window is placed at the frame on show: the landing comes
// strictly after that frame, however soon the key follows it, and the
// recording stays whole.
TEST_F(SessionEvents, ASeekOfTheFrontEndAtTheFrameOnShowLandsAfterIt) {
    const fs::path video = folder / "seek.mp4";
    uint64_t keyAt = 0;
    log.onShown = [&](const host::ShownFrame& shown) {
        if (keyAt == 0 && shown.frame.time >= 5 * Second) {
            keyAt = *shown.viewerTime;
            EXPECT_TRUE(session->Seek(host::SeekKey::NextChapter));
        }
    };
    const Played played = Play({"--keys", "t=8 Esc", "--record", video.string(), "--record-size", "320x240"});
    EXPECT_EQ(played.end.exitCode, 0);
    EXPECT_EQ(played.completion, "");
    ASSERT_NE(keyAt, 0u);
    EXPECT_GT(log.First(Event::Landed, 2).viewerTime, keyAt);
    ExpectViewerTimesRise(log);
    ASSERT_TRUE(fs::exists(video));
    if (std::system("command -v ffprobe > /dev/null") != 0) GTEST_SKIP() << "needs ffprobe to read the recording";
    const std::string command = "ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 '" +
                                video.string() + "' > '" + (folder / "dts.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::FILE* file = std::fopen((folder / "dts.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    long long dts = 0, previous = -1;
    int packets = 0;
    while (std::fscanf(file, "%lld", &dts) == 1) {
        EXPECT_GT(dts, previous) << "packet " << packets;
        previous = dts;
        ++packets;
    }
    std::fclose(file);
    EXPECT_GT(packets, 100);
}

// Before --from's moment nothing is on show: a seek key there does nothing, and
// the run is shown from the moment as without it.
TEST_F(SessionEvents, ASeekKeyBeforeTheFromMomentDoesNothing) {
    const Played played = Play({"--from", "t=20", "--keys", "t=10 PageDown; t=24 Esc"});
    EXPECT_EQ(played.end.exitCode, 0);
    EXPECT_TRUE(played.end.reachedFrom);
    EXPECT_EQ(log.Shape(), "prepared1 landed1 shown1 completed1");
    EXPECT_GE(log.First(Event::Landed, 1).runTime, 20 * Second);
}

// A seek key at the instant a chapter begins (the program has marked it, its
// first frame is not on show yet) goes on from that chapter, not to its start.
TEST_F(SessionEvents, ASeekKeyAtAChaptersStartGoesToTheNextOne) {
    const Played played = Play({"--keys", "4:0 PageDown; +2 Esc"});
    EXPECT_EQ(played.end.exitCode, 0);
    EXPECT_EQ(log.First(Event::Landed, 2).chapter, 4);  // the stretched picture begins at 4:0
}

// A signal that comes between two runs ends the session at once, with its code.
TEST_F(SessionEvents, ASignalBetweenTwoRunsEndsTheSessionWithItsCode) {
    log.onRunEnded = [&] { session->Stop(130); };
    const Played played = Play({"--keys", "t=20 PageDown"});
    EXPECT_EQ(played.end.exitCode, 130);
    EXPECT_EQ(log.Shape(), "prepared1 landed1 shown1 jumped1 ended1 prepared2 completed2");
}

}  // namespace
