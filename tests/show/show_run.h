// Running the program headless on the generated data from a show test, in a
// scratch folder of the test's own process, and reading what it wrote.
#pragma once

#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace show {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

// A new folder under the system's temporary directory, made for this process.
inline fs::path MakeScratchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Runs tarnvale headless on the generated data; returns its exit code. The
// program's output goes to stdout.txt in `directory`.
inline int RunShow(const std::string& arguments, const fs::path& directory) {
    fs::create_directories(directory);
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --data " + TARNVALE_DATA + " " +
                                arguments + " > " + (directory / "stdout.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One displayed frame of a trace.
struct TraceFrame {
    double ms;
    int order, row, width, height;
    std::string pixels, dac;  // CRC-32s in hex

    bool Graphics() const { return width == 320 && height == 200; }
    bool At(int o, int r) const { return order > o || (order == o && row >= r); }
};

inline std::vector<TraceFrame> ReadTrace(const fs::path& path) {
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    std::vector<TraceFrame> frames;
    TraceFrame frame;
    while (in >> frame.ms >> frame.order >> frame.row >> frame.width >> frame.height >> frame.pixels >> frame.dac) {
        frames.push_back(frame);
    }
    return frames;
}

// The frames from music position `from` up to, not including, `to`.
inline std::vector<TraceFrame> Between(const std::vector<TraceFrame>& frames, int fromOrder, int fromRow,
                                       int toOrder, int toRow) {
    std::vector<TraceFrame> window;
    for (const TraceFrame& f : frames) {
        if (f.At(fromOrder, fromRow) && !f.At(toOrder, toRow)) window.push_back(f);
    }
    return window;
}

// The trace's CRC-32 of bytes, as 8 lowercase hex digits.
inline std::string Crc(const std::string& bytes) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

}  // namespace show
