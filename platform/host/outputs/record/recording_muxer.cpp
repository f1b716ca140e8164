/*
 * Drives one libavformat output context whose bytes go through a VideoFile instead of FFmpeg's own
 * file access. Streams must be added before the header, packets follow it, and chapters go in
 * before the trailer. The first write error is kept and stops Finish from committing the file. A
 * muxer destroyed before its file is committed discards it.
 */
#include "platform/host/outputs/record/recording_muxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <utility>

namespace host {

std::string FfmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::unique_ptr<Muxer> Muxer::Open(const std::string& path, RecordContainer container, std::string& error) {
    const bool mp4 = container == RecordContainer::Mp4;
    const AVOutputFormat* format = av_guess_format(mp4 ? "mp4" : "matroska", nullptr, nullptr);
    if (!format) {
        error = std::string("this FFmpeg has no ") + (mp4 ? "MP4" : "Matroska") + " muxer";
        return nullptr;
    }
    // Opened only after the format is found, so an FFmpeg without that muxer touches no file.
    std::unique_ptr<VideoFile> file = VideoFile::Open(path, error);
    if (!file) return nullptr;
    // From here the muxer owns the file, and an early return discards it through the destructor.
    auto muxer = std::unique_ptr<Muxer>(new Muxer(container, std::move(file), path));
    if (avformat_alloc_output_context2(&muxer->format_, format, nullptr, nullptr) < 0) {
        error = "out of memory";
        return nullptr;
    }
    muxer->format_->pb = muxer->file_->io();
    // CUSTOM_IO marks `pb` as the caller's, not libavformat's to close; BITEXACT keeps volatile
    // data, such as library versions, out of the file.
    muxer->format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // Matroska: packets are interleaved by their times alone, never cut short
    // when one stream's come late (ZMBV's runs, or the card's sound behind the
    // pictures), so that the same recording gives the same bytes. An MP4 would
    // hold seconds of large H.264 packets for it.
    if (!mp4) muxer->format_->max_interleave_delta = 0;
    return muxer;
}

Muxer::Muxer(RecordContainer container, std::unique_ptr<VideoFile> file, std::string path)
    : container_(container), file_(std::move(file)), path_(std::move(path)) {}

Muxer::~Muxer() {
    if (format_) {
        format_->pb = nullptr;  // the file's own
        avformat_free_context(std::exchange(format_, nullptr));
    }
    // Finish resets file_ after the commit, so a completed file is not discarded here.
    if (file_) file_->Discard();
}

bool Muxer::WantsGlobalHeader() const { return format_->oformat->flags & AVFMT_GLOBALHEADER; }

// The stream belongs to format_ and is freed with it; callers must not free it.
AVStream* Muxer::AddStream(const AVCodecContext& encoder) {
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, &encoder) < 0) return nullptr;
    // Only a wish: avformat_write_header may choose another time base, which is why Write rescales
    // each packet.
    stream->time_base = encoder.time_base;
    // Matroska shows a pixel shape from the stream's own field.
    stream->sample_aspect_ratio = encoder.sample_aspect_ratio;
    return stream;
}

// Prefers the file's own reason to FFmpeg's code, and keeps only the first failure. It reads
// file_, so it must not see a failure after Finish has reset it.
bool Muxer::Check(int result, const char* what) {
    if (result >= 0) return true;
    if (error_.empty()) {
        const std::string reason = file_->WriteError();
        error_ = "cannot write '" + path_ + "': " + (reason.empty() ? what + (": " + FfmpegError(result)) : reason);
    }
    return false;
}

bool Muxer::WriteHeader() {
    AVDictionary* settings = nullptr;
    // A stream that cannot seek back gets its index as it goes.
    if (container_ == RecordContainer::Mp4 && !file_->seekable()) {
        // An ordinary MP4 needs a seek back to complete its index. Here an empty index comes
        // first, and a new fragment with its own index starts at each key frame.
        av_dict_set(&settings, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    }
    const int result = avformat_write_header(format_, &settings);
    // libavformat leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&settings);
    headerWritten_ = Check(result, "writing failed");
    return headerWritten_;
}

bool Muxer::Write(AVPacket* packet, const AVCodecContext& encoder, AVStream* stream) {
    // With an encoder base of 1/50 and a stream base of 1/1000, a time of 3 becomes 60.
    av_packet_rescale_ts(packet, encoder.time_base, stream->time_base);
    packet->stream_index = stream->index;
    // Takes over the packet's data and leaves the packet blank, so the caller can reuse it but
    // must not read it.
    return Check(av_interleaved_write_frame(format_, packet), "writing failed");
}

bool Muxer::SetChapters(const std::vector<ChapterMark>& marks, int64_t end) {
    for (size_t i = 0; i < marks.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) return false;
        chapter->id = int64_t(i + 1);
        chapter->time_base = AVRational{1, 1'000'000};
        chapter->start = marks[i].start;
        // Starts of 0 and 5,000,000 with an end of 9,000,000 give chapters of 0 to 5 s and 5 to 9
        // s. The maximum keeps a chapter from ending before it starts.
        chapter->end = std::max(i + 1 < marks.size() ? marks[i + 1].start : end, marks[i].start);
        auto** grown = static_cast<AVChapter**>(
            av_realloc_array(format_->chapters, size_t(format_->nb_chapters) + 1, sizeof(AVChapter*)));
        if (!grown || av_dict_set(&chapter->metadata, "title", marks[i].title.c_str(), 0) < 0) {
            // A successful realloc has released the old array, so the new one is stored even when
            // the title failed.
            if (grown) format_->chapters = grown;
            av_dict_free(&chapter->metadata);
            av_free(chapter);
            return false;
        }
        format_->chapters = grown;
        // The count rises only with a complete entry, as avformat_free_context frees every chapter
        // counted.
        format_->chapters[format_->nb_chapters++] = chapter;
    }
    return true;
}

bool Muxer::Finish() {
    // After an earlier failure nothing is committed, and the destructor discards the file.
    if (!error_.empty()) return false;
    if (!Check(av_write_trailer(format_), "writing failed")) return false;
    const std::string committed = file_->Commit();
    bytes_ = file_->size();
    file_.reset();
    if (!committed.empty()) error_ = committed;
    return error_.empty();
}

void Muxer::Discard() {
    if (file_) file_->Discard();
}

// One frame may give no packet or several, so the loop runs until the encoder wants more input
// (EAGAIN) or, after a null frame, has no more (EOF).
std::string EncodeAndWrite(Muxer& muxer, AVCodecContext* encoder, AVStream* stream, AVFrame* frame,
                           AVPacket* packet, const std::function<void(AVPacket*)>& prepare) {
    if (const int sent = avcodec_send_frame(encoder, frame); sent < 0) return "encoding failed: " + FfmpegError(sent);
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return {};
        if (result < 0) return "encoding failed: " + FfmpegError(result);
        // Runs before Write rescales, so `prepare` sees times in the encoder's time base.
        if (prepare) prepare(packet);
        if (!muxer.Write(packet, *encoder, stream)) return muxer.error();
    }
}

}  // namespace host
