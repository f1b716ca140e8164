/*
 * Serves FFmpeg's muxer through a custom AVIOContext whose callbacks end in an OutputFile. The
 * context gathers bytes in its buffer and hands them to Write, which puts them at position_; Seek
 * only moves position_, while size_ marks the furthest byte written and so decides what is
 * overwritten and what is appended. Commit flushes the buffer before the file is closed; the
 * destructor frees without flushing.
 */
#include "platform/host/outputs/record/video_file.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr int IoBufferBytes = 1 << 16;

}  // namespace

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> file = OutputFile::Open(path, error);
    if (!file) return nullptr;
    auto video = std::unique_ptr<VideoFile>(new VideoFile(std::move(file)));
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
    if (buffer) {
        // The callbacks get this object's address back as `opaque`; it stays valid because the
        // object lives on the heap and moving the unique_ptr does not move it.
        video->io_ = avio_alloc_context(buffer, IoBufferBytes, 1, video.get(), nullptr, &VideoFile::Write,
                                        video->seekable() ? &VideoFile::Seek : nullptr);
    }
    if (!video->io_) {
        // No context took the buffer over, so it is still owned here; av_free accepts null.
        av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    video->io_->seekable = video->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    return video;
}

VideoFile::VideoFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

VideoFile::~VideoFile() {
    if (io_) {
        // avio_context_free does not free the buffer, and FFmpeg may have replaced the one from
        // Open, so the context's current buffer goes first.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// Bytes past the end are appended, bytes before it overwrite what is there.
int VideoFile::Write(void* opaque, uint8_t* bytes, int size) {
    auto* self = static_cast<VideoFile*>(opaque);
    const uint64_t count = uint64_t(size);
    // With position_ 100, size_ 130 and 50 bytes, 30 overwrite and 20 are appended; both then
    // stand at 150.
    const uint64_t inside = self->position_ < self->size_ ? std::min(count, self->size_ - self->position_) : 0;
    const bool ok = (inside == 0 || self->file_->WriteAt(self->position_, bytes, size_t(inside))) &&
                    (inside == count || self->file_->Write(bytes + inside, size_t(count - inside)));
    if (!ok) return AVERROR(EIO);
    self->position_ += count;
    self->size_ = std::max(self->size_, self->position_);
    return size;
}

int64_t VideoFile::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<VideoFile*>(opaque);
    // A question about the size, not a move: position_ stays.
    if (whence & AVSEEK_SIZE) return int64_t(self->size_);
    int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: at += int64_t(self->position_); break;
        case SEEK_END: at += int64_t(self->size_); break;
        default: return AVERROR(EINVAL);
    }
    // Nothing is written with a gap before it.
    if (at < 0 || uint64_t(at) > self->size_) {
        self->seekError_ = EINVAL;
        return AVERROR(EINVAL);
    }
    self->position_ = uint64_t(at);
    return at;
}

std::string VideoFile::WriteError() const {
    if (file_->failed()) return std::strerror(file_->error() ? file_->error() : EIO);
    return seekError_ ? std::strerror(seekError_) : "";
}

std::string VideoFile::Commit() {
    avio_flush(io_);
    // If the file itself failed, its own Commit below words the error.
    if (io_->error < 0 && !file_->failed()) {
        file_->Discard();
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(io_->error, reason, sizeof reason);
        return "cannot write '" + file_->path() + "': " + reason;
    }
    return file_->Commit();
}

void VideoFile::Discard() { file_->Discard(); }

}  // namespace host
