#include "platform/host/host.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include "platform/host/audio_device_check.h"
#endif
#include "platform/host/chapters.h"
#include "platform/host/command_line.h"
#include "platform/host/host_audio.h"
#include "platform/host/key_script.h"
#include "platform/host/output_file.h"
#include "platform/host/recording.h"
#include "platform/host/skip_ahead.h"
#include "platform/host/snapshots.h"
#include "platform/host/termination_signals.h"
#include "platform/host/window.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/pc/vga.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/position.h"
#include "platform/sound/song_shape.h"

namespace host {

namespace {

constexpr int UsageExitCode = 2;
// The host could not do what it was asked (no window, an output not written).
constexpr int HostFailureExitCode = 1;

void Report(const std::string& error) { std::cerr << "tarnvale: " << error << "\n"; }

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

// Runs the program on its own thread while this one keeps the window.
int RunInWindow(pc::Machine& machine, Window& window, ProgramEntry entry) {
    machine.runControl().SetHostPoller([&] { window.DeliverKeys(machine); });
    std::atomic<bool> ended{false};
    int exitCode = 0;
    std::thread program([&] {
        exitCode = pc::RunProgram(machine, entry);
        ended.store(true);
        window.Wake();
    });
    window.Run(machine, ended);
    program.join();
    machine.runControl().SetHostPoller(nullptr);
    return exitCode;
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

// What lasts from one run of the emulated PC to the next: a seek and a new
// pass of --loop are new runs with the same answers, at full speed and silent
// up to their chapter. Shared between the machine's thread and the window's.
struct RunPlan;

struct Session {
    Session(const Options& o, const Chapters& c) : options(o), chapters(c) {}

    // A seek key: the chapter it goes to (0: none); the run under way ends.
    // From the window's thread, or the machine's (key scripts).
    // `viewerNow`: the viewer's time of the key, when known better than by
    // the frame on show.
    int Seek(SeekKey key, std::optional<uint64_t> viewerNow = std::nullopt) {
        std::lock_guard lock(mutex);
        const int current = goingTo > 0 ? goingTo : shownChapter;
        const uint64_t into = goingTo > 0 ? 0 : shownAt - chapterShownAt;
        const auto target = SeekTarget(key, current, into, int(chapters.size()));
        return target ? JumpTo(*target, viewerNow.value_or(shownViewerTime)) : 0;
    }
    // Straight to chapter `chapter` (the page's seek bar), once the show is on.
    int SeekTo(int chapter) {
        std::lock_guard lock(mutex);
        if (chapter < 1 || chapter > int(chapters.size()) || (shownChapter < 1 && goingTo == 0)) return 0;
        return JumpTo(chapter, shownViewerTime);
    }
    // With the mutex held.
    int JumpTo(int chapter, uint64_t viewerNow) {
        if (!machine || stopped || !seekingAllowed) return 0;
        goingTo = chapter;
        jumpPending = true;
        if (onJump) onJump(viewerNow);
        jumpViewerTime = viewerNow;
        machine->runControl().RequestExit(0);
        return chapter;
    }
    void Stop(int exitCode) {
        std::lock_guard lock(mutex);
        stopped = true;
        if (machine) machine->runControl().RequestExit(exitCode);
    }
    // After a run: whether another follows (a seek, a new pass of --loop once
    // the show has played to its end), and the trace's note of it.
    std::optional<std::string> NextRun(RunPlan& plan, bool showEnded, int& pass);
    // Esc during the show ends --loop (in the questions it only keeps an answer).
    void EscapeTyped() {
        std::lock_guard lock(mutex);
        if (shownChapter > 0) escapeTyped.store(true);
    }

    const Options& options;
    const Chapters& chapters;
    std::mutex mutex;
    pc::Machine* machine = nullptr;  // the run under way
    // The outputs that follow the whole session end the run's part at a jump
    // (the viewer's time of it), with the mutex held.
    std::function<void(uint64_t)> onJump;
    bool seekingAllowed = false;
    bool stopped = false;     // a signal, or the window closed: no new run
    bool jumpPending = false;  // the run under way ends for a seek
    int goingTo = 0;           // the chapter a seek goes to, until it is on show
    uint64_t jumpViewerTime = 0;
    int shownChapter = 0;
    uint64_t chapterShownAt = 0, shownAt = 0;  // the run's virtual time
    uint64_t shownViewerTime = 0;  // the time shown since the first run began
    std::atomic<bool> escapeTyped{false};
};

// How one run begins: the first as the command line says, the others at a
// chapter, with the answers of the first.
struct RunPlan {
    int chapter = 0;  // 0: the first run
    uint64_t viewerStart = 0;  // the viewer's time at which it is shown
    std::vector<KeyEvent> answers;
    std::vector<KeyScriptPlayer::Script> scripts;  // what is left of --keys
};

std::optional<std::string> Session::NextRun(RunPlan& plan, bool showEnded, int& pass) {
    std::lock_guard lock(mutex);
    machine = nullptr;
    if (stopped) return std::nullopt;
    if (jumpPending) {
        plan.chapter = goingTo;
        plan.viewerStart = jumpViewerTime;
        return "seek to chapter " + std::to_string(plan.chapter) + " (" + ChapterName(chapters, plan.chapter) +
               ") at " + Milliseconds(plan.viewerStart) + " ms of viewing";
    }
    if (!options.loop || !showEnded || escapeTyped.load()) return std::nullopt;
    plan.chapter = 1;
    plan.viewerStart = shownViewerTime;
    goingTo = 1;
    ++pass;
    return "pass " + std::to_string(pass) + " of --loop at " + Milliseconds(plan.viewerStart) + " ms of viewing";
}

// The window, its keys of the host going to the session.
std::unique_ptr<Window> OpenWindow(Session& session, std::string& error) {
    const Options& options = session.options;
    WindowOptions windowOptions;
    windowOptions.scale = options.scale;
    windowOptions.fullscreen = options.fullscreen;
    windowOptions.screenshotDirectory = options.snapshotDirectory;
    windowOptions.crt = options.crt;
    windowOptions.chapters = session.chapters;
    windowOptions.seek = [&session](SeekKey key) { return session.Seek(key); };
    windowOptions.seekTo = [&session](int chapter) { return session.SeekTo(chapter); };
    windowOptions.escape = [&session] { session.EscapeTyped(); };
    windowOptions.closed = [&session] { session.Stop(0); };
    return Window::Open(windowOptions, error);
}

int RunOnMachine(const Options& options, ProgramEntry entry, bool asksQuestions, const Chapters& chapters) {
    // Before any thread starts, so that none of them takes the signals.
    TerminationSignals signals;
    pc::MachineConfig config = options.machine;
    config.realTime = !options.headless;
    if (options.headless && config.profile == pc::CostProfile::Unlimited) {
        Report("note: with --machine unlimited nothing paces the effects' frames, so a headless "
               "run draws millions of them and takes very long; isa or vlb play the show in seconds");
    }

    Session session(options, chapters);
    session.seekingAllowed = !chapters.empty();

    // Every output is opened before the program starts, so that a bad path
    // fails at once.
    std::string error;
    if (!options.snapshots.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(options.snapshotDirectory, failure);
        if (failure || !std::filesystem::is_directory(options.snapshotDirectory)) {
            Report("cannot use the snapshot directory " + options.snapshotDirectory);
            return HostFailureExitCode;
        }
    }
    TraceWriter trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile, error)) {
        Report(error);
        return HostFailureExitCode;
    }
    std::unique_ptr<Window> window;
    if (!options.headless) {
        window = OpenWindow(session, error);
        if (!window) {
            Report(error);
            return HostFailureExitCode;
        }
    }

#ifndef __EMSCRIPTEN__
    if (window && !options.mute) {
        if (const std::string problem = AudioDeviceProblem(); !problem.empty()) SayNoAudioDevice(problem);
    }
#endif
    signals.Watch([&](int exitCode) {
        session.Stop(exitCode);
        if (window) window->Wake();
    });
    struct StopWatching {
        TerminationSignals& signals;
        ~StopWatching() { signals.Stop(); }
    } stopWatching{signals};
    SnapshotRecorder snapshots(options.snapshots, options.snapshotDirectory);

    RunPlan plan;
    plan.answers = options.answers;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<Recorder> recorder;
    HostAudio audio;
    int exitCode = 0;
    // Why the run is refused, once it is: it ends with this line and exit code 2.
    std::string refusal;
    bool firstSkipDone = true;
    int pass = 1;
    while (true) {
        const bool firstRun = plan.chapter == 0;
        machine.reset();
        machine = std::make_unique<pc::Machine>(config);
        if (firstRun && !options.record.path.empty()) {
            recorder = Recorder::Start(*machine, options.record, options.headless && isatty(STDERR_FILENO), error);
            if (!recorder) {
                Report(error);
                return HostFailureExitCode;
            }
        }
        {
            std::lock_guard lock(session.mutex);
            session.machine = machine.get();
            session.jumpPending = false;
        }
        std::optional<SkipAhead> skipAhead;
        if (firstRun) {
            // With --from the card's sound is copied from the moment on.
            skipAhead.emplace(*machine, options.from, config.realTime, options.answers.empty(),
                              [&] { audio.StartCapture(*machine); });
        } else {
            skipAhead.emplace(SkipAhead::ToChapter(*machine, plan.chapter, config.realTime));
        }
        // The keys the program read while it asked its questions in the
        // window: the answers every later run replays.
        std::vector<uint8_t> questionReads;
        bool readingAnswers = firstRun && plan.answers.empty();
        if (readingAnswers) {
            machine->keyboard().SetProgramReadObserver([&](uint8_t code) { questionReads.push_back(code); });
        }
        bool arrived = false;
        int64_t viewerOffset = 0;  // viewer's time minus the run's
        {
            std::lock_guard lock(session.mutex);
            session.onJump = [&](uint64_t viewerNow) {
                const uint64_t jumpTime = uint64_t(int64_t(viewerNow) - viewerOffset);
                audio.EndRunAt(jumpTime);
                if (recorder) recorder->EndRunAt(jumpTime);
            };
        }
        KeyScriptHooks hooks{
            [&](SeekKey key) { return session.Seek(key, uint64_t(int64_t(machine->Now()) + viewerOffset)) > 0; },
            [&] { session.EscapeTyped(); }};
        std::optional<KeyScriptPlayer> keys;
        std::optional<KeyScriptPlayer> answers;
        if (firstRun) {
            keys.emplace(*machine, std::vector<std::vector<KeyEvent>>{options.answers, options.keys}, hooks);
        } else {
            keys.emplace(*machine, std::move(plan.scripts), hooks);
            answers.emplace(*machine, std::vector<std::vector<KeyEvent>>{plan.answers});
        }
        // An output that can no longer be written ends the program at once: the
        // rest of the show would be lost anyway.
        bool outputFailed = false;
        machine->vga().SetSnapshotSink([&](const pc::DisplaySnapshot& frame) {
            if (!outputFailed && (snapshots.Failed() || trace.Failed() || audio.Failed())) {
                outputFailed = true;
                machine->runControl().RequestExit(HostFailureExitCode);
            }
            if (readingAnswers && frame.kind != pc::DisplaySnapshot::Kind::Text) {
                readingAnswers = false;
                machine->keyboard().SetProgramReadObserver(nullptr);
            }
            const sound::MusicPosition position = sound::PositionNow(*machine);
            if (firstRun) snapshots.OnFrame(frame, position);
            if (!skipAhead->OnFrame(frame, position)) return;
            {
                std::lock_guard lock(session.mutex);
                // The run is ending for a seek: nothing more of it is shown.
                if (session.jumpPending) return;
                if (!arrived) {
                    arrived = true;
                    session.goingTo = 0;
                    session.shownChapter = -1;
                    if (!firstRun) {
                        viewerOffset = int64_t(plan.viewerStart) - int64_t(frame.time);
                        keys->Resume(plan.viewerStart, frame.time);
                        // The sound and the video go on from here.
                        audio.ContinueCapture(*machine, frame.time);
                        if (recorder) recorder->ContinueOn(*machine, frame.time, viewerOffset);
                    }
                }
                const int chapter = machine->Chapter();
                if (chapter != session.shownChapter) {
                    session.shownChapter = chapter;
                    session.chapterShownAt = frame.time;
                }
                session.shownAt = frame.time;
                session.shownViewerTime = uint64_t(int64_t(frame.time) + viewerOffset);
            }
            if (!firstRun && !options.snapshots.empty()) {
                // Later runs' snapshots are due on the viewer's clock.
                pc::DisplaySnapshot viewed = frame;
                viewed.time = session.shownViewerTime;
                snapshots.OnFrame(viewed, position);
            }
            if (skipAhead->phase() == SkipAhead::Phase::Showing) {
                trace.OnFrame(frame, position);
                if (recorder) recorder->OnFrame(frame, position);
            }
            if (window) window->Post(frame, position);
        });
        std::optional<StuckWithoutKeys> stuck;
        if (firstRun && asksQuestions && options.headless) {
            stuck.emplace(*machine, *keys, [&] {
                const uint64_t last = keys->LastKeyTime();
                refusal = "the questions wait for keys that neither --answers nor --keys gives (" +
                          (last == 0 ? std::string("no key came") : "the last came at t=" + Milliseconds(last / 1000)) +
                          "): add --answers, e.g. --answers 1,1,1,1";
                machine->runControl().RequestExit(UsageExitCode);
            });
        }
        // The moments are checked against the song as soon as the program has
        // loaded it, before the show starts.
        if (firstRun) {
            sound::WatchSongLoads(*machine, [&](const sound::SongShape& song) {
                if (refusal.empty()) refusal = MomentPastTheSong(options, song);
                if (!refusal.empty()) machine->runControl().RequestExit(UsageExitCode);
            });
        }
        // The audio output (the device in a window, the --audio-out copy).
        if (const std::string audioError = audio.Start(*machine, options); !audioError.empty()) {
            Report(audioError);
            return HostFailureExitCode;
        }

        exitCode = window ? RunInWindow(*machine, *window, entry) : pc::RunProgram(*machine, entry);
        machine->vga().SetSnapshotSink(nullptr);
        machine->keyboard().SetProgramReadObserver(nullptr);
        {
            std::lock_guard lock(session.mutex);
            session.onJump = nullptr;
        }
        if (firstRun) firstSkipDone = skipAhead->phase() == SkipAhead::Phase::Showing;
        if (firstRun && plan.answers.empty()) plan.answers = AnswersFromReads(questionReads);
        plan.scripts = keys->TakeScripts();
        const int reachedChapter = machine->Chapter();
        stuck.reset();
        keys.reset();
        answers.reset();

        if (!refusal.empty()) break;
        const bool showEnded = exitCode == 0 && !chapters.empty() && reachedChapter == int(chapters.size());
        const std::optional<std::string> next = session.NextRun(plan, showEnded && firstSkipDone, pass);
        if (!next) break;
        trace.Note(*next);
        audio.LeaveRun(*machine);
        if (recorder) recorder->LeaveRun();
    }
    signals.Stop();
    window.reset();
    // While the outputs are completed a signal has nothing more to end, but
    // a second one still ends the process at once.
    signals.Watch([](int) {});
    // The last text screen stays readable on the terminal; on the standard
    // error when an output streams to the standard output.
    // (Not for a refused run: it would only show a question.)
    const bool stdoutTaken = OutputFile::IsStandardOutput(options.traceFile) ||
                             OutputFile::IsStandardOutput(options.audioOut);
    if (refusal.empty()) (stdoutTaken ? std::cerr : std::cout) << pc::TextScreenAsText(*machine) << std::flush;

    // A refused run says only why: the card never played (no WAV, no
    // video), and nothing unreached is worth a line.
    if (!refusal.empty()) {
        audio.Discard(*machine);
        recorder.reset();
        trace.Close(error);
        snapshots.Finish(error);
        Report(refusal);
        return UsageExitCode;
    }

    // Each output is completed; the first that fails is reported, in one line.
    std::string firstError = audio.Finish(*machine);
    if (recorder) {
        const std::string recordError = recorder->Finish();
        if (firstError.empty()) firstError = recordError;
    }
    auto keepFirst = [&](bool ok) {
        if (!ok && firstError.empty()) firstError = error;
    };
    keepFirst(trace.Close(error));
    keepFirst(snapshots.Finish(error));
    if (firstError.empty() && exitCode == 0 && !firstSkipDone) {
        firstError = "the program ended before --from " + options.from->text;
    }
    if (!firstError.empty()) {
        Report(firstError);
        if (exitCode == 0) exitCode = HostFailureExitCode;
    }
    return exitCode;
}

// --chapters: the show runs headless at full speed, silent, with the answers
// given (or the first item of each question), and each chapter's first
// displayed frame is listed.
int ListChapters(const Options& options, ProgramEntry entry, const Chapters& chapters) {
    if (chapters.empty()) {
        Report("this program has no chapters");
        return HostFailureExitCode;
    }
    pc::MachineConfig config = options.machine;
    config.realTime = false;
    pc::Machine machine(config);
    std::string error;
    std::vector<KeyEvent> answers = options.answers;
    if (answers.empty()) answers = *AnswersScript("1,1,1,1", error);
    KeyScriptPlayer keys(machine, {answers});
    std::vector<ChapterStart> starts;
    machine.vga().SetSnapshotSink([&](const pc::DisplaySnapshot& frame) {
        const int chapter = machine.Chapter();
        if (chapter > 0 && (starts.empty() || starts.back().chapter != chapter)) {
            starts.push_back({chapter, frame.time, sound::PositionNow(machine)});
        }
    });
    const int exitCode = pc::RunProgram(machine, entry);
    machine.vga().SetSnapshotSink(nullptr);
    if (starts.empty()) {
        std::cout << pc::TextScreenAsText(machine);
        Report("the show did not start, so it has no chapters to list");
        return exitCode == 0 ? HostFailureExitCode : exitCode;
    }
    std::cout << ChapterListing(chapters, starts, sound::SongTimingNow(machine).startTime);
    return exitCode;
}

}  // namespace

int Main(int argc, char** argv, ProgramEntry entry, const DataFiles& dataFiles, bool asksQuestions,
         std::optional<sound::MusicPosition> showEnd, const Chapters& chapters) {
    // A pipe whose reader has gone is a write error of its output, reported
    // as such, not a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParseResult parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        Report(parsed.error);
        return UsageExitCode;
    }
    if (parsed.options.showHelp) {
        std::cout << HelpText(dataFiles);
        return 0;
    }
    if (parsed.options.showVersion) {
        std::cout << "tarnvale " << TARNVALE_VERSION << "\n";
        return 0;
    }
    // --chapters answers the questions itself.
    if (asksQuestions && parsed.options.headless && !parsed.options.listChapters && parsed.options.answers.empty() &&
        parsed.options.keys.empty()) {
        // Nothing would ever answer the questions: the run would wait forever.
        Report("--headless needs the four questions answered: add --answers, e.g. --answers 1,1,1,1");
        return UsageExitCode;
    }
    Options options = parsed.options;
    options.record.showEnd = showEnd;
    if (!options.dataGiven && !dataFiles.empty()) {
        const DataSearch found = FindDataDirectory(dataFiles, InstalledDataDirectory());
        if (!found.error.empty()) {
            Report(found.error);
            return HostFailureExitCode;
        }
        options.machine.dataDirectory = found.directory;
    }
    if (options.listChapters) return ListChapters(options, entry, chapters);
    return RunOnMachine(options, entry, asksQuestions, chapters);
}

}  // namespace host
