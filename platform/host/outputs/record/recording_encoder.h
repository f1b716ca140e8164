// The recording's worker: the displayed frames and the card's pieces, in the
// order they came, made into the file. The picture waits for the sound track's
// format (the file's header needs it) until the card plays, or until too many
// pictures wait; each picture at its own time lasts until the next different
// one, or a constant rate repeats the one on screen. One thread uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/outputs/record/audio_encoder.h"
#include "platform/host/outputs/record/recording.h"
#include "platform/host/outputs/record/recording_muxer.h"
#include "platform/host/outputs/record/video_encoder.h"
#include "platform/pc/vga.h"
#include "platform/sound/card_output.h"

namespace host {

class RecordingEncoder {
public:
    explicit RecordingEncoder(const RecordOptions& options) : options_(options) {}

    // Opens the file and the picture's encoder; false, with error() set, when it cannot.
    bool Open();
    // A frame at the recording's time, of chapter `chapter` (0: before the show).
    void OnFrame(pc::DisplayFrame& frame, int chapter);
    // A piece of the card's session that began at `sessionStart`, from its frame `firstFrame`.
    void OnSamples(const sound::OutputFormat& format, uint64_t sessionStart, uint64_t firstFrame,
                   const std::vector<uint8_t>& samples);
    // The last picture lasts until `end`; the file is completed.
    void Complete(uint64_t end);

    // Any thread: true once nothing more can be written.
    bool failed() const { return failed_.load(); }
    // Set once it has failed.
    const std::string& error() const { return error_; }
    bool started() const { return started_; }
    // The recording's length, from its first frame to the end of its last.
    double Seconds() const;
    Muxer& muxer() { return *muxer_; }

private:
    struct Waiting {
        std::shared_ptr<const pc::DisplayFrame> picture;
        int64_t pts, duration;
    };
    bool Fail(const std::string& what);
    bool Failed(const std::string& partError) { return Fail(partError.empty() ? "encoding failed" : partError); }
    bool WriteHeader();
    bool OpenSound(const sound::OutputFormat& card);
    // Microseconds since the first frame, as the trace has them.
    int64_t VfrStamp(uint64_t time) const { return int64_t(time / 1000) - int64_t(origin_ / 1000); }
    uint64_t Instant(int64_t k) const;
    bool EncodePicture(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts, int64_t duration);
    bool EndPicture(uint64_t end);
    bool EncodeSound(uint64_t upTo) { return !audio_ || audio_->EncodeUpTo(upTo) || Failed(audio_->error()); }
    void MarkChapter(int frameChapter, uint64_t time);

    RecordOptions options_;
    std::atomic<bool> failed_{false};
    std::string error_;
    std::unique_ptr<Muxer> muxer_;
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<AudioEncoder> audio_;
    bool noSound_ = false;  // the file began before the card played
    std::vector<Waiting> waiting_;  // encoded once the header is written
    size_t waitingPictures_ = 0;
    bool started_ = false;
    uint64_t origin_ = 0;  // the virtual time of the recording's start: its first frame
    std::shared_ptr<const pc::DisplayFrame> last_;  // the frame on screen
    uint64_t lastTime_ = 0;                            // since when
    int64_t nextInstant_ = 0;                          // constant rate: the next output frame
    uint64_t videoEnd_ = 0;
    int chapter_ = 0;  // of the frame on screen
    std::vector<Muxer::ChapterMark> chapterMarks_;
};

}  // namespace host
