#include "platform/host/session/session.h"

#include <algorithm>

#include "platform/host/front/front_end.h"

namespace host {

namespace {
// An output could no longer be written: the rest of the show would be lost.
constexpr int HostFailureExitCode = 1;
// The least time a frame is on show before a jump: a recording's tick.
constexpr uint64_t MinimumShowing = 1000;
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
    // A signal between two runs ends the next one at once.
    if (stopped_) run.machine().runControl().RequestExit(stopCode_);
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
    if (!stopped_) stopCode_ = exitCode;
    stopped_ = true;
    if (current_) current_->machine().runControl().RequestExit(stopCode_);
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
    return chapter > 0 && JumpTo(chapter, std::max(viewerNow, shownViewerTime_ + MinimumShowing));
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
    return chapter > 0 && JumpTo(chapter, ViewerNow());
}

// The viewer's present, for a key of the front end: the machine's paced time
// in real time. Always after the frame on show, which lasts until the jump:
// the landing's picture comes strictly after it.
uint64_t Session::ViewerNow() const {
    const uint64_t paced = current_ ? current_->machine().runControl().PacedTime() : 0;
    const int64_t offset = current_ ? current_->viewerOffset() : 0;
    const uint64_t now = paced > 0 ? uint64_t(int64_t(paced) + offset) : 0;
    return std::max(now, shownViewerTime_ + MinimumShowing);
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
    return {std::max(shownChapter_, 0), goingTo_, paused_, ending_};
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

bool Session::JumpTo(int chapter, uint64_t viewerNow) {
    if (!current_ || stopped_ || chapters_.empty()) return false;
    goingTo_ = chapter;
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
