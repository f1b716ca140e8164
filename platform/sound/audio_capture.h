// What the card plays, for the host's copies of it: --audio-out (a WAV file
// in the card's own format) and the recorder's sound track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sound/card_output.h"

namespace pc {
class Machine;
}

namespace sound {

// Starts writing what the machine's card plays to a temporary file beside
// `path`. Returns an error line, or an empty string.
std::string StartCapture(pc::Machine& machine, const std::string& path);

// Stops the card's output, completes the file and gives it the name asked
// for. Returns an error line, a note when nothing was played (no file is
// written then), or an empty string.
std::string FinishCapture(pc::Machine& machine);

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
};
SongTiming SongTimingNow(pc::Machine& machine);

}  // namespace sound
