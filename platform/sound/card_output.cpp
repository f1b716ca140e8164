#include "platform/sound/card_output.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Written without branches, so that a vectoriser can take whole blocks.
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

#if defined(__SSE2__)

// Four samples at a time, as Scaled does them: NaN as 0, clamped (after the
// exact scaling, to the highest value, which rounds the same as clamping
// after), then rounded half away from zero from the exact fraction.
inline __m128i ScaledFour(const float* in, __m128 scale, __m128 highest) {
    __m128 x = _mm_loadu_ps(in);
    x = _mm_and_ps(x, _mm_cmpeq_ps(x, x));
    x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), _mm_sub_ps(_mm_setzero_ps(), scale)), highest);
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
    // The comparisons' lanes are -1 where they hold.
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(whole, up), down);
}

// The samples that fill whole vectors; returns how many.
size_t QuantiseVectors(const float* in, size_t count, uint8_t bitsPerSample, uint8_t* out) {
    size_t i = 0;
    if (bitsPerSample == 8) {
        const __m128 scale = _mm_set1_ps(128.0f), highest = _mm_set1_ps(127.0f);
        const __m128i offset = _mm_set1_epi8(int8_t(0x80));  // -128..127 to 0..255
        for (; i + 16 <= count; i += 16) {
            const __m128i low = _mm_packs_epi32(ScaledFour(in + i, scale, highest), ScaledFour(in + i + 4, scale, highest));
            const __m128i high =
                _mm_packs_epi32(ScaledFour(in + i + 8, scale, highest), ScaledFour(in + i + 12, scale, highest));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packs_epi16(low, high), offset));
        }
        return i;
    }
    const __m128 scale = _mm_set1_ps(32768.0f), highest = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128i values = _mm_packs_epi32(ScaledFour(in + i, scale, highest), ScaledFour(in + i + 4, scale, highest));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), values);  // x86: little-endian
    }
    return i;
}

#else

size_t QuantiseVectors(const float*, size_t, uint8_t, uint8_t*) { return 0; }

#endif

}  // namespace

void QuantiseSamples(std::span<const float> samples, const OutputFormat& format, uint8_t* out) {
    const float* in = samples.data();
    const size_t count = samples.size();
    const size_t first = QuantiseVectors(in, count, format.bitsPerSample, out);
    if (format.bitsPerSample == 8) {
        for (size_t i = first; i < count; ++i) out[i] = uint8_t(Scaled(in[i], 128.0f, -128, 127) + 128);
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // Whole 16-bit lanes, which a vectoriser packs and stores as they are.
        for (size_t i = first; i < count; ++i) {
            const uint16_t value = uint16_t(Scaled(in[i], 32768.0f, -32768, 32767));
            std::memcpy(out + 2 * i, &value, 2);
        }
        return;
    }
    for (size_t i = first; i < count; ++i) {
        const uint16_t value = uint16_t(Scaled(in[i], 32768.0f, -32768, 32767));
        out[2 * i] = uint8_t(value & 0xFF);
        out[2 * i + 1] = uint8_t(value >> 8);
    }
}

}  // namespace sound
