#include "platform/host/host_audio.h"

#include <iostream>

#ifdef __EMSCRIPTEN__
#include "platform/host/web/web_audio_output.h"
#else
#include "platform/host/sdl_audio_output.h"
#endif
#include "platform/pc/machine.h"
#include "platform/sound/audio_capture.h"

namespace host {

std::string StartHostAudio(pc::Machine& machine, const Options& options) {
#ifdef __EMSCRIPTEN__
    if (!options.headless && !options.mute) InstallWebAudioOutput(machine);
#else
    if (!options.headless && !options.mute) InstallSdlAudioOutput(machine);
#endif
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
