/*
 * Keeps a delay line of the newest frames in held_, so that there is always sound left to shape
 * when the source ends. Pass appends a block, scales its first frames if a fade in is under way,
 * and lets out what exceeds fadeBytes_; FadeOut empties the line under a falling gain.
 */
#include "platform/host/front/fade_out_tail.h"

#include <algorithm>

namespace host {

FadeOutTail::FadeOutTail(const sound::OutputFormat& format, size_t fadeFrames)
    : format_(format), fadeFrames_(fadeFrames), fadeInDone_(fadeFrames), fadeBytes_(fadeFrames * format.BytesPerFrame()) {}

const std::vector<uint8_t>& FadeOutTail::Pass(const uint8_t* bytes, size_t count) {
    const size_t start = held_.size();
    held_.insert(held_.end(), bytes, bytes + count);
    const size_t frameBytes = format_.BytesPerFrame();
    // Starts at the new bytes, as those already held had their gain applied when they came in.
    for (size_t at = start; frameBytes && fadeInDone_ < fadeFrames_ && at + frameBytes <= held_.size(); at += frameBytes) {
        // From just over silence at the first frame up to full level.
        Scale(held_.data() + at, int32_t((fadeInDone_ + 1) * 65536 / (fadeFrames_ + 1)));
        ++fadeInDone_;
    }
    // With 220 frames held back, a first block of 1024 lets 804 go on; one of 200 lets none.
    const size_t goOn = held_.size() > fadeBytes_ ? held_.size() - fadeBytes_ : 0;
    ready_.assign(held_.begin(), held_.begin() + ptrdiff_t(goOn));
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(goOn));
    return ready_;
}

std::vector<uint8_t> FadeOutTail::FadeOut() {
    std::vector<uint8_t> faded = std::move(held_);
    held_.clear();
    const size_t frameBytes = format_.BytesPerFrame();
    const size_t frames = frameBytes ? faded.size() / frameBytes : 0;
    // Four frames get gains 49152, 32768, 16384 and 0.
    for (size_t frame = 0; frame < frames; ++frame) {
        // From just under full level down to silence at the last frame.
        Scale(faded.data() + frame * frameBytes, int32_t((frames - 1 - frame) * 65536 / frames));
    }
    return faded;
}

void FadeOutTail::Scale(uint8_t* at, int32_t gain) const {
    for (uint8_t channel = 0; channel < format_.channels; ++channel) {
        if (format_.bitsPerSample == 8) {
            // Unsigned 8-bit silence is 128, so at half gain 228 becomes 178, not 114.
            const int32_t value = int32_t(at[channel]) - 128;
            at[channel] = uint8_t(128 + value * gain / 65536);
        } else {
            uint8_t* sample = at + 2 * channel;
            const int64_t value = int16_t(uint16_t(sample[0] | sample[1] << 8));
            const auto scaled = uint16_t(int16_t(value * gain / 65536));
            sample[0] = uint8_t(scaled);
            sample[1] = uint8_t(scaled >> 8);
        }
    }
}

}  // namespace host
