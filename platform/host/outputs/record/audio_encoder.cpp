/*
 * Takes the card's samples through a resampler into a fifo at the codec's rate, and cuts codec
 * frames from the fifo for the muxer. Positions are sample counts from origin_: encodedSamples_
 * plus what the fifo holds is where the next sample lands, and new sessions are padded or cut
 * against that sum. Until Begin sets the origin, nothing is encoded and the fifo keeps only the
 * latest second. After that EncodeUpTo may run between calls to Add, and Finish comes last. The
 * first failure stays in error_ and makes Add refuse further sound.
 */
#include "platform/host/outputs/record/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include "platform/host/outputs/record/recording_muxer.h"
#include "platform/pc/time_units.h"

namespace host {

namespace {

// (t1 - t0) in units of 1/rate s, rounded down.
int64_t SamplesBetween(uint64_t t0, uint64_t t1, uint32_t rate) {
    // The times are unsigned: without this test an earlier t1 would wrap to a huge count.
    if (t1 <= t0) return 0;
    return int64_t(pc::FramesDue(t1 - t0, rate));
}

AVChannelLayout LayoutFor(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

// The rate the codec takes that is nearest above the card's (the card's own when the codec takes any).
int CodecRate(const AVCodec* codec, uint32_t cardRate) {
    if (!codec->supported_samplerates) return int(cardRate);
    int best = 0;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate == int(cardRate)) return *rate;
        if (*rate > int(cardRate) && (best == 0 || *rate < best)) best = *rate;
    }
    // No rate reaches the card's, so the highest on offer is taken. With 22050, 24000 and 44100 on
    // offer, a card at 22222 Hz gets 24000 and one at 50000 Hz gets 44100.
    if (best == 0) {
        for (const int* rate = codec->supported_samplerates; *rate; ++rate) best = std::max(best, *rate);
    }
    return best;
}

}  // namespace

// The error is copied out before the half-built encoder is destroyed; the destructor copes with
// members still null.
std::unique_ptr<AudioEncoder> AudioEncoder::Open(Muxer& muxer, const sound::OutputFormat& card, std::string& error) {
    auto encoder = std::unique_ptr<AudioEncoder>(new AudioEncoder(muxer));
    if (!encoder->Setup(card)) {
        error = encoder->error_;
        return nullptr;
    }
    return encoder;
}

AudioEncoder::~AudioEncoder() {
    avcodec_free_context(&codec_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
    // Only the first pointer owns memory: av_samples_alloc makes one block, and the other planes
    // point into it.
    if (!converted_.empty() && converted_[0]) av_freep(&converted_[0]);
}

// Keeps the first error, the later ones being mostly its consequences, and returns false so that
// callers can return it directly.
bool AudioEncoder::Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

bool AudioEncoder::Setup(const sound::OutputFormat& card) {
    const bool mp4 = muxer_.container() == RecordContainer::Mp4;
    const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
    if (!codec) return Fail(std::string("this FFmpeg has no ") + (mp4 ? "AAC" : "FLAC") + " encoder");
    codec_ = avcodec_alloc_context3(codec);
    sound_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !sound_ || !packet_) return Fail("out of memory");
    codec_->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    codec_->sample_rate = CodecRate(codec, card.rateHz);
    codec_->ch_layout = LayoutFor(card.channels);
    codec_->time_base = {1, codec_->sample_rate};
    if (mp4) codec_->bit_rate = card.channels == 1 ? 96000 : 160000;
    // Flags count only if set before avcodec_open2. The stream is added after it, when the codec's
    // header data and frame_size are known.
    if (muxer_.WantsGlobalHeader()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    codec_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (const int opened = avcodec_open2(codec_, codec, nullptr); opened < 0) {
        return Fail("cannot open the audio encoder: " + FfmpegError(opened));
    }
    stream_ = muxer_.AddStream(*codec_);
    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 4096;
    fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, codec_->ch_layout.nb_channels, frameSize_ * 4);
    if (!stream_ || !fifo_) return Fail("out of memory");
    return true;
}

bool AudioEncoder::Add(const sound::OutputFormat& format, uint64_t sessionStart, uint64_t frame,
                       const uint8_t* samples, size_t frames) {
    if (!error_.empty() || format.rateHz == 0 || format.BytesPerFrame() == 0) return false;
    // Samples that follow on skip this and keep the resampler's state. Otherwise the place is
    // worked out from the frame number: frame 22050 at 44100 Hz lies half a second after
    // sessionStart.
    if (!inSession_ || format != sessionFormat_ || sessionStart != sessionStart_ || frame != nextFrame_) {
        const uint64_t at = sessionStart + pc::FrameStart(frame, format.rateHz);
        if (!StartSession(format, at)) return false;
        sessionStart_ = sessionStart;
        inSession_ = true;
    }
    nextFrame_ = frame + frames;
    return Resample(samples, frames);
}

bool AudioEncoder::StartSession(const sound::OutputFormat& card, uint64_t startTime) {
    // The old resampler still holds a tail of the previous session; it must reach the fifo before
    // the resampler is freed and before SamplesProduced is read below.
    if (inSession_ && !Resample(nullptr, 0)) return false;
    sessionFormat_ = card;
    swr_free(&resampler_);
    AVChannelLayout in = LayoutFor(card.channels);
    const AVSampleFormat inFormat = card.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    if (swr_alloc_set_opts2(&resampler_, &codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate, &in, inFormat,
                            int(card.rateHz), 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
        return Fail("cannot convert the card's sound (" + std::to_string(card.rateHz) + " Hz)");
    }
    convertedFrom_ = startTime;
    skipSamples_ = 0;
    if (!begun_) {
        // Until the recording begins only the session's latest second is kept (see KeepFromOrigin).
        av_audio_fifo_reset(fifo_);
        drainedBeforeOrigin_ = 0;
        return true;
    }
    // The session's first sample belongs to its start.
    const int64_t at = SamplesUpTo(startTime);
    const int64_t produced = SamplesProduced();
    // At 48000 due and 47000 produced, 1000 samples of silence go in; at 48500 produced, the new
    // session's first 500 are dropped as they are converted.
    if (at > produced) return AddSilence(at - produced);
    skipSamples_ = produced - at;
    return true;
}

void AudioEncoder::Begin(uint64_t origin) {
    begun_ = true;
    origin_ = origin;
    KeepFromOrigin();
}

// The card began before the first frame (as with --from): its sound up to the
// first frame is left out.
void AudioEncoder::KeepFromOrigin() {
    if (!resampler_) return;
    // Counts the samples between the fifo's front and the origin. At 48000 Hz, a session begun 3 s
    // before the origin with 90000 already dropped leaves 54000: a fifo of 48000 is emptied, and
    // the next 6000 converted are skipped.
    const int64_t before =
        SamplesBetween(convertedFrom_, origin_, uint32_t(codec_->sample_rate)) - drainedBeforeOrigin_;
    const int64_t drained = std::clamp<int64_t>(before, 0, av_audio_fifo_size(fifo_));
    av_audio_fifo_drain(fifo_, int(drained));
    skipSamples_ = std::max<int64_t>(before - drained, 0);
}

int64_t AudioEncoder::SamplesUpTo(uint64_t time) const {
    return SamplesBetween(origin_, time, uint32_t(codec_->sample_rate));
}

// Leaves out what the resampler still holds, so callers drain it first.
int64_t AudioEncoder::SamplesProduced() const { return encodedSamples_ + av_audio_fifo_size(fifo_); }

bool AudioEncoder::AddSilence(int64_t count) {
    while (count > 0) {
        // Pieces of at most 16384 samples keep the conversion buffer small however long the gap
        // is.
        const int piece = int(std::min<int64_t>(count, 1 << 14));
        if (!Reserve(piece)) return false;
        av_samples_set_silence(converted_.data(), 0, piece, codec_->ch_layout.nb_channels, codec_->sample_fmt);
        if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_.data()), piece) < piece) {
            return Fail("out of memory");
        }
        count -= piece;
    }
    return true;
}

// Grows the buffer shared by AddSilence and Resample; its old contents are lost.
bool AudioEncoder::Reserve(int samples) {
    if (samples <= convertedCapacity_) return true;
    if (!converted_.empty() && converted_[0]) av_freep(&converted_[0]);
    converted_.assign(size_t(std::max(codec_->ch_layout.nb_channels, 1)), nullptr);
    if (av_samples_alloc(converted_.data(), nullptr, codec_->ch_layout.nb_channels, samples, codec_->sample_fmt, 0) <
        0) {
        convertedCapacity_ = 0;
        return Fail("out of memory");
    }
    convertedCapacity_ = samples;
    return true;
}

// Converts the card's frames into the fifo; no frames drains the resampler.
bool AudioEncoder::Resample(const uint8_t* bytes, size_t frames) {
    if (!resampler_) return true;
    const int count = bytes ? int(frames) : 0;
    // An upper bound that includes samples held back from earlier calls.
    const int room = swr_get_out_samples(resampler_, count);
    if (room <= 0) return true;
    if (!Reserve(room)) return false;
    const uint8_t* in[1] = {bytes};
    const int got = swr_convert(resampler_, converted_.data(), room, bytes ? in : nullptr, count);
    if (got < 0) return Fail("cannot convert the card's sound");
    // A skip may span several calls: with 500 to drop and 300 converted, 200 remain for the next.
    const int skipped = int(std::min<int64_t>(skipSamples_, got));
    skipSamples_ -= skipped;
    if (got > skipped) {
        std::vector<void*> planes(converted_.size());
        const int bytesPerSample = av_get_bytes_per_sample(codec_->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(codec_->sample_fmt);
        // Skipping 10 stereo samples moves each float plane by 40 bytes, or the single interleaved
        // 16-bit buffer by 40.
        const int stride = planar ? bytesPerSample : bytesPerSample * codec_->ch_layout.nb_channels;
        for (size_t i = 0; i < planes.size(); ++i) planes[i] = converted_[i] + size_t(skipped) * size_t(stride);
        if (av_audio_fifo_write(fifo_, planes.data(), got - skipped) < got - skipped) return Fail("out of memory");
    }
    if (!begun_ && av_audio_fifo_size(fifo_) > codec_->sample_rate) {
        const int excess = av_audio_fifo_size(fifo_) - codec_->sample_rate;
        av_audio_fifo_drain(fifo_, excess);
        // Keeps the fifo front's place in the session known for KeepFromOrigin.
        drainedBeforeOrigin_ += excess;
    }
    return true;
}

bool AudioEncoder::EncodeUpTo(uint64_t time) { return EncodeFrames(SamplesUpTo(time), false); }

// Sends whole codec frames of sound that lies before `limit` (the last one
// may be short).
bool AudioEncoder::EncodeFrames(int64_t limit, bool last) {
    if (!begun_) return true;
    for (;;) {
        const int64_t available = std::min<int64_t>(av_audio_fifo_size(fifo_), limit - encodedSamples_);
        // With 4096 encoded, a limit of 5000 and frames of 1024, the 904 available wait in the
        // fifo, unless this is the end, where they go out as a short frame.
        if (available <= 0 || (available < frameSize_ && !last)) return true;
        const int count = int(std::min<int64_t>(available, frameSize_));
        // The codec may still hold a reference to the previous buffer, so each frame gets a new
        // one.
        av_frame_unref(sound_);
        sound_->format = codec_->sample_fmt;
        sound_->sample_rate = codec_->sample_rate;
        sound_->nb_samples = count;
        if (av_channel_layout_copy(&sound_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(sound_, 0) < 0) {
            return Fail("out of memory");
        }
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), count);
        sound_->pts = encodedSamples_;
        encodedSamples_ += count;
        if (!Send(sound_)) return false;
    }
}

bool AudioEncoder::Finish(uint64_t end) {
    // Draining comes first, or the silence would be counted without the resampler's tail. The
    // closing null frame makes the codec give up its delayed packets, so it must follow all the
    // sound.
    if (!Resample(nullptr, 0)) return false;
    const int64_t last = SamplesUpTo(end);
    if (SamplesProduced() < last && !AddSilence(last - SamplesProduced())) return false;
    return EncodeFrames(last, true) && Send(nullptr);
}

bool AudioEncoder::Send(AVFrame* frame) {
    const std::string failure = EncodeAndWrite(muxer_, codec_, stream_, frame, packet_);
    return failure.empty() || Fail(failure);
}

}  // namespace host
