// The recording's container: an MP4 or Matroska muxer writing to a VideoFile.
// The encoders add their streams, then the header is written once every
// stream is known; packets are interleaved by their times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/outputs/record/recording.h"
#include "platform/host/outputs/record/video_file.h"

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace host {

// FFmpeg's text for an error code.
std::string FfmpegError(int code);

class Muxer {
public:
    // Null, with `error` set to one line, when the file or the muxer cannot be opened.
    static std::unique_ptr<Muxer> Open(const std::string& path, RecordContainer container, std::string& error);
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    RecordContainer container() const { return container_; }
    // Whether the codecs must put their headers in the stream's description.
    bool WantsGlobalHeader() const;
    // A stream for an opened encoder; null when out of memory.
    AVStream* AddStream(const AVCodecContext& encoder);
    bool WriteHeader();
    bool headerWritten() const { return headerWritten_; }
    // A packet of `encoder`'s, in its time base, to its stream.
    bool Write(AVPacket* packet, const AVCodecContext& encoder, AVStream* stream);
    // A chapter mark at each start (microseconds from the recording's start),
    // each lasting until the next or `end`: players list and jump between
    // them. Before Finish; false when out of memory.
    struct ChapterMark {
        int64_t start;
        std::string title;
    };
    bool SetChapters(const std::vector<ChapterMark>& marks, int64_t end);
    // Writes the index, closes the file and gives it its name.
    bool Finish();
    // Removes what was written (an unfinished recording).
    void Discard();

    // The first failure, as one line.
    const std::string& error() const { return error_; }
    // The file's size, once finished.
    uint64_t bytesWritten() const { return bytes_; }
    // The stream written to has lost its reader (see OutputFile::readerGone).
    bool readerGone() const { return file_ && file_->readerGone(); }

private:
    Muxer(RecordContainer container, std::unique_ptr<VideoFile> file, std::string path);
    bool Check(int result, const char* what);

    RecordContainer container_;
    std::unique_ptr<VideoFile> file_;
    std::string path_;
    AVFormatContext* format_ = nullptr;
    bool headerWritten_ = false;
    std::string error_;
    uint64_t bytes_ = 0;
};

// Sends `frame` to `encoder` (null: the end of the stream) and writes every
// packet the encoder then gives back to `stream`, each first handed to
// `prepare` when there is one. Empty on success, else the failure as one line.
std::string EncodeAndWrite(Muxer& muxer, AVCodecContext* encoder, AVStream* stream, AVFrame* frame,
                           AVPacket* packet, const std::function<void(AVPacket*)>& prepare = {});

}  // namespace host
