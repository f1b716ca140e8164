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

class SdlAudioOutput final : public sound::AudioOutput {
public:
    SdlAudioOutput();
    ~SdlAudioOutput() override;

    bool Open() override;
    bool Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source) override;
    void Stop() override;
    void Close() override;

    // The format the device opened with (zeros while closed).
    DeviceFormat deviceFormat() const;
    // While `paused` says so the device plays silence, reached by a fade out
    // and left by a fade in; the card's samples are not changed.
    void FollowPause(std::function<bool()> paused);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Plays the machine's sound on the host's default audio device.
void InstallSdlAudioOutput(pc::Machine& machine);

}  // namespace host
