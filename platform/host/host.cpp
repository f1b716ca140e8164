#include "platform/host/host.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/cli/command_line.h"
#include "platform/host/cli/data_search.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/open_outputs.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/session.h"
#include "platform/host/session/termination_signals.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/pc/vga.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/position.h"

namespace host {

namespace {

constexpr int UsageExitCode = 2;
// The host could not do what it was asked (no window, an output not written).
constexpr int HostFailureExitCode = 1;
constexpr int ReaderGoneExitCode = 128 + SIGPIPE;

void Report(const std::string& error) { std::cerr << "tarnvale: " << error << "\n"; }

// A refused run says only why: the card never played (no WAV, no video),
// and nothing unreached is worth a line. Otherwise each output is completed;
// the first that fails is reported, in one line.
int EndSession(Outputs& outputs, const SessionEnd& end, const Options& options) {
    pc::Machine& last = end.lastRun->machine();
    if (!end.refusal.empty()) {
        outputs.Discard(last);
        Report(end.refusal);
        return UsageExitCode;
    }
    std::string error = outputs.Complete(last);
    // After the program's own message, the file it could not read.
    if (end.exitCode != 0) {
        if (const std::string note = UnreadDataFileNote(last.files()); !note.empty()) Report(note);
    }
    // A reader of the standard output that has gone ends the program
    // quietly, as it would a command-line tool: SIGPIPE's exit code.
    if (OutputFile::AnyReaderGone()) return ReaderGoneExitCode;
    if (error.empty() && end.exitCode == 0 && !end.reachedFrom) {
        error = "the program ended before --from " + options.from->text;
    }
    if (error.empty()) return end.exitCode;
    Report(error);
    return end.exitCode == 0 ? HostFailureExitCode : end.exitCode;
}

// Whether anything is written that takes a while to complete.
bool HasFiles(const Options& options) {
    return !options.record.path.empty() || !options.audioOut.empty() || !options.traceFile.empty() ||
           !options.snapshots.empty();
}

int PlayShow(const Options& options, ProgramEntry entry, bool asksQuestions, const Chapters& chapters) {
    // Before any thread starts, so that none of them takes the signals.
    TerminationSignals signals;
    RunSettings settings{options, options.machine, entry, asksQuestions};
    settings.config.realTime = !options.headless;
    if (options.headless && settings.config.profile == pc::CostProfile::Unlimited) {
        Report("note: with --machine unlimited nothing paces the effects' frames, so a headless "
               "run draws millions of them and takes very long; isa or vlb play the show in seconds");
    }
    Session session(settings, chapters);
    std::string error;
    const std::unique_ptr<Outputs> outputs = OpenOutputs(options, session, error);
    if (!outputs) {
        Report(error);
        return HostFailureExitCode;
    }
    // A signal at any moment ends the program with its exit code; while the
    // outputs are completed it has nothing more to end, but a second one
    // still ends the process at once.
    std::atomic<int> signalled{0};
    std::atomic<bool> saidCompleting{false};
    const auto sayCompleting = [&] {
        if (HasFiles(options) && !saidCompleting.exchange(true)) {
            Report("completing the outputs; a second Ctrl+C ends at once and removes them");
        }
    };
    signals.Watch([&](int exitCode) {
        signalled.store(exitCode);
        session.Stop(exitCode);
        outputs->front().Wake();
    });
    const SessionEnd end = session.Play(*outputs);
    signals.Stop();
    signals.Watch([&](int exitCode) {
        signalled.store(exitCode);
        sayCompleting();
    });
    if (signalled.load() != 0) sayCompleting();
    const int exitCode = EndSession(*outputs, end, options);
    signals.Stop();
    return signalled.load() != 0 ? signalled.load() : exitCode;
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
    machine.vga().SetFrameSink([&](const pc::DisplayFrame& frame) {
        const int chapter = machine.Chapter();
        if (chapter > 0 && (starts.empty() || starts.back().chapter != chapter)) {
            starts.push_back({chapter, frame.time, sound::PositionNow(machine)});
        }
    });
    const int exitCode = pc::RunProgram(machine, entry);
    machine.vga().SetFrameSink(nullptr);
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
    return PlayShow(options, entry, asksQuestions, chapters);
}

}  // namespace host
