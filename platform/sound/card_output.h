// What a card plays: its sample format and rate, the mixing buffer, and the
// conversion of the mixer's float samples into the card's samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/sound/driver_image.h"

namespace sound {

struct OutputFormat {
    uint32_t rateHz = 0;
    uint8_t channels = 0;       // 1 mono, 2 stereo
    uint8_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)

    uint32_t BytesPerFrame() const { return uint32_t(channels) * (bitsPerSample / 8); }
    friend bool operator==(const OutputFormat&, const OutputFormat&) = default;
};

// The lowest rate the cards play; also what a MixRate of 0 to 3 kHz gives.
constexpr uint32_t MinimumRateHz = 4000;
// The Gravis Ultrasound mixes 14 to 32 voices in hardware.
constexpr uint16_t MaximumVoices = 32;

// The output of the card an image describes, mixing `voices` channels, with
// the rate capped at `mixRateKHz` kHz.
OutputFormat CardOutputFormat(const DriverImageHeader& card, uint8_t mixRateKHz, uint16_t voices);

// libopenmpt's interpolation filter length for the card's mixing. The
// Gravis Ultrasound mixed its voices in hardware, interpolating linearly
// between samples (2); the SoundBlasters play one stream, mixed on the CPU by
// engines that stepped through the samples without interpolation, leaving
// the processor to the effects (1).
int CardInterpolation(CardKind card);
// libopenmpt's own default: an 8-tap windowed-sinc resampler.
constexpr int ModernInterpolation = 0;

// MixBufferSize counts bytes in whole units of 256 (at least one unit).
uint32_t MixBufferBytes(uint16_t mixBufferSize);

// Converts interleaved float samples (-1 to 1, one or two channels as the
// format says) into the card's samples. `out` holds frames * BytesPerFrame().
void QuantiseSamples(std::span<const float> samples, const OutputFormat& format, uint8_t* out);

}  // namespace sound
