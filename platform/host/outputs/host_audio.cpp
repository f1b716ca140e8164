/*
 * Installs the audio device for each run that is neither headless nor muted, and keeps one WAV
 * writer across the runs. The writer is fed through a span that is hooked to one machine's card at
 * a time, so a run's card must be let go before the next is joined.
 */
#include "platform/host/outputs/host_audio.h"

#include <iostream>

#ifdef __EMSCRIPTEN__
#include "platform/host/front/web/web_audio_output.h"
#else
#include "platform/host/front/sdl/sdl_audio_output.h"
#endif
#include "platform/host/outputs/card_span.h"
#include "platform/host/outputs/wav_writer.h"
#include "platform/pc/machine.h"

namespace host {

// Defaulted here, where the two classes the header only declares are complete, as unique_ptr needs
// to delete them.
HostAudio::HostAudio() = default;
HostAudio::~HostAudio() = default;

std::string HostAudio::Start(pc::Machine& machine, const Options& options) {
#ifdef __EMSCRIPTEN__
    if (!options.headless && !options.mute) InstallWebAudioOutput(machine);
#else
    if (!options.headless && !options.mute) InstallSdlAudioOutput(machine);
#endif
    // A later run gets its device above but returns here, so the open file is not created again.
    if (options.audioOut.empty() || capture_) return {};
    std::string error;
    capture_ = WavWriter::Create(options.audioOut, error);
    if (!capture_) return error;
    span_ = std::make_unique<CardSpan>(*capture_);
    if (!options.from) StartCapture(machine);
    return {};
}

void HostAudio::StartCapture(pc::Machine& machine) {
    if (span_) sound::AddCardListener(machine, *span_);
}

void HostAudio::EndRunAt(uint64_t jumpTime) {
    if (span_) span_->EndAt(jumpTime);
}

void HostAudio::LeaveRun(pc::Machine& machine) {
    if (span_) sound::RemoveCardListener(machine, *span_);
}

void HostAudio::ContinueCapture(pc::Machine& machine, uint64_t landing) {
    if (!span_) return;
    span_->StartRun(landing, 0);
    sound::AddCardListener(machine, *span_);
}

void HostAudio::Discard(pc::Machine& machine) {
    if (!capture_) return;
    // Unhooked first, because the span holds a reference to the writer destroyed below.
    sound::RemoveCardListener(machine, *span_);
    capture_->Discard();
    capture_.reset();
}

bool HostAudio::Failed() const { return capture_ && capture_->failed(); }

std::string HostAudio::Finish(pc::Machine& machine) {
    if (!capture_) return {};
    sound::RemoveCardListener(machine, *span_);
    // Asked now, since the writer is gone by the time the answer is used.
    const bool played = capture_->HasFormat();
    std::string result = capture_->Finish();
    capture_.reset();
    if (!played) {
        std::cerr << "tarnvale: " << result << "\n";
        return {};
    }
    return result;
}

}  // namespace host
