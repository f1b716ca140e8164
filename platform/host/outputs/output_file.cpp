/*
 * Writes an output through a memory buffer to a descriptor, which is either a stream written in
 * place or a temporary file that takes its final name at commit. The first failure sticks: later
 * writes are refused and the commit reports it, unless a stream's reader has left. Temporary names
 * are also listed in a lock-free table, so that a signal handler can unlink them when the process
 * ends suddenly.
 */
#include "platform/host/outputs/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace host {

namespace {

constexpr size_t BufferBytes = 64 * 1024;

// The live temporary files: each slot holds a path of its own (malloc'ed) or
// null. A slot is taken and emptied by atomic exchange, so that the one who
// empties it owns the path.
constexpr size_t LiveSlots = 64;
std::array<std::atomic<char*>, LiveSlots> liveTemporaries{};

// Set on the first EPIPE from a buffered write and not cleared again, whichever output met it.
std::atomic<bool> aReaderHasGone{false};

// Loops because write may take only part of the data: if 4096 of 65536 bytes are accepted, the
// next call starts at byte 4096 with 61440 left. A signal that interrupts the call before anything
// is written just repeats it.
bool WriteAll(int descriptor, const char* data, size_t size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            if (error == EPIPE) aReaderHasGone = true;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// An error of 0 means there is no system reason to give, and the message ends after the path.
std::string CannotWrite(const std::string& path, int error) {
    return "cannot write '" + path + "'" + (error ? std::string(": ") + std::strerror(error) : std::string());
}

// A temporary file beside `path`, made private by mkstemp and then given the
// usual permissions.
int CreateTemporary(const std::string& path, std::string& temporaryPath) {
    std::vector<char> pattern(path.begin(), path.end());
    // mkstemp needs six X at the end and overwrites them in place, hence the writable copy:
    // "a.wav" becomes "a.wav." and six characters of its choice. Staying in the target's directory
    // keeps the later rename within one file system.
    for (char c : std::string(".XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return -1;
    ::fchmod(descriptor, 0644);
    temporaryPath = pattern.data();
    return descriptor;
}

}  // namespace

LiveTemporaryFile::LiveTemporaryFile(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    if (!copy) return;
    for (size_t slot = 0; slot < LiveSlots; ++slot) {
        // Set afresh for each slot, since a failed exchange overwrites it with the path found
        // there.
        char* empty = nullptr;
        if (liveTemporaries[slot].compare_exchange_strong(empty, copy)) {
            slot_ = int(slot);
            return;
        }
    }
    std::free(copy);  // more than the list holds: only this one is left at a sudden end
}

LiveTemporaryFile::~LiveTemporaryFile() {
    // If RemoveLiveTemporaryFiles has already taken the path, the exchange yields null and free
    // does nothing.
    if (slot_ >= 0) std::free(liveTemporaries[size_t(slot_)].exchange(nullptr));
}

// The source is left with -1, so its destructor does not empty the slot that has moved here.
LiveTemporaryFile::LiveTemporaryFile(LiveTemporaryFile&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

LiveTemporaryFile& LiveTemporaryFile::operator=(LiveTemporaryFile&& other) noexcept {
    if (this != &other) {
        if (slot_ >= 0) std::free(liveTemporaries[size_t(slot_)].exchange(nullptr));
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void RemoveLiveTemporaryFiles() {
    // The paths are not freed: free is not async-signal-safe, and the
    // process ends.
    for (std::atomic<char*>& slot : liveTemporaries) {
        if (char* path = slot.exchange(nullptr)) ::unlink(path);
    }
}

bool OutputFile::AnyReaderGone() { return aReaderHasGone.load(); }

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string& error) {
    if (IsStandardOutput(path)) {
        // A duplicate, so that closing this output leaves the process's own standard output open.
        const int descriptor = ::dup(STDOUT_FILENO);
        if (descriptor < 0) {
            error = CannotWrite("standard output", errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, path, path, descriptor, true));
    }
    struct stat status {};
    // stat follows links, so a link to a regular file counts as a regular file here.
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
    auto file = std::unique_ptr<OutputFile>(new OutputFile(path, target, temporaryPath, descriptor, false));
    // The slot stays taken until this object is destroyed, after the temporary name has been
    // renamed or unlinked.
    file->live_ = LiveTemporaryFile(temporaryPath);
    return file;
}

OutputFile::OutputFile(std::string path, std::string target, std::string temporaryPath, int descriptor, bool stream)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporaryPath_(std::move(temporaryPath)),
      descriptor_(descriptor),
      stream_(stream) {}

OutputFile::~OutputFile() { Discard(); }

// True may mean only that the bytes are buffered; a failure to write them can show up in a later
// call or in Commit.
bool OutputFile::Write(const void* data, size_t size) {
    if (failed_ || descriptor_ < 0) return false;
    buffer_.append(static_cast<const char*>(data), size);
    return buffer_.size() < BufferBytes || Flush();
}

bool OutputFile::Flush() {
    if (failed_ || descriptor_ < 0) return false;
    // The buffer is cleared even on failure: part of it may already be written, and nothing is
    // tried again.
    if (!WriteAll(descriptor_, buffer_.data(), buffer_.size(), error_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    // Buffered bytes go out first, so the range to overwrite is in the file and older data cannot
    // land on top of it. pwrite leaves the file position alone, so the next Write still appends.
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
    // close can report a write error of its own; an earlier failure keeps its errno, being the
    // first cause.
    if (::close(descriptor_) != 0 && !failed_) {
        error_ = errno;
        failed_ = true;
    }
    // From here on a second Commit returns an error and the destructor's Discard does nothing.
    descriptor_ = -1;
    if (failed_) {
        if (!stream_) ::unlink(temporaryPath_.c_str());
        return readerGone() ? std::string() : CannotWrite(path_, error_);
    }
    // The rename replaces an existing target in one step, and only after every byte was accepted
    // and the descriptor closed; if it fails, the old file is still there.
    if (!stream_ && ::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        // Saved at once, because the unlink may change errno.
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
