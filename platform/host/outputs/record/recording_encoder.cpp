/*
 * Places frames and sample pieces on one time line that starts at the first frame's time, and
 * passes them to a video and an audio encoder sharing one muxer. A picture is encoded only once a
 * later frame, or the end, shows how long it stays, so the picture held in last_ runs behind the
 * input. Open comes first, then frames and samples as they arrive, then Complete. Once failed_ is
 * set, frames, samples and Complete are ignored.
 */
#include "platform/host/outputs/record/recording_encoder.h"

#include <algorithm>

#include "platform/pc/time_units.h"

namespace host {

namespace {

// Until the card plays, the sound track's format is unknown and the file
// cannot begin: the pictures wait, one copy of each different one. Past this
// many, the file begins without a sound track.
constexpr size_t MostWaitingPictures = 512;

// The time is left out, so a picture shown again later counts as the same. A changed DAC makes a
// different picture even where the pixels are equal.
bool SameContent(const pc::DisplayFrame& a, const pc::DisplayFrame& b) {
    return a.width == b.width && a.height == b.height && a.dac == b.dac && a.pixels == b.pixels;
}

}  // namespace

// Keeps the first error only, and writes it before failed_ is set, so a thread that sees failed()
// true can read error(). The muxer's messages already begin with "cannot write" and get no second
// prefix.
bool RecordingEncoder::Fail(const std::string& what) {
    if (error_.empty()) {
        error_ = what.rfind("cannot write", 0) == 0 ? what : "cannot write '" + options_.path + "': " + what;
    }
    failed_ = true;
    return false;
}

// The options must give a container, chosen or from the name, since the optional is dereferenced
// here. A failure is told by the return value; failed_ stays unset.
bool RecordingEncoder::Open() {
    muxer_ = Muxer::Open(options_.path, *RecordContainerOf(options_), error_);
    if (!muxer_) return false;
    video_ = VideoEncoder::Open(*muxer_, options_, error_);
    return video_ != nullptr;
}

// --- The file begins once its streams are known ---

bool RecordingEncoder::WriteHeader() {
    if (!muxer_->WriteHeader()) return Failed(muxer_->error());
    std::vector<Waiting> pictures;
    pictures.swap(waiting_);
    // The header now counts as written, so EncodePicture encodes these instead of queueing them
    // again.
    for (const Waiting& w : pictures) {
        if (!EncodePicture(w.picture, w.pts, w.duration)) return false;
    }
    return true;
}

bool RecordingEncoder::OpenSound(const sound::OutputFormat& card) {
    std::string openError;
    audio_ = AudioEncoder::Open(*muxer_, card, openError);
    if (!audio_) return Fail(openError);
    // If no frame has come yet there is no origin, and OnFrame makes this call at the first one.
    if (started_) audio_->Begin(origin_);
    return WriteHeader();
}

// --- The picture ---

uint64_t RecordingEncoder::Instant(int64_t k) const {
    return origin_ + pc::FrameStart(uint64_t(k), uint64_t(options_.fps));
}

// `pts` and `duration` count output frames at a constant rate, and microseconds otherwise.
bool RecordingEncoder::EncodePicture(const std::shared_ptr<const pc::DisplayFrame>& frame, int64_t pts,
                                     int64_t duration) {
    if (!muxer_->headerWritten()) {
        // Counts pictures, not entries: one held for three output frames is queued three times but
        // shares its memory and counts once.
        if (waiting_.empty() || waiting_.back().picture != frame) ++waitingPictures_;
        waiting_.push_back({frame, pts, duration});
        if (waitingPictures_ < MostWaitingPictures) return true;
        // Set before the header goes out, as no sound stream can be added afterwards; OnSamples
        // then drops what the card plays.
        noSound_ = true;
        return WriteHeader();
    }
    return video_->Encode(frame, pts, duration) || Failed(video_->error());
}

// A mark where the chapter on screen changes (also across seeks, at the
// viewer's time).
void RecordingEncoder::MarkChapter(int frameChapter, uint64_t time) {
    if (frameChapter == chapter_) return;
    chapter_ = frameChapter;
    if (chapter_ < 1) return;
    // Chapter 3 takes chapterNames[2], or the title "Chapter 3" when fewer names are given.
    const size_t index = size_t(chapter_ - 1);
    std::string title = index < options_.chapterNames.size() ? options_.chapterNames[index]
                                                             : "Chapter " + std::to_string(chapter_);
    chapterMarks_.push_back({VfrStamp(time), std::move(title)});
}

void RecordingEncoder::OnFrame(pc::DisplayFrame& frame, int chapter) {
    if (failed_) return;
    if (!started_) {
        started_ = true;
        origin_ = frame.time;
        if (audio_) audio_->Begin(origin_);
    }
    // Needs origin_, and comes before the test for a repeat, so a chapter that opens on an
    // unchanged picture still gets its mark.
    MarkChapter(chapter, frame.time);
    const bool same = last_ && SameContent(*last_, frame);
    if (options_.fps > 0) {
        // The old picture fills the output frames that start before the new one's time. With
        // instants 20 ms apart and frames at 0 and 50 ms, it gets those at 0, 20 and 40. A picture
        // replaced before the next instant is not encoded.
        for (; last_ && Instant(nextInstant_) < frame.time; ++nextInstant_) {
            if (!EncodePicture(last_, nextInstant_, 1)) return;
        }
    } else if (same) {
        // At their own times, a picture like the one before only makes that one last longer.
        EncodeSound(frame.time);
        // lastTime_ stays at the picture's first showing, from which its duration is counted.
        return;
    } else if (last_) {
        // Subtracting rounded stamps leaves no gaps: with the origin at 0, frames at 1,999 and
        // 4,000 ns get stamps 1 and 4, so the first lasts 3.
        if (!EncodePicture(last_, VfrStamp(lastTime_), VfrStamp(frame.time) - VfrStamp(lastTime_))) return;
    }
    lastTime_ = frame.time;
    // This empties the caller's frame. A repeat keeps the old pointer, by which EncodePicture
    // recognises it.
    if (!same) last_ = std::make_shared<const pc::DisplayFrame>(std::move(frame));
    EncodeSound(lastTime_);
}

// The last frame stays on screen until `end`.
bool RecordingEncoder::EndPicture(uint64_t end) {
    if (!last_) return true;
    end = std::max(end, lastTime_ + 1000);
    if (options_.fps > 0) {
        // Writes at least one output frame, so the last picture is seen even when `end` comes
        // before the next instant.
        do {
            if (!EncodePicture(last_, nextInstant_, 1)) return false;
            ++nextInstant_;
        } while (Instant(nextInstant_) < end);
        videoEnd_ = Instant(nextInstant_);
    } else {
        const int64_t duration = std::max<int64_t>(VfrStamp(end) - VfrStamp(lastTime_), 1);
        if (!EncodePicture(last_, VfrStamp(lastTime_), duration)) return false;
        // Taken from the stamps written, not from `end`, so the sound is finished where the
        // picture track ends.
        videoEnd_ = origin_ + uint64_t(VfrStamp(lastTime_) + duration) * 1000;
    }
    return true;
}

double RecordingEncoder::Seconds() const {
    // The minimum keeps the unsigned difference from wrapping; before Complete has set videoEnd_
    // the result is 0.
    return double(videoEnd_ - std::min(videoEnd_, origin_)) / double(pc::NanosecondsPerSecond);
}

// --- The sound ---

void RecordingEncoder::OnSamples(const sound::OutputFormat& format, uint64_t sessionStart, uint64_t firstFrame,
                                 const std::vector<uint8_t>& samples) {
    if (failed_ || noSound_) return;
    if (!audio_ && !OpenSound(format)) return;
    const size_t frames = samples.size() / format.BytesPerFrame();
    if (!audio_->Add(format, sessionStart, firstFrame, samples.data(), frames)) {
        Failed(audio_->error());
        return;
    }
    // Sound is encoded no further than the pictures have come.
    if (started_) EncodeSound(lastTime_);
}

void RecordingEncoder::Complete(uint64_t end) {
    if (failed_ || !started_) return;  // no picture: nothing to keep
    // EndPicture sets videoEnd_, which the steps below use. If the card never played, the header
    // is written here without a sound track, which also encodes the waiting pictures.
    if (!EndPicture(end) || (!muxer_->headerWritten() && !WriteHeader())) return;
    if (audio_ && !audio_->Finish(videoEnd_)) {
        Failed(audio_->error());
        return;
    }
    if (!video_->Drain()) {
        Failed(video_->error());
        return;
    }
    if (!muxer_->SetChapters(chapterMarks_, VfrStamp(videoEnd_))) {
        Fail("out of memory");
        return;
    }
    if (!muxer_->Finish()) Failed(muxer_->error());
}

}  // namespace host
