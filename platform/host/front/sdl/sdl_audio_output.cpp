#include "platform/host/front/sdl/sdl_audio_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <SDL.h>

#include "platform/host/front/fade_out_tail.h"
#include "platform/host/front/sdl/audio_device_check.h"
#include "platform/host/session/seek_times.h"
#include "platform/pc/machine.h"

namespace host {

namespace {

// What is asked of the device; SDL may give something else, which the
// conversion stream then serves.
constexpr int PreferredRate = 44100;
constexpr Uint16 PreferredSamples = 1024;
// How long a close, or a run in another format, waits for the device to
// play out what it holds.
constexpr int MostDrainMilliseconds = 200;

SDL_AudioFormat CardSampleFormat(const sound::OutputFormat& format) {
    return format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}

bool SameFormat(const sound::OutputFormat& a, const sound::OutputFormat& b) {
    return a.rateHz == b.rateHz && a.channels == b.channels && a.bitsPerSample == b.bitsPerSample;
}

}  // namespace

struct SdlAudioDevice::State {
    bool subsystemStarted = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    // Touched by the callback; changed only with the device locked. The
    // stream outlives a run: the next run of the same card format plays
    // through it, after what it still holds.
    SDL_AudioStream* stream = nullptr;
    sound::OutputFormat streamFormat{};  // the card's format the stream converts from
    sound::BlockSource* source = nullptr;
    std::vector<uint8_t> block;
    std::optional<FadeOutTail> tail;
    // The machine's pause (F9): the sound fades out, and in again on resume.
    std::function<bool()> paused;
    bool wasPaused = false;
    // Set by the callback once the stream has played out after the source left.
    std::atomic<bool> drained{true};

    static void Callback(void* user, Uint8* out, int length) {
        static_cast<State*>(user)->Fill(out, length);
    }

    void Fill(Uint8* out, int length) {
        int got = 0;
        if (stream) {
            const bool pausedNow = source && paused && paused();
            if (source && pausedNow != wasPaused) {
                // The card holds still while paused: what was held back fades
                // out, and the sound after the pause fades in.
                if (pausedNow) {
                    const std::vector<uint8_t> faded = tail->FadeOut();
                    SDL_AudioStreamPut(stream, faded.data(), int(faded.size()));
                } else {
                    tail->FadeInNext();
                }
                wasPaused = pausedNow;
            }
            while (source && !pausedNow && SDL_AudioStreamAvailable(stream) < length) {
                source->FillBlock(block.data(), block.size());
                seek_times::SoundTaken();
                const std::vector<uint8_t>& ready = tail->Pass(block.data(), block.size());
                if (SDL_AudioStreamPut(stream, ready.data(), int(ready.size())) != 0) break;
            }
            got = std::max(SDL_AudioStreamGet(stream, out, length), 0);
            if (!source && SDL_AudioStreamAvailable(stream) == 0) drained.store(true);
        }
        if (got < length) std::memset(out + got, have.silence, size_t(length - got));
    }

    // With the device locked: the source leaves, and the samples held back
    // follow what the stream holds, fading to silence.
    void LeaveWithFade() {
        const bool fading = stream && source;
        source = nullptr;
        paused = nullptr;
        if (!fading) return;
        const std::vector<uint8_t> faded = tail->FadeOut();
        drained.store(false);
        if (SDL_AudioStreamPut(stream, faded.data(), int(faded.size())) != 0 || SDL_AudioStreamFlush(stream) != 0)
            drained.store(true);
    }

    // Until the callback has played the stream out, for at most a few device buffers.
    void WaitUntilDrained() const {
        for (int waited = 0; !drained.load() && waited < MostDrainMilliseconds; ++waited) SDL_Delay(1);
    }

    // With the device locked.
    void FreeStream() {
        if (stream) SDL_FreeAudioStream(stream);
        stream = nullptr;
    }
};

SdlAudioDevice::SdlAudioDevice() : state_(std::make_unique<State>()) {}

SdlAudioDevice::~SdlAudioDevice() { Close(); }

bool SdlAudioDevice::Open() {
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
    state_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &state_->have,
                                         SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (state_->device == 0) {
        SayNoAudioDevice(SDL_GetError());
        Close();
        return false;
    }
    return true;
}

bool SdlAudioDevice::Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source,
                           std::function<bool()> paused) {
    if (state_->device == 0 || blockBytes == 0) return false;
    Stop();
    SDL_AudioStream* fresh = nullptr;
    if (!state_->stream || !SameFormat(state_->streamFormat, format)) {
        fresh = SDL_NewAudioStream(CardSampleFormat(format), Uint8(format.channels), int(format.rateHz),
                                   state_->have.format, state_->have.channels, state_->have.freq);
        if (!fresh) return false;
        state_->WaitUntilDrained();  // the run before, in another format, plays out first
    }
    SDL_LockAudioDevice(state_->device);
    if (fresh) {
        state_->FreeStream();
        state_->stream = fresh;
        state_->streamFormat = format;
    }
    state_->source = &source;
    state_->paused = std::move(paused);
    state_->block.assign(blockBytes, 0);
    state_->tail.emplace(format, size_t(format.rateHz) * FadeOutMilliseconds / 1000);
    // A run's sound begins from silence (the show's start, a seek's landing).
    state_->tail->FadeInNext();
    state_->wasPaused = false;
    SDL_UnlockAudioDevice(state_->device);
    SDL_PauseAudioDevice(state_->device, 0);
    return true;
}

void SdlAudioDevice::Stop() {
    if (state_->device == 0) return;
    SDL_LockAudioDevice(state_->device);
    state_->LeaveWithFade();
    SDL_UnlockAudioDevice(state_->device);
}

void SdlAudioDevice::Close() {
    if (state_->device != 0) {
        Stop();
        state_->WaitUntilDrained();
        SDL_PauseAudioDevice(state_->device, 1);
        SDL_LockAudioDevice(state_->device);
        state_->FreeStream();
        SDL_UnlockAudioDevice(state_->device);
        SDL_CloseAudioDevice(state_->device);
    }
    state_->device = 0;
    state_->have = SDL_AudioSpec{};
    if (state_->subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state_->subsystemStarted = false;
}

DeviceFormat SdlAudioDevice::deviceFormat() const {
    return {state_->have.format, state_->have.channels, uint32_t(state_->have.freq)};
}

SdlAudioOutput::SdlAudioOutput(std::shared_ptr<SdlAudioDevice> device, std::function<bool()> paused)
    : device_(std::move(device)), paused_(std::move(paused)) {}

SdlAudioOutput::~SdlAudioOutput() { device_->Stop(); }

void InstallSdlAudioOutput(pc::Machine& machine, std::shared_ptr<SdlAudioDevice> device) {
    sound::InstallAudioOutput(machine, std::make_unique<SdlAudioOutput>(std::move(device), [&machine] {
                                  return machine.runControl().Paused();
                              }));
}

}  // namespace host
