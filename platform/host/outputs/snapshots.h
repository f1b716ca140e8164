// What the headless host writes from the displayed frames: snapshots at given
// moments (snap-K.png, in text mode also snap-K.txt and snap-K.attr, and the
// list snapshots.tsv) and the trace of every frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/session/moments.h"
#include "platform/host/outputs/output_file.h"
#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace host {

// The DAC's 6-bit component as an 8-bit one.
constexpr uint8_t Expand6To8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// An 8-bit indexed PNG of the picture at its native size, the DAC its palette.
bool WriteIndexedPng(const std::string& path, const pc::DisplaySnapshot& snapshot, std::string& error);
// The text cells as UTF-8 lines (code page 437), and their attributes in hex.
std::string CellsAsText(const pc::DisplaySnapshot& snapshot);
std::string CellsAsAttributes(const pc::DisplaySnapshot& snapshot);
// A snapshot's files: BASE.png, and in text mode BASE.txt and BASE.attr.
bool WriteSnapshotFiles(const std::string& base, const pc::DisplaySnapshot& snapshot, std::string& error);

class SnapshotRecorder {
public:
    SnapshotRecorder(std::vector<Moment> moments, std::string directory);
    // Looks at one displayed frame; writes the snapshots that are due.
    void OnFrame(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position);
    // Writes snapshots.tsv. False, with the reason, when a file could not be
    // written or a moment was never reached.
    bool Finish(std::string& error);
    // True once a snapshot could not be written.
    bool Failed() const { return !error_.empty(); }

private:
    struct Pending {
        Moment when;
        bool resolved = false;
        uint64_t at = 0;  // its moment on the clock, once known
        bool taken = false;
    };
    void Take(size_t k, const pc::DisplaySnapshot& snapshot, sound::MusicPosition position);

    std::vector<Pending> pending_;
    std::string directory_;
    std::vector<std::string> rows_;  // of snapshots.tsv, by k
    std::string error_;
};

// One line per displayed frame: virtual milliseconds, order, row, width,
// height, CRC-32 of the displayed indices and of the 768 DAC bytes.
class TraceWriter {
public:
    // Where the frames are summed and the lines written. Natively the CRC runs
    // on the carry-less multiply and costs about what copying the frame would,
    // so it stays on the machine's thread. In the page it is portable code and
    // a large part of the run: two helper threads sum copies of the frames from
    // a bounded queue, a frame each at a time, and write the lines in order,
    // so that the machine's thread waits for neither. Both write the same bytes.
    enum class Summing { OnMachineThread, OnHelperThreads };
#ifdef __EMSCRIPTEN__
    static constexpr Summing PlatformSumming = Summing::OnHelperThreads;
#else
    static constexpr Summing PlatformSumming = Summing::OnMachineThread;
#endif

    explicit TraceWriter(Summing summing = PlatformSumming);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;
    bool Open(const std::string& path, std::string& error);
    void OnFrame(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position);
    // A line "# TEXT" between frames: a new run of the machine starts (a seek,
    // a new pass of --loop); the frames after it are that run's.
    void Note(const std::string& text);
    // True once a write has failed (with helper threads, a few frames later).
    bool Failed() const;
    // Writes every frame given before, then closes the file.
    bool Close(std::string& error);

private:
    struct Queue;
    void Enqueue(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position);
    void HelpWithQueue();
    void WriteReadyLines(std::unique_lock<std::mutex>& lock);
    void StopHelpers();

    Summing summing_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<Queue> queue_;  // with helper threads
    bool summed_ = false;  // a frame with its own CRCs has been given
    std::string sums_;     // the two CRCs of the last frame summed
};

}  // namespace host
