// A copy of what the card plays (--audio-out, the recorder), in the card's own
// format, handed to a sink of the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sound/card_output.h"

namespace pc {
class Machine;
}

namespace sound {

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Called when the mixer starts; false when the sink cannot take this
    // format, whose samples are then not passed on.
    virtual bool Begin(const OutputFormat& format) = 0;
    // The card's samples, whole frames, as the mixer renders them.
    virtual void Append(const uint8_t* bytes, size_t count) = 0;
};

// From now on every sample the machine's card plays also goes to `sink`,
// which must outlive the capture.
void StartCapture(pc::Machine& machine, CaptureSink& sink);

// Stops the card's output and lets go of the sink.
void FinishCapture(pc::Machine& machine);

}  // namespace sound
