// DOS file handles on the host's files, read-only, looked up in the data
// directory without regard to case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

class FileTable {
public:
    explicit FileTable(std::string directory) : directory_(std::move(directory)) {}
    ~FileTable();

    // DOS error codes: 0 success, 2 not found, 4 too many open files, 6 bad handle.
    uint16_t Open(std::string_view name, uint16_t& handle);
    uint16_t Seek(uint16_t handle, uint32_t position);
    uint16_t Read(uint16_t handle, uint8_t* destination, uint32_t count, uint32_t& bytesRead);
    uint16_t Close(uint16_t handle);
    uint32_t Size(uint16_t handle);
    size_t OpenCount() const { return open_.size(); }

    // The host path a DOS name resolves to in the data directory, or empty.
    std::string Resolve(std::string_view name) const;

    // The last name Open could not open, and why (an errno value), so that the
    // host can name the file after the program's own message.
    struct FailedOpen {
        std::string name;
        int error = 0;
    };
    const std::optional<FailedOpen>& lastFailedOpen() const { return lastFailedOpen_; }
    const std::string& directory() const { return directory_; }

private:
    static constexpr size_t MaxOpenFiles = 15;
    std::string directory_;
    std::map<uint16_t, std::FILE*> open_;
    std::optional<FailedOpen> lastFailedOpen_;
};

}  // namespace pc
