#include "platform/host/session/run.h"

#include "platform/host/session/front_end.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/program_runtime.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/position.h"
#include "platform/sound/song_shape.h"

namespace host {

namespace {

constexpr int UsageExitCode = 2;

// The first moment of the command line that lies past the song, as one line;
// empty when every moment can be reached.
std::string MomentPastTheSong(const Options& options, const sound::SongShape& song) {
    std::vector<std::pair<const char*, const Moment*>> moments;
    for (const Moment& moment : options.snapshots) moments.emplace_back("--snapshot", &moment);
    if (options.from) moments.emplace_back("--from", &*options.from);
    for (const KeyEvent& key : options.keys) moments.emplace_back("--keys", &key.when);
    for (const auto& [option, moment] : moments) {
        if (const std::string why = PastTheSong(*moment, song); !why.empty()) {
            return std::string(option) + " " + moment->text + " is past the song: " + why;
        }
    }
    return {};
}

// The bytes the program read from the keyboard's port while it asked its
// questions, as taps at power-on: played into a new run, they give the same
// answers (the menus act on each read of a make code).
std::vector<KeyEvent> AnswersFromReads(const std::vector<uint8_t>& reads) {
    std::vector<KeyEvent> taps;
    Moment now;
    now.text = "t=0";
    for (const uint8_t code : reads) {
        if (code > 0 && code < 0x80) taps.push_back({now, pc::ScanKey{code}, 0, std::nullopt});
    }
    return taps;
}

}  // namespace

Run::Run(const RunSettings& settings, RunPlan plan, RunEvents& events)
    : settings_(settings), plan_(std::move(plan)), events_(events),
      machine_(std::make_unique<pc::Machine>(settings.config)) {
    const Options& options = settings_.options;
    Destination to = plan_.to;
    if (first()) to.moment = options.from;
    // The first run's frames are on the viewer's clock from power-on (a
    // snapshot may take one before --from's moment); a later run's are not.
    skip_.emplace(*machine_, to, settings_.config.realTime, first() && options.answers.empty(), !first(),
                  [this](uint64_t time) { events_.Landed(*this, time); });
    readingAnswers_ = first() && plan_.answers.empty();
    if (readingAnswers_) {
        machine_->keyboard().SetProgramReadObserver([this](uint8_t code) { questionReads_.push_back(code); });
    }
    KeyScriptHooks hooks{
        [this](const ScriptControl& control) {
            return events_.ScriptControlled(control, uint64_t(int64_t(machine_->Now()) + viewerOffset_));
        },
        [this] { events_.EscapeTyped(); },
        [this] { return events_.Paused(); },
        [this] {
            if (settings_.options.headless) events_.ScriptsOverWhilePaused();
        }};
    if (first()) {
        keys_.emplace(*machine_, std::vector<std::vector<KeyEvent>>{options.answers, options.keys}, hooks);
    } else {
        keys_.emplace(*machine_, std::move(plan_.scripts), hooks);
        keys_->SetPausedByScript(plan_.pausedByScript);
        answers_.emplace(*machine_, std::vector<std::vector<KeyEvent>>{plan_.answers});
    }
    machine_->vga().SetFrameSink([this](const pc::DisplayFrame& frame) { OnFrame(frame); });
    if (first()) WatchTheStart();
}

Run::~Run() = default;

// Headless, questions that no key answers would wait forever; the moments
// are checked against the song as soon as the program has loaded it, before
// the show starts.
void Run::WatchTheStart() {
    if (settings_.asksQuestions && settings_.options.headless) {
        stuck_.emplace(*machine_, *keys_, [this] {
            const uint64_t last = keys_->LastKeyTime();
            Refuse("the questions wait for keys that neither --answers nor --keys gives (" +
                   (last == 0 ? std::string("no key came") : "the last came at t=" + Milliseconds(last / 1000)) +
                   "): add --answers, e.g. --answers 1,1,1,1");
        });
    }
    sound::WatchSongLoads(*machine_, [this](const sound::SongShape& song) {
        if (refusal_.empty()) Refuse(MomentPastTheSong(settings_.options, song));
    });
}

void Run::Refuse(const std::string& why) {
    if (why.empty()) return;
    refusal_ = why;
    machine_->runControl().RequestExit(UsageExitCode);
}

void Run::OnFrame(const pc::DisplayFrame& frame) {
    if (readingAnswers_ && frame.kind != pc::DisplayFrame::Kind::Text) {
        readingAnswers_ = false;
        machine_->keyboard().SetProgramReadObserver(nullptr);
    }
    const sound::MusicPosition music = sound::PositionNow(*machine_);
    FramePhase phase = FramePhase::Skipping;
    if (skip_->OnFrame(frame, music)) {
        phase = skip_->phase() == SkipAhead::Phase::Showing ? FramePhase::Showing : FramePhase::Questions;
    }
    events_.FrameShown(*this, frame, music, phase);
    if (phase == FramePhase::Showing) keys_->FrameShown(frame.time);
}

void Run::ResumeKeys(uint64_t machineTime) {
    if (!first()) keys_->Resume(plan_.viewerStart, machineTime);
}

int Run::Play(FrontEnd& front) {
    if (first() && !settings_.options.from) events_.Landed(*this, 0);
    const int exitCode = front.Play(*machine_, [this] { return pc::RunProgram(*machine_, settings_.entry); });
    machine_->vga().SetFrameSink(nullptr);
    machine_->keyboard().SetProgramReadObserver(nullptr);
    chapterReached_ = machine_->Chapter();
    if (first() && plan_.answers.empty()) plan_.answers = AnswersFromReads(questionReads_);
    plan_.scripts = keys_->TakeScripts();
    pausedByScript_ = keys_->PausedByScript();
    stuck_.reset();
    keys_.reset();
    answers_.reset();
    return exitCode;
}

std::optional<uint64_t> Run::SongStart() const {
    const sound::SongTiming song = sound::SongTimingNow(*machine_);
    if (!song.started) return std::nullopt;
    return song.startTime;
}

RunPlan Run::Next(const Destination& to, uint64_t viewerStart, bool pausedAtLanding) {
    RunPlan next;
    next.first = false;
    next.to = to;
    next.pausedAtLanding = pausedAtLanding;
    next.pausedByScript = pausedAtLanding && pausedByScript_;
    next.viewerStart = viewerStart;
    next.answers = plan_.answers;
    next.scripts = std::move(plan_.scripts);
    return next;
}

}  // namespace host
