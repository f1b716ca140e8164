// What the card plays, for the host's copies of it: --audio-out (a WAV file
// in the card's own format, through a sink of the host's) and the recorder's
// sound track (through a listener).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Hears every sample the card plays, session by session (from one start of
// the mixer to its stop).
class CardListener {
public:
    // A session begins: its format, and the virtual time of its first sample;
    // sample n of the session belongs to startTime + n / rate.
    virtual void OnCardStart(const OutputFormat& format, uint64_t startTime) = 0;
    // The session's next samples, in its format, on the thread that renders
    // them (the machine's, or the audio device's in a window).
    virtual void OnCardSamples(const uint8_t* bytes, size_t count) = 0;

protected:
    ~CardListener() = default;
};

// Null stops listening; returns once no call to the old listener runs.
void ListenToCard(pc::Machine& machine, CardListener* listener);

// The song as the host reports progress on it. Reads no samples.
struct SongTiming {
    bool started = false;
    uint64_t startTime = 0;  // virtual time of the song's start
    double durationSeconds = 0;
    std::vector<double> orderStartSeconds;  // as ModuleInfo has them
};
SongTiming SongTimingNow(pc::Machine& machine);

}  // namespace sound
