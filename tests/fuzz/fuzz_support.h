// What the fuzz targets share: a folder of the fuzzing process's own for the
// data files an input becomes, and a little reader of the input's bytes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

// Made once per process, inside $TARNVALE_FUZZ_SCRATCH when set (run_fuzz.sh
// sets it to a folder it removes afterwards, since libFuzzer may end the
// process without running exit handlers), else in memory (/dev/shm) where
// there is one.
inline const fs::path& ScratchFolder() {
    static const fs::path folder = [] {
        const char* given = std::getenv("TARNVALE_FUZZ_SCRATCH");
        const fs::path base = given && *given                 ? fs::path(given)
                              : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                             : fs::temp_directory_path();
        std::string pattern = (base / "tarnvale-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(ScratchFolder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

inline void WriteFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

// Takes values from the front of an input; zeros once it is used up.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Take(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= uint32_t(at_ < size_ ? data_[at_++] : 0) << (8 * i);
        return value;
    }
    const uint8_t* rest() const { return data_ + at_; }
    size_t restSize() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz
