#include "platform/host/outputs/wav_writer.h"

#include <array>
#include <cstring>

namespace host {

namespace {

constexpr uint32_t HeaderBytes = 44;
// The RIFF sizes are 32-bit; samples beyond this are dropped.
constexpr uint32_t MaxDataBytes = UINT32_MAX - HeaderBytes;
// The sizes of a stream whose length is not known when its header is written.
constexpr uint32_t UnknownLength = 0xFFFFFFFF;

void PutLittleEndian(std::array<uint8_t, HeaderBytes>& header, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) header[at + i] = uint8_t(value >> (8 * i));
}

std::array<uint8_t, HeaderBytes> WavHeader(const sound::OutputFormat& format, uint32_t riffBytes, uint32_t dataBytes) {
    std::array<uint8_t, HeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    PutLittleEndian(header, 4, riffBytes, 4);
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
    std::unique_ptr<OutputFile> output = OutputFile::Open(path, error);
    if (!output) return nullptr;
    return std::unique_ptr<WavWriter>(new WavWriter(std::move(output)));
}

void WavWriter::OnCardStart(const sound::OutputFormat& format, uint64_t) {
    writing_ = !format_ || *format_ == format;
    if (format_) return;
    format_ = format;
    // A file's header is completed at the end; a stream's cannot be.
    const std::array<uint8_t, HeaderBytes> header =
        output_->IsStream() ? WavHeader(format, UnknownLength, UnknownLength) : WavHeader(format, 0, 0);
    output_->Write(header.data(), header.size());
}

void WavWriter::OnCardSamples(uint64_t, const uint8_t* bytes, size_t count) {
    if (writing_) Append(bytes, count);
}

void WavWriter::Append(const uint8_t* bytes, size_t count) {
    const size_t room = output_->IsStream() ? count : MaxDataBytes - dataBytes_;
    // Whole frames only, so that a full file still ends on a frame.
    size_t kept = std::min(count, room);
    if (format_) kept -= kept % format_->BytesPerFrame();
    if (kept == 0) return;
    output_->Write(bytes, kept);
    dataBytes_ = uint32_t(std::min<uint64_t>(uint64_t(dataBytes_) + kept, MaxDataBytes));
}

std::string WavWriter::Finish() {
    if (!format_) {
        output_->Discard();
        return "no sound was played; '" + output_->path() + "' not written";
    }
    if (!output_->IsStream()) {
        const std::array<uint8_t, HeaderBytes> header = WavHeader(*format_, HeaderBytes - 8 + dataBytes_, dataBytes_);
        output_->WriteAt(0, header.data(), header.size());
    }
    return output_->Commit();
}

}  // namespace host
