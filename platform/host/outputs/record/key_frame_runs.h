// A video coded in runs of frames, each run beginning with a key frame and
// coded on its own by a fresh encoder, several runs at once on worker
// threads, for a codec without threads of its own (ZMBV); frames that change
// most of the picture are key frames of their own where that is the smaller.
// The packets reach the muxer in the frames' order, and what a run holds
// depends only on its frames: the file is the same however the threads are
// scheduled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/vga.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVStream;
}

namespace host {

class Muxer;

class KeyFrameRuns {
public:
    // A fresh encoder, opened, as the stream's own was; null with `error` set.
    using OpenEncoder = std::function<AVCodecContext*(std::string& error)>;
    // Draws a displayed frame into a video frame of the encoder's size and
    // format. Each worker thread calls its own copy.
    using Draw = std::function<void(const pc::DisplayFrame&, AVFrame*)>;

    // `stream` carries `streamEncoder`'s packets (its time base is theirs);
    // each run holds `runLength` frames, the last one fewer.
    KeyFrameRuns(Muxer& muxer, const AVCodecContext& streamEncoder, AVStream* stream, OpenEncoder open,
                 const Draw& draw, int runLength, int threads);
    ~KeyFrameRuns();
    KeyFrameRuns(const KeyFrameRuns&) = delete;
    KeyFrameRuns& operator=(const KeyFrameRuns&) = delete;

    // False, with `error` set, once a run failed to encode or write.
    bool Encode(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts, int64_t duration);
    // Codes the last run and writes everything still held.
    bool Drain();

    const std::string& error() const { return error_; }

private:
    struct Picture {
        std::shared_ptr<const pc::DisplayFrame> frame;
        int64_t pts, duration;
    };
    struct Run;

    void Submit();
    // Writes the finished runs at the front; with `wait`, waits for the front one first.
    bool WriteFinished(std::unique_lock<std::mutex>& lock, bool wait);
    void Work(Draw draw);
    static bool MostlyChanged(const pc::DisplayFrame* before, const pc::DisplayFrame& frame);
    static void Code(Run& run, const OpenEncoder& open, const Draw& draw, AVFrame* picture);
    static bool KeyFramesSmaller(Run& run, const OpenEncoder& open, const Draw& draw, AVFrame* picture);
    static void CodePictures(Run& run, size_t first, size_t end, const OpenEncoder& open, const Draw& draw,
                             AVFrame* picture);

    Muxer& muxer_;
    const AVCodecContext& streamEncoder_;
    AVStream* stream_;
    OpenEncoder open_;
    size_t runLength_;
    size_t mostInFlight_;
    std::shared_ptr<Run> filling_;  // the run being gathered
    std::shared_ptr<const pc::DisplayFrame> previous_;  // the frame given before

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Run>> inFlight_;  // submitted, oldest first, until written
    std::deque<std::shared_ptr<Run>> toCode_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::string error_;
};

}  // namespace host
