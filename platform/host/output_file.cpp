/*
 * Buffers bytes for a file, the standard output or a device, and keeps the error of the first
 * failure. A regular file is written under a temporary name and takes its target's name only in
 * Commit, so a run that is given up leaves an earlier file as it was. A stream is written in place
 * and cannot be taken back. Commit and Discard both set the descriptor to -1, after which writes
 * return false and a further Discard, such as the destructor's, does nothing.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr size_t BufferBytes = 64 * 1024;

bool WriteAll(int descriptor, const char* data, size_t size, int& error) {
    while (size > 0) {
        // write may take fewer bytes than it is given: if it takes 60 of 100, the next round
        // offers the other 40.
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string CannotWrite(const std::string& path, int error) {
    return "cannot write '" + path + "'" + (error ? std::string(": ") + std::strerror(error) : std::string());
}

// A temporary file beside `path`, made private by mkstemp and then given the
// usual permissions.
int CreateTemporary(const std::string& path, std::string& temporaryPath) {
    // mkstemp puts the chosen name into its argument, so it needs a writable copy with a closing
    // zero. The pattern extends the target's own path, which keeps both names in one directory, as
    // rename cannot cross file systems.
    std::vector<char> pattern(path.begin(), path.end());
    for (char c : std::string(".XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return -1;
    ::fchmod(descriptor, 0644);
    temporaryPath = pattern.data();
    return descriptor;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string& error) {
    if (IsStandardOutput(path)) {
        // A duplicate, so that closing this file leaves the process's own standard output open.
        const int descriptor = ::dup(STDOUT_FILENO);
        if (descriptor < 0) {
            error = CannotWrite("standard output", errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, path, path, descriptor, true));
    }
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        error = CannotWrite(path, EISDIR);
        return nullptr;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a pipe: written in place, never created or truncated.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) {
            error = CannotWrite(path, errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, path, path, descriptor, true));
    }
    // A link to a regular file keeps its link: the file it names is replaced.
    std::string target = path;
    if (exists) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    std::string temporaryPath;
    const int descriptor = CreateTemporary(target, temporaryPath);
    if (descriptor < 0) {
        error = CannotWrite(path, errno);
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, target, temporaryPath, descriptor, false));
}

OutputFile::OutputFile(std::string path, std::string target, std::string temporaryPath, int descriptor, bool stream)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporaryPath_(std::move(temporaryPath)),
      descriptor_(descriptor),
      stream_(stream) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Write(const void* data, size_t size) {
    if (failed_ || descriptor_ < 0) return false;
    buffer_.append(static_cast<const char*>(data), size);
    // With 65535 bytes buffered nothing is written yet; one more makes 65536 and flushes them all.
    // True can therefore mean only that the bytes were buffered, and a write error may first show
    // in a later call or in Commit.
    return buffer_.size() < BufferBytes || Flush();
}

bool OutputFile::Flush() {
    if (failed_ || descriptor_ < 0) return false;
    if (!WriteAll(descriptor_, buffer_.data(), buffer_.size(), error_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    // The buffer goes out first, or its bytes would later land on top of what is written here.
    // pwrite leaves the file position alone, so the next Flush still continues where the last one
    // stopped.
    if (stream_ || !Flush()) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor_, bytes, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            failed_ = true;
            return false;
        }
        bytes += written;
        size -= size_t(written);
        offset += uint64_t(written);
    }
    return true;
}

std::string OutputFile::Commit() {
    if (descriptor_ < 0) return CannotWrite(path_, 0);
    Flush();
    // close can report a write error of its own; it counts only when no earlier failure has set
    // the error to be reported.
    if (::close(descriptor_) != 0 && !failed_) {
        error_ = errno;
        failed_ = true;
    }
    descriptor_ = -1;
    if (failed_) {
        if (!stream_) ::unlink(temporaryPath_.c_str());
        return CannotWrite(path_, error_);
    }
    if (!stream_ && ::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int renameError = errno;
        ::unlink(temporaryPath_.c_str());
        return CannotWrite(path_, renameError);
    }
    return {};
}

void OutputFile::Discard() {
    if (descriptor_ < 0) return;
    // A stream has had the bytes written so far, buffered or not.
    if (stream_) Flush();
    ::close(descriptor_);
    descriptor_ = -1;
    if (!stream_) ::unlink(temporaryPath_.c_str());
}

}  // namespace host
