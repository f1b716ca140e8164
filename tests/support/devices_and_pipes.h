// Outputs that are not regular files, made inside a test's own scratch folder:
// never the machine's own /dev entries, which a wrong rename would break.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace tarnvale_test {

// A character device like /dev/full (major 1, minor 7: every write fails with
// "no space left"), or an empty path when this process may not make or open
// one (not root, or a folder mounted without devices).
inline std::filesystem::path MakeFullDevice(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / "full";
    if (::geteuid() != 0 || ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return {};
    const int probe = ::open(path.c_str(), O_WRONLY);
    if (probe < 0) {
        ::unlink(path.c_str());
        return {};
    }
    ::close(probe);
    return path;
}

inline bool IsFullDevice(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 7);
}

inline bool IsFifo(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A named pipe and a reader on it that keeps everything written until the
// writer closes it.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        made_ = true;
        reader_ = std::thread([this] {
            const int descriptor = ::open(path_.c_str(), O_RDONLY);
            if (descriptor < 0) return;
            char buffer[65536];
            for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) != 0;) {
                if (n > 0) bytes_.append(buffer, size_t(n));
                else if (errno != EINTR) break;
            }
            ::close(descriptor);
            done_ = true;
        });
    }
    ~FifoReader() { Join(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // What came through, once the writer has closed its end. If no writer
    // ever came, opens one so that the reader stops.
    const std::string& Bytes() {
        Join();
        return bytes_;
    }

private:
    void Join() {
        if (!reader_.joinable()) return;
        // A writer that never came: open and close one so that the reader ends.
        for (int wait = 0; !done_ && wait < 5000; wait += 10) {
            const int unblock = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0) ::close(unblock);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader_.join();
    }

    std::filesystem::path path_;
    bool made_ = false;
    std::thread reader_;
    std::atomic<bool> done_{false};
    std::string bytes_;
};

}  // namespace tarnvale_test
