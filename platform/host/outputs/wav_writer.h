// --audio-out: what the card plays, as a PCM WAV file in the card's own format.
// Into a file, the header carries the real sizes, written when the file is
// complete; into a stream (a pipe, a device, standard output) the header goes
// first with the unknown-length sizes (FFFFFFFFh) that streaming tools write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/outputs/output_file.h"
#include "platform/sound/audio_capture.h"

namespace host {

class WavWriter final : public sound::CardListener {
public:
    // Null, with `error` set, when the output cannot be opened.
    static std::unique_ptr<WavWriter> Create(const std::string& path, std::string& error);

    // The file takes the format of its first session; a later session in
    // another format is not written.
    void OnCardStart(const sound::OutputFormat& format, uint64_t startTime) override;
    void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) override;
    bool failed() const { return output_->failed(); }
    bool HasFormat() const { return format_.has_value(); }

    // Completes the header and gives the file its name. An error line, a note
    // when nothing was played (no file is written then), or empty.
    std::string Finish();
    // Leaves no file under the name (a stream is left as it is).
    void Discard() { output_->Discard(); }

private:
    explicit WavWriter(std::unique_ptr<OutputFile> output) : output_(std::move(output)) {}

    std::unique_ptr<OutputFile> output_;
    void Append(const uint8_t* bytes, size_t count);

    std::optional<sound::OutputFormat> format_;
    bool writing_ = false;  // the session under way has the file's format
    uint32_t dataBytes_ = 0;
};

}  // namespace host
