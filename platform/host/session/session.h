// A session: the runs of the emulated PC that one viewing is made of. The
// first run is as the command line asks; a seek, a frame step back and a new
// pass of --loop are new runs with the same answers, at full speed and silent
// up to their chapter or moment, so that what follows is exactly what a run
// from the start shows there. The session owns the viewer's controls (pause,
// frame steps, seeks, Esc, stop)
// and the viewer's clock: the time shown since the first run began, which
// goes on from run to run. It tells its outputs of each run, landing, frame,
// jump and end (outputs/output.h); it names none of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/host/session/outputs.h"
#include "platform/host/session/run.h"
#include "platform/host/session/viewer_controls.h"

namespace host {

// How a session ended.
struct SessionEnd {
    int exitCode = 0;     // the last run's
    std::string refusal;  // why the run was refused (exit code 2), or empty
    bool reachedFrom = true;  // the first run reached --from
    std::unique_ptr<Run> lastRun;
};

class Session final : public ViewerControls, private RunEvents {
public:
    Session(const RunSettings& settings, const Chapters& chapters);
    ~Session();

    // Plays the runs until none follows.
    SessionEnd Play(Outputs& outputs);
    // Ends the session (a signal): the run under way, and no other after it.
    // From any thread.
    void Stop(int exitCode);

    // ViewerControls.
    void TogglePause() override;
    bool Seek(SeekTarget target) override;
    void StepFrame() override { Step(); }
    bool StepBack() override;
    void EscapeTyped() override;
    void Close() override { Stop(0); }
    ViewerState State() const override;
    const Chapters& chapters() const override { return chapters_; }

private:
    // RunEvents, on the machine's thread.
    void Landed(Run& run, uint64_t time) override;
    void FrameShown(Run& run, const pc::DisplayFrame& frame, sound::MusicPosition music,
                    FramePhase phase) override;
    ControlResult ScriptControlled(const ScriptControl& control, uint64_t viewerNow) override;
    bool Paused() const override;
    void ScriptsOverWhilePaused() override;

    struct Next {
        RunPlan plan;
        std::string why;  // for the trace's note
    };
    void Begin(Run& run);
    // With the mutex held: a frame of `run` at its time `time` is on show.
    void NoteShown(Run& run, uint64_t time);
    // With the mutex held: the song's start and the show's on the run's clock.
    void NoteSong(Run& run, uint64_t time);
    // After a run: the plan of the one that follows (a seek, a new pass of
    // --loop once the show has played to its end), if any.
    std::optional<Next> After(Run& run, int exitCode, bool reachedFrom);
    // With the mutex held: the run on show ends, and the next lands at
    // `to`; `viewerNow` is the viewer's time of the jump.
    bool JumpTo(const Destination& to, uint64_t viewerNow, bool pausedAtLanding = false);
    // With the mutex held: the viewer's time of a key of the front end.
    uint64_t ViewerNow() const;
    // With the mutex held: the chapter a target goes to (0: nowhere).
    int ChapterOf(const SeekTarget& target) const;
    // With the mutex held: where a target goes, if anywhere.
    std::optional<Destination> DestinationOf(const SeekTarget& target) const;
    // With the mutex held: a moment of the show by its time since the song's
    // start, kept within the show.
    std::optional<Destination> ShowTimeDestination(int64_t showTime) const;
    // For the trace's note.
    std::string Describe(const Destination& to) const;
    bool ShowOnLocked() const { return shownChapter_ >= 1 || goingTo_ > 0 || seeking_; }
    // `.`: true when a frame step is under way (paused), false when it paused.
    bool Step();

    const RunSettings& settings_;
    const Chapters& chapters_;
    Outputs* outputs_ = nullptr;  // while playing

    mutable std::mutex mutex_;
    Run* current_ = nullptr;   // the run under way
    bool stopped_ = false;     // a signal, or the window closed: no new run
    int stopCode_ = 0;         // the exit code it asked for
    bool jumpPending_ = false;  // the run under way ends for a seek
    bool arrived_ = false;      // the run under way has shown a frame
    bool landed_ = false;       // and reached the moment it is shown from
    bool paused_ = false;
    int goingTo_ = 0;           // the chapter a seek goes to, until it is on show
    bool seeking_ = false;      // a seek to a moment, until it is on show
    Destination destination_;   // of the seek under way
    bool pauseAtLanding_ = false;
    // The frame on show and the one displayed before it (shown or not), on
    // the run's clock; the song's start on it; the show's first frame and
    // the last frame of a show played to its end, by their times since the
    // song's start.
    uint64_t lastFrameAt_ = 0, beforeShownAt_ = 0;
    std::optional<uint64_t> songStart_;
    std::optional<uint64_t> showStart_, showEnd_;
    uint64_t songLength_ = 0;
    sound::MusicPosition shownMusic_;
    uint64_t jumpViewerTime_ = 0;
    int shownChapter_ = 0;
    uint64_t chapterShownAt_ = 0, shownAt_ = 0;  // the run's virtual time
    uint64_t shownViewerTime_ = 0;
    bool escapeTyped_ = false;
    bool ending_ = false;  // Esc typed where it ends the show
    bool outputFailed_ = false;
    int pass_ = 1;
};

}  // namespace host
