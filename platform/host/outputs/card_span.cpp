/*
 * Passes on to another listener the part of the card's sound that lies between two moments of a
 * run, which other threads set through atomics. Until the first moment is known, samples are
 * copied and held; after that the held pieces go out before the live ones, all through one
 * clipping step that puts off the output's start call until there is a frame to send. The mutex
 * guards the remaining state and stays held while the output is called.
 */
#include "platform/host/outputs/card_span.h"

#include <algorithm>

#include "platform/pc/time_units.h"

namespace host {

void CardSpan::StartRun() {
    std::lock_guard lock(mutex_);
    from_.store(Never);
    to_.store(Never);
    kept_.clear();
    keptFrames_ = 0;
}

void CardSpan::LandAt(uint64_t from, int64_t offset) {
    // Stored before the moment, so that a thread which sees the new from_ sees its offset too.
    offset_.store(offset);
    from_.store(from);
}

void CardSpan::Flush() {
    std::lock_guard lock(mutex_);
    if (from_.load() != Never) PassKeptOn();
}

void CardSpan::OnCardStart(const sound::OutputFormat& format, uint64_t startTime) {
    std::lock_guard lock(mutex_);
    format_ = format;
    start_ = startTime;
    firstHeard_.reset();
    forwarding_ = false;
    kept_.clear();
    keptFrames_ = 0;
}

// Frame k of the session (from the first heard) begins at start + k / rate,
// in whole nanoseconds: it is before `time` when k * 1e9 < (time - start) * rate.
uint64_t CardSpan::FramesBefore(uint64_t time) const {
    // The unsigned subtraction below would wrap for a time before the start.
    if (time <= start_) return 0;
    return pc::FramesBefore(time - start_, format_.rateHz);
}

uint64_t CardSpan::FrameTime(uint64_t heard) const { return start_ + pc::FrameStart(heard, format_.rateHz); }

void CardSpan::OnCardSamples(uint64_t frame, const uint8_t* bytes, size_t count) {
    std::lock_guard lock(mutex_);
    if (format_.BytesPerFrame() == 0 || format_.rateHz == 0) return;
    if (!firstHeard_) firstHeard_ = frame;
    if (frame < *firstHeard_) return;
    if (from_.load() == Never) {
        Keep(frame, bytes, count);
        return;
    }
    PassKeptOn();
    PassOn(frame, bytes, count);
}

// The last second heard, at most: the landing is seen within it. A seek's
// whole skip passes through here, so the pieces let go are reused.
void CardSpan::Keep(uint64_t frame, const uint8_t* bytes, size_t count) {
    const size_t frameBytes = format_.BytesPerFrame();
    std::vector<uint8_t> copy;
    if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
    }
    copy.assign(bytes, bytes + count);
    kept_.push_back({frame, std::move(copy)});
    keptFrames_ += count / frameBytes;
    // The front piece goes only if the rest still holds a full second. At 44100 Hz with pieces of
    // 10000 frames, a sixth piece makes 60000, so the first goes and 50000 stay.
    while (kept_.size() > 1 && keptFrames_ - kept_.front().bytes.size() / frameBytes >= format_.rateHz) {
        keptFrames_ -= kept_.front().bytes.size() / frameBytes;
        spare_.push_back(std::move(kept_.front().bytes));
        kept_.pop_front();
    }
}

void CardSpan::PassKeptOn() {
    std::deque<Piece> kept;
    kept.swap(kept_);
    keptFrames_ = 0;
    for (const Piece& piece : kept) PassOn(piece.frame, piece.bytes.data(), piece.bytes.size());
}

void CardSpan::PassOn(uint64_t frame, const uint8_t* bytes, size_t count) {
    const size_t frameBytes = format_.BytesPerFrame();
    const uint64_t first = frame - *firstHeard_, end = first + count / frameBytes;
    const uint64_t to = to_.load();
    // If the first heard is 1000, a 100-frame piece at 1480 spans 480 to 580; with 500 frames
    // before the landing it goes out as frame 1500, 80 frames long.
    const uint64_t keptFrom = std::max(first, FramesBefore(from_.load()));
    const uint64_t keptTo = to == Never ? end : std::min(end, FramesBefore(to));
    if (keptFrom >= keptTo) return;
    if (!forwarding_) {
        forwarding_ = true;
        output_.OnCardStart(format_, uint64_t(int64_t(FrameTime(keptFrom)) + offset_.load()));
    }
    output_.OnCardSamples(*firstHeard_ + keptFrom, bytes + (keptFrom - first) * frameBytes,
                          size_t(keptTo - keptFrom) * frameBytes);
}

}  // namespace host
