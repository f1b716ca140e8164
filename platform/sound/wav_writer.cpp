/*
 * Streams samples into a temporary file and completes it in Finish. Create reserves room for the
 * header with zeros, Begin fixes the format, and Append adds sample bytes and counts them. Finish
 * then writes the real header over the reserved bytes, because the data size is known only at that
 * point. A null file_ marks the writer as finished or discarded, after which Append and Discard do
 * nothing.
 */
#include "platform/sound/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sound {

namespace {

constexpr uint32_t HeaderBytes = 44;
// The RIFF sizes are 32-bit; samples beyond this are dropped.
constexpr uint32_t MaxDataBytes = UINT32_MAX - HeaderBytes;

// Lowest byte first: 44100 (AC44h) in 4 bytes becomes 44h, ACh, 0, 0.
void PutLittleEndian(std::array<uint8_t, HeaderBytes>& header, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) header[at + i] = uint8_t(value >> (8 * i));
}

std::array<uint8_t, HeaderBytes> WavHeader(const OutputFormat& format, uint32_t dataBytes) {
    std::array<uint8_t, HeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 data bytes give 1036. MaxDataBytes
    // keeps this sum within 32 bits.
    PutLittleEndian(header, 4, HeaderBytes - 8 + dataBytes, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLittleEndian(header, 16, 16, 4);  // the fmt chunk's size
    PutLittleEndian(header, 20, 1, 2);   // PCM
    PutLittleEndian(header, 22, format.channels, 2);
    PutLittleEndian(header, 24, format.rateHz, 4);
    PutLittleEndian(header, 28, format.rateHz * format.BytesPerFrame(), 4);
    PutLittleEndian(header, 32, format.BytesPerFrame(), 2);
    PutLittleEndian(header, 34, format.bitsPerSample, 2);
    std::memcpy(&header[36], "data", 4);
    PutLittleEndian(header, 40, dataBytes, 4);
    return header;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, std::string& error) {
    // mkstemp replaces the X's in place, so it needs a writable, zero-terminated copy of the path.
    std::vector<char> pattern(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    pattern.insert(pattern.end(), suffix.begin(), suffix.end());
    pattern.push_back('\0');
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        // Without a stream nothing else owns the descriptor, so it is closed by hand.
        close(descriptor);
        std::remove(pattern.data());
        return nullptr;
    }
    // mkstemp makes the file private; give it the usual permissions.
    fchmod(descriptor, 0644);
    const std::array<uint8_t, HeaderBytes> placeholder{};
    std::fwrite(placeholder.data(), 1, placeholder.size(), file);
    return std::unique_ptr<WavWriter>(new WavWriter(path, pattern.data(), file));
}

WavWriter::WavWriter(std::string path, std::string temporaryPath, std::FILE* file)
    : path_(std::move(path)), temporaryPath_(std::move(temporaryPath)), file_(file) {}

WavWriter::~WavWriter() { Discard(); }

// One header describes the whole file, so the first format stays in force.
bool WavWriter::Begin(const OutputFormat& format) {
    if (!format_) format_ = format;
    return *format_ == format;
}

void WavWriter::Append(const uint8_t* bytes, size_t count) {
    if (!file_) return;
    const size_t room = MaxDataBytes - dataBytes_;
    // Whole frames only, so that a full file still ends on a frame.
    size_t kept = std::min(count, room);
    // With 4-byte frames and 10 bytes of room, 8 bytes are kept.
    if (format_) kept -= kept % format_->BytesPerFrame();
    if (kept == 0) return;
    std::fwrite(bytes, 1, kept, file_);
    dataBytes_ += uint32_t(kept);
}

std::string WavWriter::Finish() {
    if (!file_) return "'" + path_ + "' was already written";
    if (!format_) {
        Discard();
        return "no sound was played; '" + path_ + "' not written";
    }
    const std::array<uint8_t, HeaderBytes> header = WavHeader(*format_, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    // The stream's error flag stays set once raised, so this also catches failed writes from
    // Create and Append.
    const bool writeFailed = std::ferror(file_) != 0;
    // Closing flushes what is still buffered, so it can fail even after every write seemed to
    // succeed.
    const bool closeFailed = std::fclose(file_) != 0;
    // The stream is gone even if closing failed; null keeps the destructor from closing it again.
    file_ = nullptr;
    if (writeFailed || closeFailed) {
        std::remove(temporaryPath_.c_str());
        return "cannot write '" + path_ + "'";
    }
    std::error_code renameError;
    // Both names share a directory, so the rename stays within one file system and replaces an
    // existing file in one step.
    std::filesystem::rename(temporaryPath_, path_, renameError);
    if (renameError) {
        std::remove(temporaryPath_.c_str());
        return "cannot write '" + path_ + "': " + renameError.message();
    }
    return {};
}

void WavWriter::Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporaryPath_.c_str());
}

}  // namespace sound
