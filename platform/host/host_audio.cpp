/*
 * Connects the machine's sound to the host's audio device and to an optional WAV capture, which
 * listens to the card from Start, or from StartCapture when `from` is given. Finish and Discard
 * detach the capture before ending it and then drop it, so a second call of either does nothing.
 */
#include "platform/host/host_audio.h"

#include <iostream>

#ifdef __EMSCRIPTEN__
#include "platform/host/web/web_audio_output.h"
#else
#include "platform/host/sdl_audio_output.h"
#endif
#include "platform/host/wav_writer.h"
#include "platform/pc/machine.h"

namespace host {

HostAudio::HostAudio() = default;
HostAudio::~HostAudio() = default;

std::string HostAudio::Start(pc::Machine& machine, const Options& options) {
#ifdef __EMSCRIPTEN__
    if (!options.headless && !options.mute) InstallWebAudioOutput(machine);
#else
    if (!options.headless && !options.mute) InstallSdlAudioOutput(machine);
#endif
    if (options.audioOut.empty()) return {};
    std::string error;
    capture_ = WavWriter::Create(options.audioOut, error);
    if (!capture_) return error;
    if (!options.from) StartCapture(machine);
    return {};
}

void HostAudio::StartCapture(pc::Machine& machine) {
    if (capture_) sound::AddCardListener(machine, *capture_);
}

void HostAudio::Discard(pc::Machine& machine) {
    if (!capture_) return;
    sound::RemoveCardListener(machine, *capture_);
    capture_->Discard();
    capture_.reset();
}

bool HostAudio::Failed() const { return capture_ && capture_->failed(); }

std::string HostAudio::Finish(pc::Machine& machine) {
    if (!capture_) return {};
    sound::RemoveCardListener(machine, *capture_);
    // Asked while the capture still exists. Without a format, the result is printed as a note and
    // the caller gets no error.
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
