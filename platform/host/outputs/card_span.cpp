#include "platform/host/outputs/card_span.h"

#include <algorithm>

namespace host {

namespace {
constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
}

void CardSpan::StartRun(uint64_t from, int64_t offset) {
    from_ = from;
    offset_ = offset;
    to_.store(Never);
}

void CardSpan::OnCardStart(const sound::OutputFormat& format, uint64_t startTime) {
    format_ = format;
    start_ = startTime;
    firstHeard_.reset();
    forwarding_ = false;
}

// Frame k of the session (from the first heard) begins at start + k / rate,
// in whole nanoseconds: it is before `time` when k * 1e9 < (time - start) * rate.
uint64_t CardSpan::FramesBefore(uint64_t time) const {
    if (time <= start_) return 0;
    const uint64_t span = time - start_, rate = format_.rateHz;
    const uint64_t part = span % NanosecondsPerSecond * rate;
    return span / NanosecondsPerSecond * rate + (part + NanosecondsPerSecond - 1) / NanosecondsPerSecond;
}

uint64_t CardSpan::FrameTime(uint64_t heard) const {
    const uint64_t rate = format_.rateHz;
    return start_ + heard / rate * NanosecondsPerSecond + heard % rate * NanosecondsPerSecond / rate;
}

void CardSpan::OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) {
    const size_t frameBytes = format_.BytesPerFrame();
    if (frameBytes == 0 || format_.rateHz == 0) return;
    if (!firstHeard_) firstHeard_ = frame;
    if (frame < *firstHeard_) return;
    const uint64_t first = frame - *firstHeard_, end = first + count / frameBytes;
    const uint64_t to = to_.load();
    const uint64_t keptFrom = std::max(first, FramesBefore(from_));
    const uint64_t keptTo = to == Never ? end : std::min(end, FramesBefore(to));
    if (keptFrom >= keptTo) return;
    if (!forwarding_) {
        forwarding_ = true;
        output_.OnCardStart(format_, uint64_t(int64_t(FrameTime(keptFrom)) + offset_));
    }
    output_.OnCardSamples(*firstHeard_ + keptFrom, bytes + (keptFrom - first) * frameBytes,
                          size_t(keptTo - keptFrom) * frameBytes);
}

}  // namespace host
