// Virtual time against counts of things at a steady rate (the card's sample
// frames, a video's constant frame rate), in whole nanoseconds, each rounding
// written once. Frame k of a stream at `rate` a second begins at k / rate s.
// Every form is exact for any 64-bit time and a rate below 2^32.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;

// The frames wholly due within `elapsed` ns: floor(elapsed * rate / 1e9).
constexpr uint64_t FramesDue(uint64_t elapsed, uint64_t rate) {
    return elapsed / NanosecondsPerSecond * rate + elapsed % NanosecondsPerSecond * rate / NanosecondsPerSecond;
}

// The frames that begin before `elapsed` ns: ceil(elapsed * rate / 1e9).
constexpr uint64_t FramesBefore(uint64_t elapsed, uint64_t rate) {
    return elapsed / NanosecondsPerSecond * rate +
           (elapsed % NanosecondsPerSecond * rate + NanosecondsPerSecond - 1) / NanosecondsPerSecond;
}

// The nanosecond frame `frame` begins at, rounded down: floor(frame * 1e9 / rate).
constexpr uint64_t FrameStart(uint64_t frame, uint64_t rate) {
    return frame / rate * NanosecondsPerSecond + frame % rate * NanosecondsPerSecond / rate;
}

// The first whole nanosecond at or after frame `frame`'s start, the smallest
// t with FramesDue(t) >= frame: ceil(frame * 1e9 / rate).
constexpr uint64_t FrameStartRoundedUp(uint64_t frame, uint64_t rate) {
    return frame / rate * NanosecondsPerSecond + (frame % rate * NanosecondsPerSecond + rate - 1) / rate;
}

}  // namespace pc
