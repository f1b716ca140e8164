// The device's end of the card's sound: the last few milliseconds are held
// back on their way to the device, so that when the card stops they are
// played fading to silence, not cut off mid-wave with a click; and sound that
// begins again (a new run after a seek, the end of a pause) rises from
// silence over as long. Only what the device plays changes; the card's
// samples (--audio-out, --record) do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound/card_output.h"

namespace host {

class FadeOutTail {
public:
    // The fade lasts `fadeFrames` frames of the card's `format`.
    FadeOutTail(const sound::OutputFormat& format, size_t fadeFrames);

    // Takes the card's next bytes (whole frames); returns those that go on to
    // the device now: all but the last fadeFrames frames so far.
    const std::vector<uint8_t>& Pass(const uint8_t* bytes, size_t count);
    // The frames held back, fading to silence; nothing is held afterwards.
    std::vector<uint8_t> FadeOut();
    // The next fadeFrames frames passed rise from silence to full level.
    void FadeInNext() { fadeInDone_ = 0; }

private:
    // Scales every sample of the frame at `at` by gain / 65536.
    void Scale(uint8_t* at, int32_t gain) const;

    sound::OutputFormat format_;
    size_t fadeFrames_;
    size_t fadeInDone_;  // frames of the fade in passed; fadeFrames_ when none is under way
    size_t fadeBytes_;
    std::vector<uint8_t> held_;
    std::vector<uint8_t> ready_;
};

// The fade's length at the card's rate.
constexpr uint32_t FadeOutMilliseconds = 5;

}  // namespace host
