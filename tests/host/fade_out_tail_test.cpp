// The device's fade out: the card's samples go on to the device unchanged,
// only later by the fade's length, and the frames held back at the stop fade
// to the format's silence without a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/front/fade_out_tail.h"

namespace {

// One channel's sample of a frame, centred on 0.
int32_t Sample(const std::vector<uint8_t>& bytes, const sound::OutputFormat& format, size_t frame, int channel) {
    const size_t at = frame * format.BytesPerFrame() + size_t(channel) * (format.bitsPerSample / 8);
    if (format.bitsPerSample == 8) return int32_t(bytes[at]) - 128;
    return int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8));
}

// A loud tone: each channel's samples alternate between two levels.
std::vector<uint8_t> Tone(const sound::OutputFormat& format, size_t frames) {
    std::vector<uint8_t> bytes;
    for (size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < format.channels; ++channel) {
            const bool high = (frame + size_t(channel)) % 2 == 0;
            if (format.bitsPerSample == 8) {
                bytes.push_back(high ? 250 : 6);
            } else {
                const auto value = uint16_t(int16_t(high ? 32000 : -32000));
                bytes.push_back(uint8_t(value));
                bytes.push_back(uint8_t(value >> 8));
            }
        }
    }
    return bytes;
}

TEST(FadeOutTail, PassesTheCardsSamplesAndFadesTheLastOnesToSilence) {
    struct Case {
        sound::OutputFormat format;
        size_t fadeFrames, frames;
    };
    const Case cases[] = {
        {{22050, 1, 8}, 110, 1000},  {{22050, 2, 8}, 110, 1000}, {{44100, 1, 16}, 220, 1000},
        {{44100, 2, 16}, 220, 1000}, {{44100, 2, 16}, 220, 50},  // fewer frames than the fade
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.channels) + "x" + std::to_string(c.format.bitsPerSample) + ", " +
                     std::to_string(c.frames) + " frames");
        const std::vector<uint8_t> card = Tone(c.format, c.frames);
        host::FadeOutTail tail(c.format, c.fadeFrames);
        std::vector<uint8_t> device;
        // In pieces of odd sizes, as blocks of any size come.
        for (size_t at = 0, piece = 7; at < c.frames; at += piece, piece = piece * 3 % 101 + 1) {
            const size_t frames = std::min(piece, c.frames - at);
            const std::vector<uint8_t>& ready = tail.Pass(card.data() + at * c.format.BytesPerFrame(),
                                                          frames * c.format.BytesPerFrame());
            device.insert(device.end(), ready.begin(), ready.end());
        }
        const size_t held = std::min(c.fadeFrames, c.frames);
        ASSERT_EQ(device.size(), (c.frames - held) * c.format.BytesPerFrame());
        EXPECT_TRUE(std::equal(device.begin(), device.end(), card.begin())) << "the card's samples changed";

        const std::vector<uint8_t> faded = tail.FadeOut();
        ASSERT_EQ(faded.size(), held * c.format.BytesPerFrame());
        for (int channel = 0; channel < c.format.channels; ++channel) {
            const size_t first = c.frames - held;
            EXPECT_GE(std::abs(Sample(faded, c.format, 0, channel)), std::abs(Sample(card, c.format, first, channel)) * 9 / 10);
            for (size_t frame = 1; frame < held; ++frame) {
                EXPECT_LE(std::abs(Sample(faded, c.format, frame, channel)),
                          std::abs(Sample(faded, c.format, frame - 1, channel)) + 1) << "frame " << frame;
            }
            EXPECT_EQ(Sample(faded, c.format, held - 1, channel), 0) << "not silent at the end";
        }
        EXPECT_TRUE(tail.FadeOut().empty()) << "nothing is held after the fade";
    }
}

// Sound that begins again rises from silence: the first frames after
// FadeInNext grow steadily to the card's level, the rest pass unchanged.
TEST(FadeOutTail, SoundThatBeginsAgainFadesIn) {
    const sound::OutputFormat formats[] = {{22050, 2, 8}, {44100, 1, 16}};
    for (const sound::OutputFormat& format : formats) {
        SCOPED_TRACE(std::to_string(format.bitsPerSample) + " bits");
        const size_t fadeFrames = 100, frames = 400;
        const std::vector<uint8_t> card = Tone(format, frames);
        host::FadeOutTail tail(format, fadeFrames);
        std::vector<uint8_t> device;
        for (const bool again : {false, true}) {
            if (again) tail.FadeInNext();
            for (size_t at = 0, piece = 7; at < frames; at += piece, piece = piece * 3 % 101 + 1) {
                const size_t count = std::min(piece, frames - at);
                const auto& ready = tail.Pass(card.data() + at * format.BytesPerFrame(), count * format.BytesPerFrame());
                device.insert(device.end(), ready.begin(), ready.end());
            }
        }
        const std::vector<uint8_t> held = tail.FadeOut();
        device.insert(device.end(), held.begin(), held.end());
        ASSERT_EQ(device.size(), 2 * card.size());
        // The first pass, with no fade in asked for, is the card's own.
        EXPECT_TRUE(std::equal(card.begin(), card.end(), device.begin()));
        const std::vector<uint8_t> second(device.begin() + ptrdiff_t(card.size()), device.end());
        int32_t previous = 0;
        for (size_t frame = 0; frame < fadeFrames; ++frame) {
            const int32_t level = std::abs(Sample(second, format, frame, 0));
            EXPECT_GE(level, previous) << frame;
            EXPECT_LT(level, std::abs(Sample(card, format, frame, 0))) << frame;
            previous = level;
        }
        EXPECT_LE(std::abs(Sample(second, format, 0, 0)), std::abs(Sample(card, format, 0, 0)) / 50 + 1);
        for (size_t frame = fadeFrames; frame + fadeFrames < frames; ++frame) {
            ASSERT_EQ(Sample(second, format, frame, 0), Sample(card, format, frame, 0)) << frame;
        }
    }
}

}  // namespace
