// --trace: one line per displayed frame: virtual milliseconds, order, row,
// width, height, CRC-32 of the displayed indices and of the 768 DAC bytes;
// a line "# TEXT" where a new run of the machine begins.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/outputs/output.h"
#include "platform/host/outputs/output_file.h"

namespace host {

class TraceWriter final : public Output {
public:
    // Where the frames are summed and the lines written. Natively the CRC runs
    // on the carry-less multiply and costs about what copying the frame would,
    // so it stays on the machine's thread. In the page it is portable code and
    // a large part of the run: two helper threads sum copies of the frames from
    // a bounded queue, a frame each at a time, and write the lines in order,
    // so that the machine's thread waits for neither. Both write the same bytes.
    enum class Summing { OnMachineThread, OnHelperThreads };
    // The way of the build: each front end's folder says which.
    static Summing PlatformSumming();

    explicit TraceWriter(Summing summing = PlatformSumming());
    ~TraceWriter() override;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;
    bool Open(const std::string& path, std::string& error);
    // A trace to `path`; null, with `error` set, when it cannot be written.
    static std::unique_ptr<TraceWriter> OpenFile(const std::string& path, std::string& error);
    void OnFrame(const pc::DisplayFrame& shown, sound::MusicPosition position);
    // A line "# TEXT" between frames: a new run of the machine starts (a seek,
    // a new pass of --loop); the frames after it are that run's.
    void Note(const std::string& text);
    // Writes every frame given before, then closes the file.
    bool Close(std::string& error);

    // The frames shown, at their runs' own times.
    void Frame(const ShownFrame& shown) override;
    void RunEnded(pc::Machine& machine, const std::string& why) override;
    std::string Complete(pc::Machine& last) override;
    // What the program showed before it was refused stays written.
    void Discard(pc::Machine& last) override;
    // True once a write has failed (with helper threads, a few frames later).
    bool Failed() const override;

private:
    struct Queue;
    void Enqueue(const pc::DisplayFrame& shown, sound::MusicPosition position);
    void HelpWithQueue();
    void WriteReadyLines(std::unique_lock<std::mutex>& lock);
    void StopHelpers();

    Summing summing_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<Queue> queue_;  // with helper threads
    bool summed_ = false;  // a frame with its own CRCs has been given
    std::string sums_;     // the two CRCs of the last frame summed
};

// The CRC-32 of zlib and PNG, the fastest form the build has: each front
// end's folder says which.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace host
