// One run of the emulated PC: from power-on, at full speed and silent up to
// the moment it is shown from, then shown. It plays the key scripts (on the
// viewer's clock), remembers the answers typed to the questions for the runs
// after it, and refuses a run that cannot go on (questions no key answers, a
// moment past the song). What it meets it tells its session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/cli/command_line.h"
#include "platform/host/outputs/output.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/skip_ahead.h"
#include "platform/pc/machine.h"

namespace host {

class FrontEnd;
class Run;

using ProgramEntry = void (*)();

// What every run of a session shares.
struct RunSettings {
    const Options& options;
    pc::MachineConfig config;
    ProgramEntry entry;
    bool asksQuestions;
};

// How one run begins: the first as the command line says, the others at a
// chapter or a moment, with the answers of the first.
struct RunPlan {
    bool first = true;
    Destination to;  // where a later run lands
    bool pausedAtLanding = false;  // a frame step back: held at the frame it lands on
    bool pausedByScript = false;   // ... and held by a script's Pause
    uint64_t viewerStart = 0;  // the viewer's time of its landing
    std::vector<KeyEvent> answers;
    std::vector<KeyScriptPlayer::Script> scripts;  // what is left of --keys
};

// What a run tells its session, on the machine's thread.
class RunEvents {
public:
    // The run reaches its landing at its time `time` (0: power-on).
    virtual void Landed(Run& run, uint64_t time) = 0;
    virtual void FrameShown(Run& run, const pc::DisplayFrame& frame, sound::MusicPosition music,
                            FramePhase phase) = 0;
    // A script's control at the viewer's time `viewerNow`.
    virtual ControlResult ScriptControlled(const ScriptControl& control, uint64_t viewerNow) = 0;
    virtual void EscapeTyped() = 0;
    virtual bool Paused() const = 0;
    // Headless, the scripts are over while their Pause holds the show.
    virtual void ScriptsOverWhilePaused() = 0;

protected:
    ~RunEvents() = default;
};

class Run {
public:
    Run(const RunSettings& settings, RunPlan plan, RunEvents& events);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs the program to its end through `front`; its exit code.
    int Play(FrontEnd& front);

    pc::Machine& machine() { return *machine_; }
    bool first() const { return plan_.first; }
    const RunPlan& plan() const { return plan_; }
    // The viewer's time minus the run's, from the landing on (0 before).
    int64_t viewerOffset() const { return viewerOffset_; }
    void SetViewerOffset(int64_t offset) { viewerOffset_ = offset; }
    // From its landing on, the key scripts play on the viewer's clock.
    void ResumeKeys(uint64_t machineTime);
    // Why the run was refused (it ended with exit code 2), or empty.
    const std::string& refusal() const { return refusal_; }
    // Whether it reached the moment it is shown from (--from: the moment).
    bool ReachedLanding() const { return skip_->phase() == SkipAhead::Phase::Showing; }
    // The chapter the program had reached when it ended.
    int ChapterReached() const { return chapterReached_; }
    // The plan of a run after this one: the same answers, the rest of the scripts.
    RunPlan Next(const Destination& to, uint64_t viewerStart, bool pausedAtLanding = false);
    // The song's start on the run's clock, once the song has started.
    std::optional<uint64_t> SongStart() const;

private:
    void WatchTheStart();
    void OnFrame(const pc::DisplayFrame& frame);
    void Refuse(const std::string& why);

    const RunSettings& settings_;
    RunPlan plan_;
    RunEvents& events_;
    std::unique_ptr<pc::Machine> machine_;
    std::optional<SkipAhead> skip_;
    std::optional<KeyScriptPlayer> keys_;
    std::optional<KeyScriptPlayer> answers_;  // later runs: the first's answers
    std::optional<StuckWithoutKeys> stuck_;
    // The keys the program read while it asked its questions in the window:
    // the answers every later run replays.
    std::vector<uint8_t> questionReads_;
    bool readingAnswers_ = false;
    bool pausedByScript_ = false;  // at its end
    int64_t viewerOffset_ = 0;
    std::string refusal_;
    int chapterReached_ = 0;
};

}  // namespace host
