#include "platform/host/sdl_audio_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "platform/host/audio_device_check.h"

namespace host {

namespace {

// What is asked of the device; SDL may give something else, which the
// conversion stream then serves.
constexpr int PreferredRate = 44100;
constexpr Uint16 PreferredSamples = 1024;

// Any depth other than 8 bits is taken as signed 16-bit, little-endian.
SDL_AudioFormat CardSampleFormat(const sound::OutputFormat& format) {
    return format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}

}  // namespace

struct SdlAudioOutput::State {
    bool subsystemStarted = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    // Touched by the callback; changed only with the device locked.
    SDL_AudioStream* stream = nullptr;
    sound::BlockSource* source = nullptr;
    std::vector<uint8_t> block;

    static void Callback(void* user, Uint8* out, int length) {
        static_cast<State*>(user)->Fill(out, length);
    }

    void Fill(Uint8* out, int length) {
        if (!source || !stream) {
            std::memset(out, have.silence, size_t(length));
            return;
        }
        while (SDL_AudioStreamAvailable(stream) < length) {
            source->FillBlock(block.data(), block.size());
            if (SDL_AudioStreamPut(stream, block.data(), int(block.size())) != 0) break;
        }
        const int got = std::max(SDL_AudioStreamGet(stream, out, length), 0);
        if (got < length) std::memset(out + got, have.silence, size_t(length - got));
    }
};

SdlAudioOutput::SdlAudioOutput() : state_(std::make_unique<State>()) {}

SdlAudioOutput::~SdlAudioOutput() { Close(); }

bool SdlAudioOutput::Open() {
    if (state_->device != 0) return true;
    QuietSoundLibraries();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SayNoAudioDevice(SDL_GetError());
        return false;
    }
    state_->subsystemStarted = true;
    SDL_AudioSpec want{};
    want.freq = PreferredRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = PreferredSamples;
    want.callback = &State::Callback;
    want.userdata = state_.get();
    // The device opens paused, so no callback runs until Start. Allowing any change makes SDL
    // report the real format in `have` instead of converting to the wanted one itself.
    state_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &state_->have,
                                         SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (state_->device == 0) {
        SayNoAudioDevice(SDL_GetError());
        // After the message, since closing could replace SDL's error text.
        Close();
        return false;
    }
    return true;
}

bool SdlAudioOutput::Start(const sound::OutputFormat& format, size_t blockBytes,
                           sound::BlockSource& source) {
    if (state_->device == 0 || blockBytes == 0) return false;
    Stop();
    SDL_AudioStream* stream =
        SDL_NewAudioStream(CardSampleFormat(format), Uint8(format.channels), int(format.rateHz),
                           state_->have.format, state_->have.channels, state_->have.freq);
    if (!stream) return false;
    SDL_LockAudioDevice(state_->device);
    state_->stream = stream;
    state_->source = &source;
    state_->block.assign(blockBytes, 0);
    SDL_UnlockAudioDevice(state_->device);
    SDL_PauseAudioDevice(state_->device, 0);
    return true;
}

void SdlAudioOutput::Stop() {
    if (state_->device == 0) return;
    SDL_PauseAudioDevice(state_->device, 1);
    SDL_LockAudioDevice(state_->device);
    SDL_AudioStream* stream = state_->stream;
    state_->stream = nullptr;
    state_->source = nullptr;
    SDL_UnlockAudioDevice(state_->device);
    if (stream) SDL_FreeAudioStream(stream);
}

void SdlAudioOutput::Close() {
    // Stop locks the device, so it must come before the device is closed.
    Stop();
    if (state_->device != 0) SDL_CloseAudioDevice(state_->device);
    state_->device = 0;
    state_->have = SDL_AudioSpec{};
    // SDL counts the starts of a subsystem, so only a start made here is undone.
    if (state_->subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state_->subsystemStarted = false;
}

DeviceFormat SdlAudioOutput::deviceFormat() const {
    return {state_->have.format, state_->have.channels, uint32_t(state_->have.freq)};
}

void InstallSdlAudioOutput(pc::Machine& machine) {
    sound::InstallAudioOutput(machine, std::make_unique<SdlAudioOutput>());
}

}  // namespace host
