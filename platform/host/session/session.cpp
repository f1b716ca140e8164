#include "platform/host/session/session.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/host/session/front_end.h"
#include "platform/host/session/seek_times.h"
#include "platform/sound/audio_capture.h"

namespace host {

namespace {
// An output could no longer be written: the rest of the show would be lost.
constexpr int HostFailureExitCode = 1;
// The least time a frame is on show before a jump: a recording's tick.
constexpr uint64_t MinimumShowing = 1000;
}  // namespace

std::string Session::Describe(const Destination& to) const {
    if (to.chapter > 0) return "chapter " + std::to_string(to.chapter) + " (" + ChapterName(chapters_, to.chapter) + ")";
    if (to.moment) return to.moment->text;
    return "the frame at " + Milliseconds(to.showTime.value_or(0)) + " ms of the song";
}

Session::Session(const RunSettings& settings, const Chapters& chapters) : settings_(settings), chapters_(chapters) {}

Session::~Session() = default;

SessionEnd Session::Play(Outputs& outputs) {
    outputs_ = &outputs;
    SessionEnd end;
    RunPlan plan;
    plan.answers = settings_.options.answers;
    while (true) {
        end.lastRun.reset();  // one machine at a time
        end.lastRun = std::make_unique<Run>(settings_, std::move(plan), static_cast<RunEvents&>(*this));
        Run& run = *end.lastRun;
        Begin(run);
        outputs.RunPrepared(run.machine(), run.first());
        end.exitCode = run.Play(outputs.front());
        if (run.first()) end.reachedFrom = run.ReachedLanding();
        end.refusal = run.refusal();
        if (!end.refusal.empty()) break;
        std::optional<Next> next = After(run, end.exitCode, end.reachedFrom);
        if (!next) break;
        outputs.RunEnded(run.machine(), next->why);
        plan = std::move(next->plan);
    }
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    outputs_ = nullptr;
    return end;
}

void Session::Begin(Run& run) {
    std::lock_guard lock(mutex_);
    current_ = &run;
    seek_times::RunBegins();
    jumpPending_ = false;
    arrived_ = false;
    landed_ = false;
    // A signal between two runs ends the next one at once.
    if (stopped_) run.machine().runControl().RequestExit(stopCode_);
    songStart_.reset();
}

std::optional<Session::Next> Session::After(Run& run, int exitCode, bool reachedFrom) {
    const bool showEnded = exitCode == 0 && !chapters_.empty() && run.ChapterReached() == int(chapters_.size());
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    if (stopped_) return std::nullopt;
    if (jumpPending_) {
        return Next{run.Next(destination_, jumpViewerTime_, pauseAtLanding_),
                    (pauseAtLanding_ ? "step back to " : "seek to ") + Describe(destination_) + " at " +
                        Milliseconds(jumpViewerTime_) + " ms of viewing"};
    }
    if (showEnded && songStart_ && lastFrameAt_ > *songStart_) showEnd_ = lastFrameAt_ - *songStart_;
    if (!settings_.options.loop || !showEnded || !reachedFrom || escapeTyped_) return std::nullopt;
    goingTo_ = 1;
    ++pass_;
    Destination first;
    first.chapter = 1;
    return Next{run.Next(first, shownViewerTime_),
                "pass " + std::to_string(pass_) + " of --loop at " + Milliseconds(shownViewerTime_) + " ms of viewing"};
}

void Session::Stop(int exitCode) {
    std::lock_guard lock(mutex_);
    if (!stopped_) stopCode_ = exitCode;
    stopped_ = true;
    if (current_) current_->machine().runControl().RequestExit(stopCode_);
}

// --- What the runs tell ------------------------------------------------------

void Session::Landed(Run& run, uint64_t time) {
    std::lock_guard lock(mutex_);
    if (jumpPending_) return;  // a seek ended the run on its way
    landed_ = true;
    const int64_t offset = run.first() ? 0 : int64_t(run.plan().viewerStart) - int64_t(time);
    run.SetViewerOffset(offset);
    run.ResumeKeys(time);
    if (run.plan().pausedAtLanding) {
        // Held from this frame on (the machine stops right after handing it on).
        paused_ = true;
        run.machine().runControl().SetPaused(true);
    }
    if (!run.first()) seek_times::Landed(!settings_.options.mute && !settings_.options.headless);
    outputs_->Landed({run.machine(), run.first(), time, offset});
}

void Session::FrameShown(Run& run, const pc::DisplayFrame& frame, sound::MusicPosition music,
                         FramePhase phase) {
    if (!outputFailed_ && outputs_->Failed()) {
        outputFailed_ = true;
        run.machine().runControl().RequestExit(HostFailureExitCode);
    }
    std::optional<uint64_t> viewerTime;
    {
        std::lock_guard lock(mutex_);
        if (jumpPending_) return;  // the run is ending for a seek: nothing more of it is shown
        NoteSong(run, frame.time);
        if (phase != FramePhase::Skipping) {
            beforeShownAt_ = lastFrameAt_;
            shownMusic_ = music;
            NoteShown(run, frame.time);
        }
        lastFrameAt_ = frame.time;
        // The first run's clock is the viewer's from power-on; a later run's
        // from its landing.
        if (run.first() || phase == FramePhase::Showing) {
            viewerTime = uint64_t(int64_t(frame.time) + run.viewerOffset());
        }
    }
    outputs_->Frame({frame, music, viewerTime, phase, run.machine().Chapter()});
}

void Session::NoteSong(Run& run, uint64_t time) {
    if (!songStart_) {
        songStart_ = run.SongStart();
        if (songStart_) songLength_ = uint64_t(std::llround(sound::SongTimingNow(run.machine()).durationSeconds * 1e9));
    }
    if (!showStart_ && songStart_ && run.machine().Chapter() >= 1 && time >= *songStart_) {
        showStart_ = time - *songStart_;
    }
}

void Session::NoteShown(Run& run, uint64_t time) {
    if (!arrived_) {
        arrived_ = true;
        goingTo_ = 0;
        seeking_ = false;
        shownChapter_ = -1;
    }
    const int chapter = run.machine().Chapter();
    if (chapter != shownChapter_) {
        shownChapter_ = chapter;
        chapterShownAt_ = time;
    }
    shownAt_ = time;
    shownViewerTime_ = uint64_t(int64_t(time) + run.viewerOffset());
}

ControlResult Session::ScriptControlled(const ScriptControl& control, uint64_t viewerNow) {
    using Kind = ScriptControl::Kind;
    switch (control.kind) {
        case Kind::Pause: TogglePause(); return ControlResult::Done;
        case Kind::Step: return Step() ? ControlResult::Stepping : ControlResult::Done;
        case Kind::StepBack: return StepBack() ? ControlResult::RunEnds : ControlResult::Done;
        case Kind::Seek: break;
    }
    std::lock_guard lock(mutex_);
    // Before --from's moment nothing is on show to seek from.
    if (!landed_ || !ShowOnLocked()) return ControlResult::NotOn;
    const std::optional<Destination> to = DestinationOf(control.target);
    return to && JumpTo(*to, viewerNow) ? ControlResult::RunEnds : ControlResult::Done;
}

bool Session::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void Session::ScriptsOverWhilePaused() {
    std::cerr << "tarnvale: note: the key scripts ended with the show paused; headless, it goes on\n";
    TogglePause();
}

// --- The viewer's controls -------------------------------------------------------

void Session::TogglePause() {
    std::lock_guard lock(mutex_);
    paused_ = !paused_;
    if (current_) current_->machine().runControl().SetPaused(paused_);
}

bool Session::Seek(SeekTarget target) {
    std::lock_guard lock(mutex_);
    const std::optional<Destination> to = DestinationOf(target);
    return to && JumpTo(*to, ViewerNow());
}

bool Session::Step() {
    std::lock_guard lock(mutex_);
    if (!current_ || jumpPending_) return false;
    if (!paused_) {
        paused_ = true;
        current_->machine().runControl().SetPaused(true);
        return false;
    }
    current_->machine().runControl().StepFrame();
    return true;
}

bool Session::StepBack() {
    std::lock_guard lock(mutex_);
    if (!ShowOnLocked() || !arrived_ || jumpPending_ || !songStart_ || !showStart_) return false;
    if (beforeShownAt_ < *songStart_ + *showStart_ || beforeShownAt_ >= shownAt_) return false;
    Destination to;
    to.showTime = beforeShownAt_ - *songStart_;
    return JumpTo(to, ViewerNow(), true);
}

// The viewer's present, for a key of the front end: the machine's paced time
// in real time (0 at full speed, where JumpTo places the key after the frame
// on show).
uint64_t Session::ViewerNow() const {
    const uint64_t paced = current_ ? current_->machine().runControl().PacedTime() : 0;
    const int64_t offset = current_ ? current_->viewerOffset() : 0;
    return paced > 0 ? uint64_t(int64_t(paced) + offset) : 0;
}

// Esc during the show ends --loop; in the questions it only keeps an answer.
// Where it ends the show, the program may take seconds to get there (it waits
// for the music): the front end says so meanwhile.
void Session::EscapeTyped() {
    std::lock_guard lock(mutex_);
    if (shownChapter_ <= 0) return;
    escapeTyped_ = true;
    const bool ends = settings_.options.loop || chapters_.empty() ||
                      (size_t(shownChapter_) <= chapters_.size() && chapters_[size_t(shownChapter_ - 1)].escapeEnds);
    if (ends && !ending_ && outputs_) outputs_->front().ShowEnding();
    ending_ = ending_ || ends;
}

ViewerState Session::State() const {
    std::lock_guard lock(mutex_);
    ViewerState state;
    state.chapter = std::max(shownChapter_, 0);
    state.goingTo = goingTo_;
    state.seeking = seeking_;
    state.paused = paused_;
    state.ending = ending_;
    state.frameTime = shownAt_;
    state.showTime = songStart_ && shownAt_ > *songStart_ ? shownAt_ - *songStart_ : 0;
    state.music = shownMusic_;
    state.showLength = showEnd_.value_or(songLength_);
    return state;
}

std::optional<Destination> Session::DestinationOf(const SeekTarget& target) const {
    if (std::holds_alternative<SeekKey>(target) || std::holds_alternative<ChapterNumber>(target)) {
        const int chapter = ChapterOf(target);
        if (chapter == 0) return std::nullopt;
        Destination to;
        to.chapter = chapter;
        return to;
    }
    if (!ShowOnLocked()) return std::nullopt;
    if (const auto* moment = std::get_if<SeekToMoment>(&target)) {
        Destination to;
        to.moment = moment->moment;
        return to;
    }
    if (const auto* time = std::get_if<SeekToShowTime>(&target)) return ShowTimeDestination(int64_t(time->nanoseconds));
    if (!songStart_) return std::nullopt;
    // From where a seek under way goes, else from the frame on show.
    int64_t from = int64_t(shownAt_) - int64_t(*songStart_);
    if (seeking_ && destination_.showTime) from = int64_t(*destination_.showTime);
    return ShowTimeDestination(from + std::get<SeekBy>(target).nanoseconds);
}

std::optional<Destination> Session::ShowTimeDestination(int64_t showTime) const {
    Destination to;
    if (showStart_ && showTime <= int64_t(*showStart_)) {
        // Not before the show's first frame.
        to.chapter = 1;
        return to;
    }
    const uint64_t end = showEnd_.value_or(songLength_);
    if (showTime < 0 || (end > 0 && uint64_t(showTime) >= end)) return std::nullopt;
    to.showTime = uint64_t(showTime);
    return to;
}

int Session::ChapterOf(const SeekTarget& target) const {
    if (const auto* number = std::get_if<ChapterNumber>(&target)) {
        const bool showOn = shownChapter_ >= 1 || goingTo_ > 0;
        return showOn && number->value >= 1 && number->value <= int(chapters_.size()) ? number->value : 0;
    }
    // The program may have begun a chapter whose first frame is not on show
    // yet: a key at that instant belongs to the new chapter.
    const int begun = current_ ? current_->machine().Chapter() : 0;
    const int current = goingTo_ > 0 ? goingTo_ : std::max(shownChapter_, begun);
    const uint64_t into = goingTo_ > 0 || begun > shownChapter_ ? 0 : shownAt_ - chapterShownAt_;
    return SeekDestination(std::get<SeekKey>(target), current, into, int(chapters_.size())).value_or(0);
}

bool Session::JumpTo(const Destination& to, uint64_t viewerNow, bool pausedAtLanding) {
    if (!current_ || stopped_ || chapters_.empty()) return false;
    // The frame on show lasts until the jump, however soon the key follows
    // it: the landing's picture comes strictly after it.
    viewerNow = std::max(viewerNow, shownViewerTime_ + MinimumShowing);
    seek_times::Requested();
    destination_ = to;
    goingTo_ = to.chapter;
    seeking_ = to.chapter == 0;
    pauseAtLanding_ = pausedAtLanding;
    jumpPending_ = true;
    ending_ = false;  // the run that was ending goes; the next plays on
    outputs_->Jumped(uint64_t(int64_t(viewerNow) - current_->viewerOffset()));
    jumpViewerTime_ = viewerNow;
    if (paused_) {
        paused_ = false;
        current_->machine().runControl().SetPaused(false);
    }
    current_->machine().runControl().RequestExit(0);
    return true;
}

}  // namespace host
