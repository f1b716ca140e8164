// The one stream of the card's samples: every piece the mixer hands on, with
// its frame number, goes to every listener, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sound/audio_capture.h"
#include "platform/sound/card_output.h"

namespace sound {

class CardStream {
public:
    // A session begins: the mixer starts with frame 0 at `startTime`.
    void Begin(const OutputFormat& format, uint64_t startTime);
    void End();
    // Frames from `frame` on, `count` bytes of them; on the mixing thread.
    void Hand(uint64_t frame, const uint8_t* bytes, size_t count);

    // A listener joining a session under way first hears the frame that
    // falls due at `nextFrameTime`.
    void Add(CardListener& listener, uint64_t nextFrameTime);
    // Returns once no call to the listener runs.
    void Remove(CardListener& listener);
    bool Heard();

private:
    std::mutex mutex_;
    std::vector<CardListener*> listeners_;
    std::optional<OutputFormat> format_;
};

}  // namespace sound
