/*
 * Opens what a run writes to, in a fixed order: snapshots, trace, front end, recording, WAV and
 * closing text. The first that cannot be opened ends the work with null, and those opened before
 * it are destroyed by their owning pointers. On success the front end and the other outputs move
 * into one Outputs object.
 */
#include "platform/host/open_outputs.h"

#include <filesystem>
#include <vector>

#include <unistd.h>

#include "platform/host/front/window.h"
#include "platform/host/outputs/closing_text.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/outputs/record/recording.h"
#include "platform/host/outputs/snapshots.h"
#include "platform/host/outputs/trace.h"
#include "platform/host/outputs/wav_output.h"

namespace host {

namespace {

std::unique_ptr<FrontEnd> OpenFrontEnd(const Options& options, ViewerControls& viewer, std::string& error) {
    if (options.headless) return std::make_unique<NoFrontEnd>();
    WindowOptions window;
    window.scale = options.scale;
    window.fullscreen = options.fullscreen;
    window.screenshotDirectory = options.snapshotDirectory;
    window.crt = options.crt;
    window.mute = options.mute;
    return Window::Open(window, viewer, error);
}

std::unique_ptr<Output> OpenSnapshots(const Options& options, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(options.snapshotDirectory, failure);
    // create_directories returns false without an error when the directory already exists, so its
    // result is ignored and the path itself is tested.
    if (failure || !std::filesystem::is_directory(options.snapshotDirectory)) {
        error = "cannot use the snapshot directory " + options.snapshotDirectory;
        return nullptr;
    }
    return std::make_unique<SnapshotRecorder>(options.snapshots, options.snapshotDirectory);
}

}  // namespace

std::unique_ptr<Outputs> OpenOutputs(const Options& options, ViewerControls& viewer, std::string& error) {
    std::vector<std::unique_ptr<Output>> files;
    // Turns an opener's null into false, so that each line below can open, keep and test an output
    // in one condition.
    const auto add = [&](std::unique_ptr<Output> output) {
        if (!output) return false;
        files.push_back(std::move(output));
        return true;
    };
    if (!options.snapshots.empty() && !add(OpenSnapshots(options, error))) return nullptr;
    if (!options.traceFile.empty() && !add(TraceWriter::OpenFile(options.traceFile, error))) return nullptr;
    std::unique_ptr<FrontEnd> front = OpenFrontEnd(options, viewer, error);
    if (!front) return nullptr;
    const bool progress = options.headless && isatty(STDERR_FILENO);
    // A copy, because the chapter names are appended to it and `options` is const.
    RecordOptions record = options.record;
    for (const Chapter& chapter : viewer.chapters()) record.chapterNames.push_back(chapter.name);
    if (!record.path.empty() && !add(Recorder::Open(record, progress, !options.headless, error))) return nullptr;
    if (!options.audioOut.empty() && !add(WavOutput::Open(options.audioOut, error))) return nullptr;
    // Needs no test: make_unique never yields null. Being last here, it is also added to Outputs
    // last.
    add(std::make_unique<ClosingText>(OutputFile::IsStandardOutput(options.traceFile) ||
                                      OutputFile::IsStandardOutput(options.audioOut) ||
                                      OutputFile::IsStandardOutput(options.record.path)));

    auto outputs = std::make_unique<Outputs>(std::move(front));
    for (auto& file : files) outputs->Add(std::move(file));
    return outputs;
}

}  // namespace host
