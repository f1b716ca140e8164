/*
 * Serves DOS-style file calls from host files opened read-only in one data directory. A name is
 * first resolved to a host path, then opened as a C stream and filed under a small handle number,
 * which the later seek, read, size and close calls look up. The platform functions at the end
 * forward to the table of the current machine and return DOS error codes. Their Checked variants
 * turn a failure, or a read that comes up short, into a run-time error instead.
 */
#include "platform/pc/file_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "platform/program.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which a plain
               // char above 7Fh can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A DOS file name of the data directory: no drive, no directories.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

FileTable::~FileTable() {
    // Closes the streams of handles that were never closed.
    for (auto& [handle, file] : open_) std::fclose(file);
}

// The exact spelling wins; only then is the directory scanned without regard to case. If several
// files differ only in case and none matches exactly, the first one the iteration yields is taken,
// and that order is unspecified. Names with a separator or colon give an empty result without
// touching the disk.
std::string FileTable::Resolve(std::string_view name) const {
    if (!IsPlainName(name)) return {};
    const fs::path exact = fs::path(directory_) / std::string(name);
    std::error_code error;
    if (fs::is_regular_file(exact, error)) return exact.string();
    for (const auto& entry : fs::directory_iterator(directory_, error)) {
        if (SameIgnoringCase(entry.path().filename().string(), name) &&
            entry.is_regular_file(error)) {
            return entry.path().string();
        }
    }
    return {};
}

namespace {

// Why a name of the data directory resolves to no regular file.
int WhyNotAFile(const std::string& directory, std::string_view name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        if (SameIgnoringCase(entry.path().filename().string(), name)) {
            // A directory that bears the name gives EISDIR; another non-regular entry, such as a
            // socket, gives EINVAL.
            return entry.is_directory(error) ? EISDIR : EINVAL;
        }
    }
    return ENOENT;
}

}  // namespace

// On failure `handle` keeps its old value. Running out of handles isn't recorded in
// lastFailedOpen_, and a later success doesn't clear an earlier record.
uint16_t FileTable::Open(std::string_view name, uint16_t& handle) {
    const std::string path = Resolve(name);
    if (path.empty()) {
        lastFailedOpen_ = FailedOpen{std::string(name), IsPlainName(name) ? WhyNotAFile(directory_, name) : ENOENT};
        return platform::DosError::FileNotFound;
    }
    // Tested after the lookup, so a missing file reports "not found" even when the table is full.
    if (open_.size() >= MaxOpenFiles) return platform::DosError::TooManyOpenFiles;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        lastFailedOpen_ = FailedOpen{std::string(name), errno};
        return platform::DosError::FileNotFound;
    }
    // Takes the lowest free number: with 5 and 7 open, the next file gets 6. The limit of 15 open
    // files keeps handles within 5 to 19.
    uint16_t number = 5;  // 0 to 4 are the standard devices
    while (open_.count(number)) ++number;
    open_[number] = file;
    handle = number;
    return platform::DosError::None;
}

uint16_t FileTable::Seek(uint16_t handle, uint32_t position) {
    auto it = open_.find(handle);
    if (it == open_.end()) return platform::DosError::InvalidHandle;
    return std::fseek(it->second, long(position), SEEK_SET) == 0 ? platform::DosError::None
                                                                 : platform::DosError::ReadFault;
}

uint16_t FileTable::Read(uint16_t handle, uint8_t* destination, uint32_t count,
                         uint32_t& bytesRead) {
    auto it = open_.find(handle);
    if (it == open_.end()) return platform::DosError::InvalidHandle;
    // Reaching the end of the file is no error: the call succeeds with a smaller `bytesRead`, down
    // to 0.
    bytesRead = uint32_t(std::fread(destination, 1, count, it->second));
    return std::ferror(it->second) ? platform::DosError::ReadFault : platform::DosError::None;
}

uint16_t FileTable::Close(uint16_t handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return platform::DosError::InvalidHandle;
    std::fclose(it->second);
    // Frees the number for reuse, so a stale copy of the handle may later refer to another file.
    open_.erase(it);
    return platform::DosError::None;
}

// Measures by seeking to the end, then restores the read position. An unknown handle gives 0, just
// like an empty file.
uint32_t FileTable::Size(uint16_t handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return 0;
    std::error_code error;
    const long here = std::ftell(it->second);
    std::fseek(it->second, 0, SEEK_END);
    const long size = std::ftell(it->second);
    std::fseek(it->second, here, SEEK_SET);
    return size < 0 ? 0 : uint32_t(size);
}

}  // namespace pc

namespace platform {

namespace {
pc::FileTable& Files() { return pc::Machine::Current().files(); }
}  // namespace

uint16_t OpenFile(std::string_view name, FileHandle& handle) { return Files().Open(name, handle); }

uint16_t SeekFile(FileHandle handle, uint32_t position) { return Files().Seek(handle, position); }

uint16_t ReadFile(FileHandle handle, void* destination, uint32_t count, uint32_t& bytesRead) {
    return Files().Read(handle, static_cast<uint8_t*>(destination), count, bytesRead);
}

uint16_t ReadFileFar(FileHandle handle, Segment segment, uint16_t offset, uint32_t count,
                     uint32_t& bytesRead) {
    // The data goes through a host buffer because far memory wraps at 64 KB and may belong to the
    // display adapter, so fread can't write there directly. After a read error, far memory and
    // `bytesRead` stay untouched.
    std::vector<uint8_t> staging(count);
    uint32_t got = 0;
    const uint16_t error = Files().Read(handle, staging.data(), count, got);
    if (error != DosError::None) return error;
    WriteBytes(segment, offset, staging.data(), got);
    bytesRead = got;
    return DosError::None;
}

uint16_t CloseFile(FileHandle handle) { return Files().Close(handle); }

uint32_t FileSize(FileHandle handle) { return Files().Size(handle); }

namespace {

void StopOnError(uint16_t dosError) {
    if (dosError == DosError::None) return;
    RunError(dosError == DosError::FileNotFound
                 ? RuntimeError::FileNotFound
                 : (dosError == DosError::InvalidHandle ? RuntimeError::FileNotOpen
                                                        : RuntimeError::DiskReadError));
}

}  // namespace

FileHandle OpenFileChecked(std::string_view name) {
    FileHandle handle = 0;
    StopOnError(OpenFile(name, handle));
    return handle;
}

void SeekFileChecked(FileHandle handle, uint32_t position) {
    StopOnError(SeekFile(handle, position));
}

void ReadFileChecked(FileHandle handle, void* destination, uint32_t count) {
    uint32_t got = 0;
    StopOnError(ReadFile(handle, destination, count, got));
    // A short read counts as a failure here: asking for 100 bytes with 60 left passes StopOnError,
    // but 60 != 100 raises the disk read error.
    if (got != count) RunError(RuntimeError::DiskReadError);
}

void ReadFileFarChecked(FileHandle handle, Segment segment, uint16_t offset, uint32_t count) {
    uint32_t got = 0;
    StopOnError(ReadFileFar(handle, segment, offset, count, got));
    if (got != count) RunError(RuntimeError::DiskReadError);
}

void CloseFileChecked(FileHandle handle) { StopOnError(CloseFile(handle)); }

}  // namespace platform
