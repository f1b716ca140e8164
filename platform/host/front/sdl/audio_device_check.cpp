/*
 * Probes the default device with a trial open that plays nothing, and reports a failure at most
 * once per process. The probe leaves the audio subsystem as it found it, since each successful
 * init is paired with a quit.
 */
#include "platform/host/front/sdl/audio_device_check.h"

#include <alsa/asoundlib.h>

#include <SDL.h>

#include <atomic>
#include <iostream>

namespace host {

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietSoundLibraries() { snd_lib_error_set_handler(&IgnoreAlsaError); }

std::string AudioDeviceProblem() {
    QuietSoundLibraries();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    // Any format the device offers will do, since only its presence is asked.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    // Copied before the clean-up calls below, which may change SDL's error text.
    const std::string problem = device == 0 ? SDL_GetError() : "";
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return problem;
}

void SayNoAudioDevice(const std::string& reason) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::cerr << "tarnvale: no audio device (" << reason
              << "): after the questions the demo will say \"Sound device does not respond\"; "
                 "--mute watches the show without sound\n";
}

}  // namespace host
