#include "platform/host/outputs/record/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <thread>

#include "platform/host/outputs/record/key_frame_runs.h"
#include "platform/host/outputs/record/recording_muxer.h"

namespace host {

namespace {

constexpr AVRational Microseconds{1, 1'000'000};

// H.264 at quality 18 for upload: a site re-encodes whatever it gets. On the
// show's flat, sharp-edged pictures the fastest preset keeps the same
// likeness to the lossless picture as "superfast" (SSIM within 0.001) with
// about 40 % less processor time, for a file about twice as large.
void SetH264(AVCodecContext& codec, AVDictionary*& settings) {
    codec.pix_fmt = AV_PIX_FMT_YUV420P;
    codec.color_range = AVCOL_RANGE_MPEG;
    codec.color_primaries = AVCOL_PRI_BT709;
    codec.color_trc = AVCOL_TRC_BT709;
    codec.colorspace = AVCOL_SPC_BT709;
    codec.gop_size = 150;
    av_dict_set(&settings, "preset", "ultrafast", 0);
    av_dict_set(&settings, "crf", "18", 0);
}

// FFV1 for keeping pictures that are not the mode's pixels alone (borders,
// the CRT look): lossless RGB, a key frame every second. The range coder
// with the large context model makes the file a third smaller than the
// default Golomb coder at about the same speed; the slices are coded in
// parallel, many more than the default.
void SetFfv1(AVCodecContext& codec, AVDictionary*& settings) {
    codec.pix_fmt = AV_PIX_FMT_BGR0;
    codec.gop_size = 70;
    av_dict_set(&settings, "level", "3", 0);
    av_dict_set(&settings, "slicecrc", "1", 0);
    av_dict_set(&settings, "coder", "range_def", 0);
    av_dict_set(&settings, "context", "1", 0);
    av_dict_set(&settings, "slices", "30", 0);
}

// ZMBV for keeping the mode's own pixels: the DAC indices and the DAC, each
// frame as its changes from the one before, deflated (a frame that changes
// most of the picture on its own: KeyFrameRuns). Where a picture stays or
// its palette turns, a frame costs next to nothing. Searching 8 pixels
// around each block for where it moved (the default) gains about 4 % for 14
// times the work: the search goes one pixel round. Deflate's level 6
// makes the file a sixth smaller than level 1 for twice the work; level 9
// gains 1 % more for 3.6 times.
constexpr int ZmbvRunLength = 140;  // frames at most from one key frame to the next
void SetZmbv(AVCodecContext& codec) {
    codec.pix_fmt = AV_PIX_FMT_PAL8;
    codec.compression_level = 6;
    codec.me_range = 1;
    codec.gop_size = codec.keyint_min = ZmbvRunLength;
}

// The frame a recording is made in.
struct Shape {
    int width, height;
    AVRational pixelAspect;
    bool filling;  // the picture fills the frame; else the largest 4:3 rectangle in it
};

// Without --record-size, a lossless recording is made at the smallest size
// that holds every pixel of every mode (720 columns of text, 480 rows of the
// planar mode), with pixels of 8:9 so that players show it at 4:3; an MP4 at
// 1440x1080, which keeps its pixels sharp through a video site's re-encoding.
Shape ShapeFor(const RecordOptions& options, RecordContainer container) {
    if (options.sizeGiven) return {options.width, options.height, {1, 1}, false};
    if (container == RecordContainer::Mkv) return {720, 480, {8, 9}, true};
    return {1440, 1080, {1, 1}, false};
}

FrameScaler ScalerFor(const Shape& shape, bool crt) {
    return shape.filling ? FrameScaler::Filling(shape.width, shape.height, crt)
                         : FrameScaler(shape.width, shape.height, crt);
}

enum class Codec { H264, Ffv1, Zmbv };

// A lossless frame made of the mode's pixels alone can be kept as DAC indices.
Codec CodecFor(const Shape& shape, RecordContainer container, bool crt) {
    if (container == RecordContainer::Mp4) return Codec::H264;
    const bool bordered = !shape.filling && int64_t(shape.width) * 3 != int64_t(shape.height) * 4;
    return crt || bordered ? Codec::Ffv1 : Codec::Zmbv;
}

// Eight runs at a time code the show at about 20 times its speed; more hold more frames.
int WorkerThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

}  // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::Open(Muxer& muxer, const RecordOptions& options, std::string& error) {
    auto encoder = std::unique_ptr<VideoEncoder>(new VideoEncoder(muxer, options));
    if (!encoder->Setup()) {
        error = encoder->error_;
        return nullptr;
    }
    return encoder;
}

VideoEncoder::VideoEncoder(Muxer& muxer, const RecordOptions& options)
    : muxer_(muxer), options_(options), scaler_(ScalerFor(ShapeFor(options, muxer.container()), options.crt)) {}

VideoEncoder::~VideoEncoder() {
    runs_.reset();  // its threads use codec_
    avcodec_free_context(&codec_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool VideoEncoder::Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

// An encoder for the recording's codec, opened.
AVCodecContext* VideoEncoder::OpenCodec(std::string& error) const {
    const Codec kind = CodecFor(ShapeFor(options_, muxer_.container()), muxer_.container(), options_.crt);
    const AVCodec* codec = kind == Codec::H264   ? avcodec_find_encoder_by_name("libx264")
                           : kind == Codec::Ffv1 ? avcodec_find_encoder(AV_CODEC_ID_FFV1)
                                                 : avcodec_find_encoder(AV_CODEC_ID_ZMBV);
    if (!codec) {
        error = std::string("this FFmpeg has no ") +
                (kind == Codec::H264 ? "H.264 (libx264)" : kind == Codec::Ffv1 ? "FFV1" : "ZMBV") + " encoder";
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        error = "out of memory";
        return nullptr;
    }
    const Shape shape = ShapeFor(options_, muxer_.container());
    context->width = shape.width;
    context->height = shape.height;
    context->sample_aspect_ratio = shape.pixelAspect;
    context->time_base = options_.fps > 0 ? AVRational{1, options_.fps} : Microseconds;
    context->framerate = {options_.fps > 0 ? options_.fps : 70, 1};
    context->thread_count = 0;
    AVDictionary* settings = nullptr;
    if (kind == Codec::H264) SetH264(*context, settings);
    if (kind == Codec::Ffv1) SetFfv1(*context, settings);
    if (kind == Codec::Zmbv) SetZmbv(*context);
    if (muxer_.WantsGlobalHeader()) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    const int opened = avcodec_open2(context, codec, &settings);
    av_dict_free(&settings);
    if (opened < 0) {
        error = "cannot open the video encoder: " + FfmpegError(opened);
        avcodec_free_context(&context);
    }
    return context;
}

bool VideoEncoder::Setup() {
    codec_ = OpenCodec(error_);
    if (!codec_) return false;
    stream_ = muxer_.AddStream(*codec_);
    if (!stream_) return Fail("out of memory");
    if (codec_->codec_id == AV_CODEC_ID_ZMBV) {
        // ZMBV codes on one thread: runs of frames are coded side by side.
        FrameScaler scaler = scaler_;
        runs_ = std::make_unique<KeyFrameRuns>(
            muxer_, *codec_, stream_, [this](std::string& error) { return OpenCodec(error); },
            [scaler](const pc::DisplayFrame& frame, AVFrame* picture) mutable { ScaleInto(scaler, frame, picture); },
            ZmbvRunLength, WorkerThreads());
        return true;
    }
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!picture_ || !packet_) return Fail("out of memory");
    picture_->format = codec_->pix_fmt;
    picture_->width = codec_->width;
    picture_->height = codec_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) return Fail("out of memory");
    return true;
}


void VideoEncoder::ScaleInto(FrameScaler& scaler, const pc::DisplayFrame& frame, AVFrame* picture) {
    if (picture->format == AV_PIX_FMT_YUV420P) {
        scaler.ToYuv420(frame, picture->data, picture->linesize);
    } else if (picture->format == AV_PIX_FMT_PAL8) {
        scaler.ToPal8(frame, picture->data[0], picture->linesize[0], reinterpret_cast<uint32_t*>(picture->data[1]));
    } else {
        scaler.ToBgr0(frame, picture->data[0], picture->linesize[0]);
    }
}

bool VideoEncoder::Encode(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts, int64_t duration) {
    if (runs_) return runs_->Encode(frame, pts, duration) || Fail(runs_->error());
    if (frame != scaled_) {
        if (av_frame_make_writable(picture_) < 0) return Fail("out of memory");
        ScaleInto(scaler_, *frame, picture_);
        scaled_ = frame;
    }
    picture_->pts = pts;
    durations_[pts] = std::max<int64_t>(duration, 1);
    return Send(picture_);
}

bool VideoEncoder::Drain() {
    if (runs_) return runs_->Drain() || Fail(runs_->error());
    return Send(nullptr);
}

// Takes the encoder's packets out, each with its frame's duration.
bool VideoEncoder::Send(AVFrame* frame) {
    const std::string failure = EncodeAndWrite(muxer_, codec_, stream_, frame, packet_, [this](AVPacket* packet) {
        if (const auto duration = durations_.find(packet->pts); duration != durations_.end()) {
            packet->duration = duration->second;
            durations_.erase(duration);
        }
    });
    return failure.empty() || Fail(failure);
}

}  // namespace host
