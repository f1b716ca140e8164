#include "platform/host/session/session.h"

#include <algorithm>

#include "platform/host/front/front_end.h"

namespace host {

namespace {
// An output could no longer be written: the rest of the show would be lost.
constexpr int HostFailureExitCode = 1;
}  // namespace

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
    jumpPending_ = false;
    arrived_ = false;
}

std::optional<Session::Next> Session::After(Run& run, int exitCode, bool reachedFrom) {
    const bool showEnded = exitCode == 0 && !chapters_.empty() && run.ChapterReached() == int(chapters_.size());
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    if (stopped_) return std::nullopt;
    if (jumpPending_) {
        return Next{run.Next(goingTo_, jumpViewerTime_),
                    "seek to chapter " + std::to_string(goingTo_) + " (" + ChapterName(chapters_, goingTo_) + ") at " +
                        Milliseconds(jumpViewerTime_) + " ms of viewing"};
    }
    if (!settings_.options.loop || !showEnded || !reachedFrom || escapeTyped_) return std::nullopt;
    goingTo_ = 1;
    ++pass_;
    return Next{run.Next(1, shownViewerTime_),
                "pass " + std::to_string(pass_) + " of --loop at " + Milliseconds(shownViewerTime_) + " ms of viewing"};
}

void Session::Stop(int exitCode) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (current_) current_->machine().runControl().RequestExit(exitCode);
}

// --- What the runs tell ------------------------------------------------------

void Session::Landed(Run& run, uint64_t time) {
    std::lock_guard lock(mutex_);
    if (jumpPending_) return;  // a seek ended the run on its way
    const int64_t offset = run.first() ? 0 : int64_t(run.plan().viewerStart) - int64_t(time);
    run.SetViewerOffset(offset);
    run.ResumeKeys(time);
    outputs_->Landed({run.machine(), run.first(), time, offset});
}

void Session::FrameShown(Run& run, const pc::DisplaySnapshot& frame, sound::MusicPosition music,
                         FramePhase phase) {
    if (!outputFailed_ && outputs_->Failed()) {
        outputFailed_ = true;
        run.machine().runControl().RequestExit(HostFailureExitCode);
    }
    std::optional<uint64_t> viewerTime;
    {
        std::lock_guard lock(mutex_);
        if (jumpPending_) return;  // the run is ending for a seek: nothing more of it is shown
        if (phase != FramePhase::Skipping) NoteShown(run, frame.time);
        // The first run's clock is the viewer's from power-on; a later run's
        // from its landing.
        if (run.first() || phase == FramePhase::Showing) {
            viewerTime = uint64_t(int64_t(frame.time) + run.viewerOffset());
        }
    }
    outputs_->Frame({frame, music, viewerTime, phase});
}

void Session::NoteShown(Run& run, uint64_t time) {
    if (!arrived_) {
        arrived_ = true;
        goingTo_ = 0;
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

bool Session::SeekKeyTyped(SeekKey key, uint64_t viewerNow) {
    std::lock_guard lock(mutex_);
    const int chapter = ChapterOf(key);
    return chapter > 0 && JumpTo(chapter, viewerNow);
}

// --- The viewer's controls -------------------------------------------------------

void Session::TogglePause() {
    std::lock_guard lock(mutex_);
    paused_ = !paused_;
    if (current_) current_->machine().runControl().SetPaused(paused_);
}

bool Session::Seek(SeekTarget target) {
    std::lock_guard lock(mutex_);
    const int chapter = ChapterOf(target);
    return chapter > 0 && JumpTo(chapter, shownViewerTime_);
}

void Session::EscapeTyped() {
    std::lock_guard lock(mutex_);
    if (shownChapter_ > 0) escapeTyped_ = true;
}

ViewerState Session::State() const {
    std::lock_guard lock(mutex_);
    return {std::max(shownChapter_, 0), goingTo_, paused_};
}

int Session::ChapterOf(const SeekTarget& target) const {
    if (const auto* number = std::get_if<ChapterNumber>(&target)) {
        const bool showOn = shownChapter_ >= 1 || goingTo_ > 0;
        return showOn && number->value >= 1 && number->value <= int(chapters_.size()) ? number->value : 0;
    }
    const int current = goingTo_ > 0 ? goingTo_ : shownChapter_;
    const uint64_t into = goingTo_ > 0 ? 0 : shownAt_ - chapterShownAt_;
    return SeekDestination(std::get<SeekKey>(target), current, into, int(chapters_.size())).value_or(0);
}

bool Session::JumpTo(int chapter, uint64_t viewerNow) {
    if (!current_ || stopped_ || chapters_.empty()) return false;
    goingTo_ = chapter;
    jumpPending_ = true;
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
