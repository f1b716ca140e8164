#include "platform/host/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>

#include "platform/host/recording_muxer.h"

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

// FFV1 for keeping: lossless RGB, a key frame every second. The range coder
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
    avcodec_free_context(&codec_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool VideoEncoder::Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

bool VideoEncoder::Setup() {
    const bool mp4 = muxer_.container() == RecordContainer::Mp4;
    const AVCodec* codec = mp4 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec) return Fail(std::string("this FFmpeg has no ") + (mp4 ? "H.264 (libx264)" : "FFV1") + " encoder");
    codec_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !picture_ || !packet_) return Fail("out of memory");
    const Shape shape = ShapeFor(options_, muxer_.container());
    codec_->width = shape.width;
    codec_->height = shape.height;
    codec_->sample_aspect_ratio = shape.pixelAspect;
    codec_->time_base = options_.fps > 0 ? AVRational{1, options_.fps} : Microseconds;
    codec_->framerate = {options_.fps > 0 ? options_.fps : 70, 1};
    codec_->thread_count = 0;
    AVDictionary* settings = nullptr;
    mp4 ? SetH264(*codec_, settings) : SetFfv1(*codec_, settings);
    if (muxer_.WantsGlobalHeader()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    codec_->flags |= AV_CODEC_FLAG_BITEXACT;
    const int opened = avcodec_open2(codec_, codec, &settings);
    av_dict_free(&settings);
    if (opened < 0) return Fail("cannot open the video encoder: " + FfmpegError(opened));
    stream_ = muxer_.AddStream(*codec_);
    if (!stream_) return Fail("out of memory");
    picture_->format = codec_->pix_fmt;
    picture_->width = codec_->width;
    picture_->height = codec_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) return Fail("out of memory");
    return true;
}

int64_t VideoEncoder::TicksPerSecond() const { return options_.fps > 0 ? options_.fps : 1'000'000; }

void VideoEncoder::ScaleInto(const pc::DisplaySnapshot& frame) {
    if (codec_->pix_fmt == AV_PIX_FMT_YUV420P) {
        scaler_.ToYuv420(frame, picture_->data, picture_->linesize);
    } else {
        scaler_.ToBgr0(frame, picture_->data[0], picture_->linesize[0]);
    }
}

bool VideoEncoder::Encode(const std::shared_ptr<const pc::DisplaySnapshot>& frame, int64_t pts, int64_t duration) {
    if (frame != scaled_) {
        if (av_frame_make_writable(picture_) < 0) return Fail("out of memory");
        ScaleInto(*frame);
        scaled_ = frame;
    }
    picture_->pts = pts;
    durations_[pts] = std::max<int64_t>(duration, 1);
    return Send(picture_);
}

bool VideoEncoder::Drain() { return Send(nullptr); }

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
