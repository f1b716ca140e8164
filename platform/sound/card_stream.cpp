/*
 * Relays a session's start and its samples to the registered listeners, calling them with the
 * mutex held. Remove therefore waits for a running call, and a listener must not call back into
 * the stream.
 */
#include "platform/sound/card_stream.h"

#include <algorithm>

namespace sound {

void CardStream::Begin(const OutputFormat& format, uint64_t startTime) {
    const std::lock_guard lock(mutex_);
    format_ = format;
    for (CardListener* listener : listeners_) listener->OnCardStart(format, startTime);
}

void CardStream::End() {
    const std::lock_guard lock(mutex_);
    // Without a format, a listener added between sessions gets no OnCardStart until the next
    // Begin.
    format_.reset();
}

void CardStream::Hand(uint64_t frame, const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    const std::lock_guard lock(mutex_);
    for (CardListener* listener : listeners_) listener->OnCardSamples(frame, bytes, count);
}

void CardStream::Add(CardListener& listener, uint64_t nextFrameTime) {
    const std::lock_guard lock(mutex_);
    // Adding a listener twice would deliver each piece to it twice.
    if (std::find(listeners_.begin(), listeners_.end(), &listener) != listeners_.end()) return;
    listeners_.push_back(&listener);
    if (format_) listener.OnCardStart(*format_, nextFrameTime);
}

bool CardStream::Heard() {
    const std::lock_guard lock(mutex_);
    return !listeners_.empty();
}

void CardStream::Remove(CardListener& listener) {
    const std::lock_guard lock(mutex_);
    std::erase(listeners_, &listener);
}

}  // namespace sound
