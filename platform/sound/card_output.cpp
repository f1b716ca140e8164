#include "platform/sound/card_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sound {

OutputFormat CardOutputFormat(const DriverImageHeader& card, uint8_t mixRateKHz, uint16_t voices) {
    uint32_t rate = std::min<uint32_t>(card.maxRateHz, uint32_t(mixRateKHz) * 1000);
    if (card.rateFromVoices != 0) {
        const uint32_t active = std::clamp<uint32_t>(voices, 1, MaximumVoices);
        rate = std::min(rate, card.rateFromVoices / active);
    }
    return {std::max(rate, MinimumRateHz), card.channels, card.bitsPerSample};
}

int CardInterpolation(CardKind card) { return card == CardKind::GravisUltrasound ? 2 : 1; }

uint32_t MixBufferBytes(uint16_t mixBufferSize) {
    return std::max<uint32_t>(mixBufferSize / 256, 1) * 256;
}

namespace {

// Rounds half away from zero, as std::lround does, without the library call:
// `scaled` lies within +-32768, where the fraction left by truncation is exact.
// Written without branches, so that whole blocks convert in vector registers.
inline int32_t RoundedHalfAway(float scaled) {
    const float x = scaled == scaled ? scaled : 0.0f;  // NaN: what lround's result truncates to
    const int32_t whole = int32_t(x);
    const float fraction = x - float(whole);
    return whole + int32_t(fraction >= 0.5f) - int32_t(fraction <= -0.5f);
}

// As std::clamp, NaN included (it stays NaN).
inline float ClampedUnit(float sample) { return sample < -1.0f ? -1.0f : (1.0f < sample ? 1.0f : sample); }

inline int32_t Scaled(float sample, float scale, int32_t low, int32_t high) {
    const int32_t value = RoundedHalfAway(ClampedUnit(sample) * scale);
    return value < low ? low : (high < value ? high : value);
}

}  // namespace

void QuantiseSamples(std::span<const float> samples, const OutputFormat& format, uint8_t* out) {
    const float* in = samples.data();
    const size_t count = samples.size();
    if (format.bitsPerSample == 8) {
        for (size_t i = 0; i < count; ++i) out[i] = uint8_t(Scaled(in[i], 128.0f, -128, 127) + 128);
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // Whole 16-bit lanes, which the vectoriser packs and stores as they are.
        for (size_t i = 0; i < count; ++i) {
            const uint16_t value = uint16_t(Scaled(in[i], 32768.0f, -32768, 32767));
            std::memcpy(out + 2 * i, &value, 2);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = uint16_t(Scaled(in[i], 32768.0f, -32768, 32767));
        out[2 * i] = uint8_t(value & 0xFF);
        out[2 * i + 1] = uint8_t(value >> 8);
    }
}

}  // namespace sound
