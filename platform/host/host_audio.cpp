#include "platform/host/host_audio.h"

#include <iostream>

#include "platform/host/sdl_audio_output.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"

namespace host {

std::string StartHostAudio(pc::Machine& machine, const Options& options) {
    if (!options.headless && !options.mute) InstallSdlAudioOutput(machine);
    if (options.audioOut.empty()) return {};
    return sound::StartCapture(machine, options.audioOut);
}

void FinishHostAudio(pc::Machine& machine, const Options& options) {
    if (options.audioOut.empty()) return;
    if (const std::string note = sound::FinishCapture(machine); !note.empty()) {
        std::cerr << "tarnvale: " << note << "\n";
    }
}

}  // namespace host
