#include "platform/host/outputs/record/key_frame_runs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <utility>

#include "platform/host/outputs/record/recording_muxer.h"

namespace host {

struct KeyFrameRuns::Run {
    std::vector<Picture> pictures;
    bool changesMost = false;  // each picture changes most of the one before: perhaps a key frame each
    std::vector<AVPacket*> packets;  // coded, in order, each with its frame's duration
    std::string error;
    bool coded = false;

    ~Run() {
        for (AVPacket*& packet : packets) av_packet_free(&packet);
    }
};

KeyFrameRuns::KeyFrameRuns(Muxer& muxer, const AVCodecContext& streamEncoder, AVStream* stream, OpenEncoder open,
                           const Draw& draw, int runLength, int threads)
    : muxer_(muxer),
      streamEncoder_(streamEncoder),
      stream_(stream),
      open_(std::move(open)),
      runLength_(size_t(std::max(runLength, 1))),
      mostInFlight_(size_t(std::max(threads, 1)) + 2),
      filling_(std::make_shared<Run>()) {
    for (int i = 0; i < std::max(threads, 1); ++i) workers_.emplace_back([this, draw] { Work(draw); });
}

KeyFrameRuns::~KeyFrameRuns() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// Whether more than 3/8 of the pixels differ: such frames begin a run whose
// frames may be key frames each (Code). Of the shares tried on the whole
// show, 1/4 to 5/8, 3/8 gave the smallest file.
bool KeyFrameRuns::MostlyChanged(const pc::DisplayFrame* before, const pc::DisplayFrame& frame) {
    if (!before) return false;  // the first frame begins a run anyway
    if (before->width != frame.width || before->height != frame.height ||
        before->pixels.size() != frame.pixels.size())
        return true;
    size_t changed = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) changed += before->pixels[i] != frame.pixels[i];
    return changed * 8 > frame.pixels.size() * 3;
}

bool KeyFrameRuns::Encode(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts, int64_t duration) {
    if (!error_.empty()) return false;
    const bool changesMost = MostlyChanged(previous_.get(), *frame);
    previous_ = frame;
    if (!filling_->pictures.empty() && filling_->changesMost != changesMost) Submit();
    filling_->changesMost = changesMost;
    filling_->pictures.push_back({frame, pts, std::max<int64_t>(duration, 1)});
    if (filling_->pictures.size() == runLength_) Submit();
    std::unique_lock lock(mutex_);
    return WriteFinished(lock, false);
}

bool KeyFrameRuns::Drain() {
    if (!error_.empty()) return false;
    if (!filling_->pictures.empty()) Submit();
    std::unique_lock lock(mutex_);
    while (!inFlight_.empty()) {
        if (!WriteFinished(lock, true)) return false;
    }
    return true;
}

void KeyFrameRuns::Submit() {
    std::shared_ptr<Run> run = std::exchange(filling_, std::make_shared<Run>());
    std::unique_lock lock(mutex_);
    // A bounded number of runs wait: the frames they hold are memory.
    while (inFlight_.size() >= mostInFlight_ && error_.empty()) WriteFinished(lock, true);
    inFlight_.push_back(run);
    toCode_.push_back(std::move(run));
    changed_.notify_all();
}

bool KeyFrameRuns::WriteFinished(std::unique_lock<std::mutex>& lock, bool wait) {
    if (wait && !inFlight_.empty()) changed_.wait(lock, [&] { return inFlight_.front()->coded; });
    while (error_.empty() && !inFlight_.empty() && inFlight_.front()->coded) {
        const std::shared_ptr<Run> run = std::move(inFlight_.front());
        inFlight_.pop_front();
        if (!run->error.empty()) {
            error_ = run->error;
            break;
        }
        // The muxer is the caller's alone: write without holding the runs.
        lock.unlock();
        for (AVPacket* packet : run->packets) {
            if (!muxer_.Write(packet, streamEncoder_, stream_)) {
                error_ = muxer_.error();
                break;
            }
        }
        lock.lock();
    }
    return error_.empty();
}

void KeyFrameRuns::Work(Draw draw) {
    AVFrame* picture = av_frame_alloc();
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !toCode_.empty(); });
            if (stopping_) break;
            run = std::move(toCode_.front());
            toCode_.pop_front();
        }
        if (picture) {
            Code(*run, open_, draw, picture);
        } else {
            run->error = "out of memory";
        }
        {
            std::lock_guard lock(mutex_);
            run->coded = true;
        }
        changed_.notify_all();
    }
    av_frame_free(&picture);
}

// A run of frames that change most of the picture is coded as a key frame
// each where that is the smaller: where the run's second frame is, on its
// own, smaller than as its change from the first. It is on the stretched
// picture and the rings (by two fifths and more: ZMBV keeps a key frame row by
// row, where deflate finds the picture's repeats, and a change block by
// block), not on the plasma (a tenth larger: its dithered pixels repeat
// little, and their change from frame to frame is the simpler).
void KeyFrameRuns::Code(Run& run, const OpenEncoder& open, const Draw& draw, AVFrame* picture) {
    const bool keyEach = run.changesMost && KeyFramesSmaller(run, open, draw, picture);
    if (!run.error.empty()) return;
    const size_t step = keyEach ? 1 : run.pictures.size();
    for (size_t first = 0; first < run.pictures.size() && run.error.empty(); first += step)
        CodePictures(run, first, std::min(first + step, run.pictures.size()), open, draw, picture);
}

bool KeyFrameRuns::KeyFramesSmaller(Run& run, const OpenEncoder& open, const Draw& draw, AVFrame* picture) {
    if (run.pictures.size() < 2) return true;
    Run asChange, alone;
    asChange.pictures = {run.pictures[0], run.pictures[1]};
    alone.pictures = {run.pictures[1]};
    CodePictures(asChange, 0, 2, open, draw, picture);
    CodePictures(alone, 0, 1, open, draw, picture);
    run.error = !asChange.error.empty() ? asChange.error : alone.error;
    if (!run.error.empty() || asChange.packets.size() != 2 || alone.packets.size() != 1) return true;
    return alone.packets[0]->size < asChange.packets[1]->size;
}

void KeyFrameRuns::CodePictures(Run& run, size_t first, size_t end, const OpenEncoder& open, const Draw& draw,
                                AVFrame* picture) {
    AVCodecContext* encoder = open(run.error);
    if (!encoder) return;
    av_frame_unref(picture);
    picture->format = encoder->pix_fmt;
    picture->width = encoder->width;
    picture->height = encoder->height;
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_frame_get_buffer(picture, 0) < 0) run.error = "out of memory";
    size_t next = first;  // the picture whose packet comes next: the codec has no delay
    const auto take = [&]() {
        for (;;) {
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) {
                run.error = "encoding failed: " + FfmpegError(result);
                return;
            }
            packet->duration = run.pictures[std::min(next++, end - 1)].duration;
            run.packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
            if (!run.packets.back()) run.error = "out of memory";
        }
    };
    const pc::DisplayFrame* drawn = nullptr;
    for (size_t i = first; i < end && run.error.empty(); ++i) {
        const Picture& p = run.pictures[i];
        if (p.frame.get() != drawn) {
            if (av_frame_make_writable(picture) < 0) {
                run.error = "out of memory";
                break;
            }
            draw(*p.frame, picture);
            drawn = p.frame.get();
        }
        picture->pts = p.pts;
        if (const int sent = avcodec_send_frame(encoder, picture); sent < 0) {
            run.error = "encoding failed: " + FfmpegError(sent);
            break;
        }
        take();
    }
    if (run.error.empty()) {
        avcodec_send_frame(encoder, nullptr);
        take();
    }
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
}

}  // namespace host
