// A virtual X server for the window tests: Xvfb with its screen kept in a
// file, child processes, xdotool commands and the screen's pixels.
#pragma once

#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_directory.h"

extern char** environ;

namespace x_session {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const fs::path candidate = fs::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// A child process, ended and reaped when it goes out of scope.
struct Child {
    pid_t pid = -1;
    int status = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
        }
    }
    // Standard output (and error) to files when named. The child takes SIGINT
    // and SIGTERM as a program started from a terminal does, also when this
    // process was started with them ignored.
    bool Start(const std::vector<std::string>& arguments, const std::string& output = "",
               const std::string& errors = "") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        if (!errors.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int failure = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failure) pid = -1;
        return !failure;
    }
    // Waits for the child to end by itself; false on time-out.
    bool Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

inline std::string Command(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The X server's screen, from the XWD file that Xvfb -fbdir keeps up to date.
struct Screen {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[size_t(y) * width + x]; }

    static Screen Read(const fs::path& file) {
        Screen screen;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() < 100) return screen;
        auto field = [&](int i) {
            const uint8_t* p = data.data() + i * 4;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                       bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const size_t start = headerSize + size_t(colours) * 12;
        if (bitsPerPixel != 32 || data.size() < start + size_t(bytesPerLine) * height) return screen;
        screen.width = int(width);
        screen.height = int(height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = data.data() + start + size_t(y) * bytesPerLine + x * 4;
                const uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
                screen.pixels.push_back({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
            }
        }
        return screen;
    }

    // The box around everything that is not black.
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Box Picture() const {
        int left = width, top = height, right = -1, bottom = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (At(x, y) == Rgb{0, 0, 0}) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right < 0) return {};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    void SavePng(const fs::path& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<png_bytep> rows;
        for (int y = 0; y < height; ++y) rows.push_back((png_bytep)(pixels.data() + size_t(y) * width));
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_rows(png, info, rows.data());
            png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        // The scratch folder goes with the test; TARNVALE_TEST_KEEP names a
        // folder where the screens are kept for looking at.
        if (const char* keep = std::getenv("TARNVALE_TEST_KEEP")) {
            std::error_code ignored;
            fs::copy_file(path, fs::path(keep) / path.filename(), fs::copy_options::overwrite_existing, ignored);
        }
    }
};

// A fresh directory of this process's own, removed with everything in it at
// the end of the scope (declare it before the children that use it).
using tarnvale_test::ScratchDirectory;

// Xvfb on a free display, its screen in `directory`; DISPLAY is set for the
// children started after it.
struct XServer {
    Child process;
    std::string display;
    fs::path frameBuffer;

    bool Start(const fs::path& directory) {
        const std::string xvfb = FindProgram("Xvfb");
        int displayPipe[2];
        if (xvfb.empty() || ::pipe(displayPipe) != 0) return false;
        if (!process.Start({xvfb, "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1024x768x24",
                            "-fbdir", directory.string(), "-br", "-nolisten", "tcp"})) {
            return false;
        }
        ::close(displayPipe[1]);
        pollfd readable{displayPipe[0], POLLIN, 0};
        char digits[16] = {};
        if (::poll(&readable, 1, 15000) == 1) {
            const ssize_t n = ::read(displayPipe[0], digits, sizeof digits - 1);
            if (n > 0) display = ":" + std::string(digits, size_t(n)).substr(0, std::string(digits).find('\n'));
        }
        ::close(displayPipe[0]);
        if (display.empty()) return false;
        ::setenv("DISPLAY", display.c_str(), 1);
        frameBuffer = directory / "Xvfb_screen0";
        return true;
    }
};

// The id of the window named Tarnvale (the title may go on with the chapter
// on show), or empty after the time limit.
inline std::string FindTarnvaleWindow(const std::string& xdotool, std::chrono::milliseconds limit) {
    std::string window;
    WaitFor(
        [&] {
            std::istringstream ids(Command(xdotool + " search --name '^Tarnvale( |$)' 2>/dev/null"));
            return bool(ids >> window);
        },
        limit);
    return window;
}

}  // namespace x_session
