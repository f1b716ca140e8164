// A PCM WAV file written to a temporary name beside its final name, and renamed
// only once complete, so that no half-written file ever carries that name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/sound/card_output.h"

namespace sound {

class WavWriter {
public:
    // Null, with `error` set, when the temporary file cannot be created.
    static std::unique_ptr<WavWriter> Create(const std::string& path, std::string& error);
    // Removes the temporary file when the writer was not finished.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The file takes the format of its first session; false for a later
    // session in another format, whose samples are then not written.
    bool Begin(const OutputFormat& format);
    void Append(const uint8_t* bytes, size_t count);
    bool HasFormat() const { return format_.has_value(); }

    // Writes the header, closes and renames. Returns an error line or empty.
    std::string Finish();
    // Closes and deletes the temporary file.
    void Discard();

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    WavWriter(std::string path, std::string temporaryPath, std::FILE* file);

    std::string path_;
    std::string temporaryPath_;
    std::FILE* file_;
    std::optional<OutputFormat> format_;
    uint32_t dataBytes_ = 0;
};

}  // namespace sound
