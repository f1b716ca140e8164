// The card's sound on the host's audio device, through SDL2.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sound/audio_output.h"

namespace pc {
class Machine;
}

namespace host {

// What the host's device plays: SDL's format code, channels, rate.
struct DeviceFormat {
    uint16_t sdlFormat = 0;
    uint8_t channels = 0;
    uint32_t rateHz = 0;
};

// The host's default audio device, open from the first run that plays until
// its last holder lets it go: the runs of one session (a seek's new run)
// share it, so a seek neither waits for the device to close (SDL joins its
// thread, tens of milliseconds) nor for the old run's fade out, which plays
// on while the next run skips to its landing.
class SdlAudioDevice {
public:
    SdlAudioDevice();
    ~SdlAudioDevice();  // plays what it holds out (at most a few buffers), then closes
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    // False when there is no device to open (said on the standard error).
    bool Open();
    // Pulls blocks of `blockBytes` in `format` from `source`, converted to the
    // device's format, after whatever the device still plays of the run
    // before. While `paused` says so the device plays silence, reached by a
    // fade out and left by a fade in; the card's samples are not changed.
    bool Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source,
               std::function<bool()> paused);
    // The source leaves: what it gave plays on, its last milliseconds fading
    // to silence. Returns once no FillBlock runs any more.
    void Stop();

    // The format the device opened with (zeros while closed).
    DeviceFormat deviceFormat() const;

private:
    void Close();

    struct State;
    std::unique_ptr<State> state_;
};

// One machine's door to a device.
class SdlAudioOutput final : public sound::AudioOutput {
public:
    SdlAudioOutput(std::shared_ptr<SdlAudioDevice> device, std::function<bool()> paused);
    ~SdlAudioOutput() override;

    bool Open() override { return device_->Open(); }
    bool Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source) override {
        return device_->Start(format, blockBytes, source, paused_);
    }
    void Stop() override { device_->Stop(); }
    void Close() override { device_->Stop(); }

private:
    std::shared_ptr<SdlAudioDevice> device_;
    std::function<bool()> paused_;
};

// Plays the machine's sound on `device`, following the machine's pause.
void InstallSdlAudioOutput(pc::Machine& machine, std::shared_ptr<SdlAudioDevice> device);

}  // namespace host
