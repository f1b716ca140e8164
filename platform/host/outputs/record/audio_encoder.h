// The recording's sound track: the card's samples converted to what the codec
// takes (AAC for MP4; FLAC, at the card's own rate, for Matroska) and laid
// at their virtual times, counted from the recording's first frame. Silence
// fills a gap between two sessions of the card; a session that starts before
// the sound so far ends overwrites nothing and is cut to fit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/outputs/record/recording.h"
#include "platform/sound/card_output.h"

extern "C" {
struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
}

namespace host {

class Muxer;

class AudioEncoder {
public:
    // Opens the codec in the format of the card's first session, as far as
    // the codec allows, and adds its stream to `muxer`. Null, with `error`
    // set to one line, when it cannot.
    static std::unique_ptr<AudioEncoder> Open(Muxer& muxer, const sound::OutputFormat& card, std::string& error);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The card's samples: `frames` interleaved frames in `format`, the first
    // of them frame `frame` of a session whose frame 0 belongs to virtual
    // time `sessionStart` (in nanoseconds). A new format, session or frame
    // number that does not follow on starts a new session.
    bool Add(const sound::OutputFormat& format, uint64_t sessionStart, uint64_t frame, const uint8_t* samples,
             size_t frames);
    // The recording's first frame: sound before it is left out.
    void Begin(uint64_t origin);
    // Encodes the whole codec frames that end before virtual time `time`.
    bool EncodeUpTo(uint64_t time);
    // The track ends at virtual time `end`: filled with silence or cut there.
    bool Finish(uint64_t end);

    const std::string& error() const { return error_; }

private:
    AudioEncoder(Muxer& muxer) : muxer_(muxer) {}
    bool Setup(const sound::OutputFormat& card);
    bool StartSession(const sound::OutputFormat& card, uint64_t startTime);
    bool Resample(const uint8_t* bytes, size_t frames);
    bool AddSilence(int64_t count);
    bool Reserve(int samples);
    void KeepFromOrigin();
    int64_t SamplesUpTo(uint64_t time) const;
    int64_t SamplesProduced() const;
    bool EncodeFrames(int64_t limit, bool last);
    bool Send(AVFrame* frame);
    bool Fail(const std::string& what);

    Muxer& muxer_;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    int frameSize_ = 0;
    std::vector<uint8_t*> converted_;
    int convertedCapacity_ = 0;

    bool begun_ = false;
    uint64_t origin_ = 0;
    int64_t encodedSamples_ = 0;       // sent to the codec
    int64_t skipSamples_ = 0;          // converted samples still to drop (a session that overlaps the one before)
    sound::OutputFormat sessionFormat_{};
    uint64_t sessionStart_ = 0;        // the virtual time of the session's frame 0
    uint64_t convertedFrom_ = 0;       // the virtual time of the first sample given to the resampler
    uint64_t nextFrame_ = 0;           // of the session, expected next
    bool inSession_ = false;
    int64_t drainedBeforeOrigin_ = 0;  // the session's samples dropped before the first frame
    std::string error_;
};

}  // namespace host
