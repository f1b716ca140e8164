// The recording's picture: each displayed frame scaled to the video's size
// and encoded, H.264 (yuv420p) for MP4; for Matroska lossless, ZMBV (the DAC
// indices and the DAC) where the frame holds the mode's pixels alone, else
// FFV1 (RGB). The scaling (ScaleInto) is the one step where a displayed frame
// becomes a video frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/host/picture/frame_scaler.h"
#include "platform/host/outputs/record/recording.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace host {

class KeyFrameRuns;
class Muxer;

class VideoEncoder {
public:
    // Opens the encoder and adds its stream to `muxer`. Null, with `error`
    // set to one line, when it cannot.
    static std::unique_ptr<VideoEncoder> Open(Muxer& muxer, const RecordOptions& options, std::string& error);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Time stamps are in this unit: 1/fps s at a constant rate, else microseconds.
    // `frame` from `pts` for `duration` ticks. The same frame (the same
    // object) as the call before is not scaled again.
    bool Encode(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts, int64_t duration);
    // Sends what the encoder still holds to the muxer.
    bool Drain();

    const std::string& error() const { return error_; }

private:
    VideoEncoder(Muxer& muxer, const RecordOptions& options);
    bool Setup();
    AVCodecContext* OpenCodec(std::string& error) const;
    static void ScaleInto(FrameScaler& scaler, const pc::DisplayFrame& frame, AVFrame* picture);
    bool Send(AVFrame* frame);
    bool Fail(const std::string& what);

    Muxer& muxer_;
    RecordOptions options_;
    FrameScaler scaler_;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<KeyFrameRuns> runs_;  // ZMBV's coder
    std::shared_ptr<const pc::DisplayFrame> scaled_;  // what picture_ holds
    std::map<int64_t, int64_t> durations_;               // of the frames in the encoder, by pts
    std::string error_;
};

}  // namespace host
