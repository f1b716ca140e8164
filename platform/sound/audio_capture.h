// What the card plays, for the host's copies of it (--audio-out, the
// recorder's sound track): one stream of the card's samples, each piece with
// its frame number, heard by every listener alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound/card_output.h"

namespace pc {
class Machine;
}

namespace sound {

// Hears every sample the card plays, session by session (from one start of
// the mixer to its stop).
class CardListener {
public:
    // A session begins (or is under way when the listener joins): its format,
    // and the virtual time of the first frame this listener hears; each
    // following frame lasts 1 / rate.
    virtual void OnCardStart(const OutputFormat& format, uint64_t startTime) = 0;
    // The session's next frames, from frame number `frame` (counted from the
    // session's start), `count` bytes in its format, on the thread that mixes
    // them (the card's render thread, or the audio device's in a window).
    virtual void OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) = 0;

protected:
    ~CardListener() = default;
};

// From now on `listener` hears the machine's card; it must stay until removed.
void AddCardListener(pc::Machine& machine, CardListener& listener);
// The listener hears every frame due so far, then no more; returns once no
// call to it runs.
void RemoveCardListener(pc::Machine& machine, CardListener& listener);

// The song as the host reports progress on it. Reads no samples.
struct SongTiming {
    bool started = false;
    uint64_t startTime = 0;  // virtual time of the song's start
    double durationSeconds = 0;
    std::vector<double> orderStartSeconds;  // as ModuleInfo has them
};
SongTiming SongTimingNow(pc::Machine& machine);

}  // namespace sound
