// One file the host writes (--audio-out, --trace, --record, a snapshot).
//
// A regular file, or a name that does not exist yet, is written under a
// temporary name beside it and renamed only by Commit, so that a half-written
// or failed output never carries the name. Anything else that exists (a
// character device, a pipe, /dev/stdout, "-" for standard output) is written
// in place as a stream: it is never replaced, truncated or removed.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

// A temporary file registered for as long as this lives, so that a sudden end
// of the process (a second Ctrl+C) removes it first: RemoveLiveTemporaryFiles.
class LiveTemporaryFile {
public:
    LiveTemporaryFile() = default;
    explicit LiveTemporaryFile(const std::string& path);
    ~LiveTemporaryFile();
    LiveTemporaryFile(LiveTemporaryFile&& other) noexcept;
    LiveTemporaryFile& operator=(LiveTemporaryFile&& other) noexcept;

private:
    int slot_ = -1;
};

// Unlinks every live temporary file. Async-signal-safe, and safe while other
// threads register and release theirs; for a process about to end.
void RemoveLiveTemporaryFiles();

class OutputFile {
public:
    // Null, with `error` set to one line, when the output cannot be opened.
    static std::unique_ptr<OutputFile> Open(const std::string& path, std::string& error);
    // "-" names the standard output, as do the system's names for it.
    static bool IsStandardOutput(const std::string& path) {
        return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
    }
    // Discards the output when it was not committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False from the first failed write on; later writes are dropped.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Only a temporary file can go back and overwrite what it wrote.
    bool IsStream() const { return stream_; }
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // Safe to ask from any thread.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // The errno of the first failure, once failed.
    int error() const { return error_; }
    // A stream whose reader has gone (a pipe closed, as by `| head`): not a
    // fault of the program, so its Commit says nothing.
    bool readerGone() const { return stream_ && failed() && error_ == EPIPE; }
    // Whether any output's reader has gone in this process.
    static bool AnyReaderGone();

    // Closes the output and, for a file, gives it its name. An error line, or
    // empty when everything was written.
    std::string Commit();
    // Closes the output; a temporary file is removed, a stream left alone.
    void Discard();

    const std::string& path() const { return path_; }
    // The name written to until Commit; the path itself for a stream.
    const std::string& writtenPath() const { return temporaryPath_; }

private:
    OutputFile(std::string path, std::string target, std::string temporaryPath, int descriptor, bool stream);
    bool Flush();

    std::string path_;    // as the user named it
    std::string target_;  // the regular file it names, links followed
    std::string temporaryPath_;
    int descriptor_;
    bool stream_;
    std::atomic<bool> failed_{false};
    int error_ = 0;  // errno of the first failure
    std::string buffer_;
    LiveTemporaryFile live_;
};

}  // namespace host
