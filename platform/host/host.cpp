#include "platform/host/host.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include "platform/host/audio_device_check.h"
#endif
#include "platform/host/command_line.h"
#include "platform/host/host_audio.h"
#include "platform/host/key_script.h"
#include "platform/host/output_file.h"
#include "platform/host/recording.h"
#include "platform/host/skip_ahead.h"
#include "platform/host/snapshots.h"
#include "platform/host/termination_signals.h"
#include "platform/host/window.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/pc/vga.h"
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
    machine.SetHostPoller([&] { window.DeliverKeys(machine); });
    std::atomic<bool> ended{false};
    int exitCode = 0;
    std::thread program([&] {
        exitCode = pc::RunProgram(machine, entry);
        ended.store(true);
        window.Wake();
    });
    window.Run(machine, ended);
    program.join();
    machine.SetHostPoller(nullptr);
    return exitCode;
}

int RunOnMachine(const Options& options, ProgramEntry entry, bool asksQuestions) {
    // Before any thread starts, so that none of them takes the signals.
    TerminationSignals signals;
    pc::MachineConfig config = options.machine;
    config.realTime = !options.headless;
    if (options.headless && config.profile == pc::CostProfile::Unlimited) {
        Report("note: with --machine unlimited nothing paces the effects' frames, so a headless "
               "run draws millions of them and takes very long; isa or vlb play the show in seconds");
    }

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
        window = Window::Open({options.scale, options.fullscreen, options.snapshotDirectory}, error);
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

    pc::Machine machine(config);
    std::unique_ptr<Recorder> recorder;
    if (!options.record.path.empty()) {
        recorder = Recorder::Start(machine, options.record, options.headless && isatty(STDERR_FILENO), error);
        if (!recorder) {
            Report(error);
            return HostFailureExitCode;
        }
    }
    signals.Watch([&](int exitCode) {
        machine.RequestExit(exitCode);
        if (window) window->Wake();
    });
    struct StopWatching {
        TerminationSignals& signals;
        ~StopWatching() { signals.Stop(); }
    } stopWatching{signals};
    SnapshotRecorder snapshots(options.snapshots, options.snapshotDirectory);
    HostAudio audio;
    // With --from the card's sound is copied from the moment on.
    SkipAhead skipAhead(machine, options.from, config.realTime, options.answers.empty(),
                        [&] { audio.StartCapture(machine); });
    // An output that can no longer be written ends the program at once: the
    // rest of the show would be lost anyway.
    bool outputFailed = false;
    machine.vga().SetSnapshotSink([&](const pc::DisplaySnapshot& frame) {
        if (!outputFailed && (snapshots.Failed() || trace.Failed() || audio.Failed())) {
            outputFailed = true;
            machine.RequestExit(HostFailureExitCode);
        }
        const sound::MusicPosition position = sound::PositionNow(machine);
        snapshots.OnFrame(frame, position);
        if (!skipAhead.OnFrame(frame, position)) return;
        if (skipAhead.phase() == SkipAhead::Phase::Showing) {
            trace.OnFrame(frame, position);
            if (recorder) recorder->OnFrame(frame, position);
        }
        if (window) window->Post(frame, position);
    });
    // Why the run is refused, once it is: it ends with this line and exit code 2.
    std::string refusal;
    KeyScriptPlayer keys(machine, {options.answers, options.keys});
    std::optional<StuckWithoutKeys> stuck;
    if (asksQuestions && options.headless) {
        stuck.emplace(machine, keys, [&] {
            const uint64_t last = keys.LastKeyTime();
            refusal = "the questions wait for keys that neither --answers nor --keys gives (" +
                      (last == 0 ? std::string("no key came") : "the last came at t=" + Milliseconds(last / 1000)) +
                      "): add --answers, e.g. --answers 1,1,1,1";
            machine.RequestExit(UsageExitCode);
        });
    }
    // The moments are checked against the song as soon as the program has
    // loaded it, before the show starts.
    sound::WatchSongLoads(machine, [&](const sound::SongShape& song) {
        if (refusal.empty()) refusal = MomentPastTheSong(options, song);
        if (!refusal.empty()) machine.RequestExit(UsageExitCode);
    });
    // The audio output (the device in a window, the --audio-out copy).
    if (const std::string audioError = audio.Start(machine, options); !audioError.empty()) {
        Report(audioError);
        return HostFailureExitCode;
    }

    int exitCode = window ? RunInWindow(machine, *window, entry) : pc::RunProgram(machine, entry);
    signals.Stop();
    machine.vga().SetSnapshotSink(nullptr);
    window.reset();
    // While the outputs are completed a signal has nothing more to end, but
    // a second one still ends the process at once.
    signals.Watch([](int) {});
    // The last text screen stays readable on the terminal; on the standard
    // error when an output streams to the standard output.
    // (Not for a refused run: it would only show a question.)
    const bool stdoutTaken = OutputFile::IsStandardOutput(options.traceFile) ||
                             OutputFile::IsStandardOutput(options.audioOut);
    if (refusal.empty()) (stdoutTaken ? std::cerr : std::cout) << pc::TextScreenAsText(machine) << std::flush;

    // A refused run says only why: the card never played (no WAV, no
    // video), and nothing unreached is worth a line.
    if (!refusal.empty()) {
        audio.Discard(machine);
        recorder.reset();
        trace.Close(error);
        snapshots.Finish(error);
        Report(refusal);
        return UsageExitCode;
    }

    // Each output is completed; the first that fails is reported, in one line.
    std::string firstError = audio.Finish(machine);
    if (recorder) {
        const std::string recordError = recorder->Finish();
        if (firstError.empty()) firstError = recordError;
    }
    auto keepFirst = [&](bool ok) {
        if (!ok && firstError.empty()) firstError = error;
    };
    keepFirst(trace.Close(error));
    keepFirst(snapshots.Finish(error));
    if (firstError.empty() && exitCode == 0 && skipAhead.phase() != SkipAhead::Phase::Showing) {
        firstError = "the program ended before --from " + options.from->text;
    }
    if (!firstError.empty()) {
        Report(firstError);
        if (exitCode == 0) exitCode = HostFailureExitCode;
    }
    return exitCode;
}

}  // namespace

int Main(int argc, char** argv, ProgramEntry entry, const DataFiles& dataFiles, bool asksQuestions,
         std::optional<sound::MusicPosition> showEnd) {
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
    if (asksQuestions && parsed.options.headless && parsed.options.answers.empty() && parsed.options.keys.empty()) {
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
    return RunOnMachine(options, entry, asksQuestions);
}

}  // namespace host
