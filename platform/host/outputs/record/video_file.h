// The recording's file, as the muxer's own I/O: an OutputFile (so that the
// recording follows the host's rule for every output: written under a
// temporary name beside a regular file and renamed once complete, a device or
// a pipe written in place) that also seeks back within what it has written,
// for the indexes that Matroska and MP4 write last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/outputs/output_file.h"

struct AVIOContext;

namespace host {

class VideoFile {
public:
    // Null, with `error` set to one line, when the file cannot be opened.
    static std::unique_ptr<VideoFile> Open(const std::string& path, std::string& error);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // For the muxer (AVFormatContext::pb); seekable unless a stream.
    AVIOContext* io() const { return io_; }
    bool seekable() const { return !file_->IsStream(); }
    // The reason of the first failed write or seek, or empty.
    std::string WriteError() const;
    bool readerGone() const { return file_->readerGone(); }
    // The bytes the muxer has handed over so far.
    uint64_t size() const { return size_; }

    // Flushes the muxer's buffer, closes the file and gives it its name.
    // An error line, or empty.
    std::string Commit();
    // Closes the file; a temporary file is removed.
    void Discard();

private:
    explicit VideoFile(std::unique_ptr<OutputFile> file);
    static int Write(void* opaque, uint8_t* bytes, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::unique_ptr<OutputFile> file_;
    AVIOContext* io_ = nullptr;
    uint64_t position_ = 0, size_ = 0;
    int seekError_ = 0;
};

}  // namespace host
