// The host's sound device, as the engine sees it. The device's own thread
// pulls the card's samples block by block: it stands for the card's interrupt
// at the end of each half of the DMA buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sound/card_output.h"

namespace pc {
class Machine;
}

namespace sound {

class BlockSource {
public:
    // Fills `bytes` (a whole number of frames) with the card's next samples.
    // Called on the output's thread.
    virtual void FillBlock(uint8_t* block, size_t bytes) = 0;

protected:
    ~BlockSource() = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the host's device; false when there is none to open.
    virtual bool Open() = 0;
    // Starts pulling blocks of `blockBytes` in `format` from `source`,
    // converting them to the device's format. False when it cannot.
    virtual bool Start(const OutputFormat& format, size_t blockBytes, BlockSource& source) = 0;
    // Stops pulling; returns once no FillBlock runs any more.
    virtual void Stop() = 0;
    virtual void Close() = 0;
};

// From the next driver load on, the machine's card plays through `output`
// and the music position follows what it has played. Without an output the
// engine renders in step with the virtual clock.
void InstallAudioOutput(pc::Machine& machine, std::unique_ptr<AudioOutput> output);

// While held, the card renders in step with the virtual clock and the device
// stays quiet (the machine runs ahead at full speed); on release, from the
// demo thread, the device plays on from the frame the card has reached.
void HoldAudioOutput(pc::Machine& machine, bool held);

}  // namespace sound
