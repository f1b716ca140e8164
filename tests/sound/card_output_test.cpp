// The cards' output formats and rates, the mixing buffer, the conversion to the
// cards' samples, and the driver-image header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/sound/card_output.h"
#include "platform/sound/driver_image_io.h"

namespace {

using sound::CardKind;
using sound::OutputFormat;

// The image size of 1000 is big enough for the header to pass IsValidDriverImage, and the
// byte-order test below finds it again as 0xE8, 0x03.
sound::DriverImageHeader HeaderOf(CardKind card) {
    return sound::HeaderForCard(sound::CapabilitiesOf(card), 1000);
}

TEST(CardOutput, FormatAndRateOfEachCard) {
    struct Case {
        CardKind card;
        uint16_t voices;
        uint8_t mixRateKHz;
        OutputFormat expected;
    };
    // The requested kHz is taken times 1000 and limited by the card, so 45 gives 44100 or 22050
    // while 22 gives 22000. On the Gravis Ultrasound the voices lower the limit too: 44100 up to
    // 14 voices, then 617400 / voices rounded down, so 20 voices give 30870 and 32 give 19293. A
    // request of 0 ends at MinimumRateHz.
    const Case cases[] = {
        {CardKind::GravisUltrasound, 8, 45, {44100, 2, 16}},
        {CardKind::GravisUltrasound, 14, 45, {44100, 2, 16}},
        {CardKind::GravisUltrasound, 20, 45, {30870, 2, 16}},
        {CardKind::GravisUltrasound, 32, 45, {19293, 2, 16}},
        {CardKind::GravisUltrasound, 0, 45, {44100, 2, 16}},
        {CardKind::GravisUltrasound, 200, 45, {19293, 2, 16}},  // at most 32 voices
        {CardKind::GravisUltrasound, 14, 22, {22000, 2, 16}},
        {CardKind::SoundBlaster10, 8, 45, {22050, 1, 8}},
        {CardKind::SoundBlaster20, 8, 45, {44100, 1, 8}},
        {CardKind::SoundBlaster20, 32, 11, {11000, 1, 8}},
        {CardKind::SoundBlasterPro, 8, 45, {22050, 2, 8}},
        {CardKind::SoundBlaster16, 32, 45, {44100, 2, 16}},
        {CardKind::SoundBlaster16, 8, 30, {30000, 2, 16}},
        {CardKind::SoundBlaster16, 8, 0, {sound::MinimumRateHz, 2, 16}},
    };
    for (const Case& c : cases) {
        // The rate goes before the voices here, the other way round than in Case. The casts to int
        // make the message show numbers, as a uint8_t would print as a character.
        EXPECT_EQ(sound::CardOutputFormat(HeaderOf(c.card), c.mixRateKHz, c.voices), c.expected)
            << "card " << int(c.card) << ", " << c.voices << " voices, " << int(c.mixRateKHz) << " kHz";
    }
}

TEST(CardOutput, MixBufferSizeCountsWholeUnitsOf256Bytes) {
    // Sizes round down to a multiple of 256, with one unit as the least: 4351 is 16 units and 255
    // bytes, so 4096, while 255 and 0 both give 256. 65535 is the largest size the 16-bit argument
    // can hold.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {4096, 4096}, {4100, 4096}, {4351, 4096}, {256, 256}, {255, 256}, {0, 256}, {65535, 65280}};
    for (const auto& [size, bytes] : cases) EXPECT_EQ(sound::MixBufferBytes(size), bytes) << size;
}

TEST(CardOutput, QuantisesToTheCardsSamples) {
    // 0.25f / 128 tells the two depths apart: scaled by 128 it is 0.25 and rounds to silence,
    // scaled by 32768 it is 64, the bytes 0x40, 0x00.
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.25f / 128};
    std::vector<uint8_t> eightBit(samples.size());
    sound::QuantiseSamples(samples, {22050, 1, 8}, eightBit.data());
    // Eight-bit samples are unsigned with silence at 128: 0.5 becomes 64 + 128 = 192, and 1.0
    // would be 256 but stops at 255.
    EXPECT_EQ(eightBit, (std::vector<uint8_t>{128, 255, 0, 192, 64, 255, 0, 128}));

    // Two bytes for each sample, low byte first. The eight values are four stereo frames in the
    // format below, so the size follows from samples, not frames.
    std::vector<uint8_t> sixteenBit(samples.size() * 2);
    sound::QuantiseSamples(samples, {44100, 2, 16}, sixteenBit.data());
    EXPECT_EQ(sixteenBit, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40, 0x00, 0xC0,
                                                0xFF, 0x7F, 0x00, 0x80, 0x40, 0x00}));
}

// One sample as the card plays it, by the library's rounding: clamped to -1..1,
// scaled, rounded half away from zero, kept within the card's range; NaN is 0.
int32_t CardSample(float sample, int bits) {
    // NaN has to go first: std::clamp would hand it through, and the result of std::lround on it
    // is unspecified.
    if (std::isnan(sample)) return 0;
    const float scale = bits == 8 ? 128.0f : 32768.0f;
    const long rounded = std::lround(std::clamp(sample, -1.0f, 1.0f) * scale);
    // The range is lopsided, so the first clamp is not enough: 1.0 at 8 bits scales to 128 and
    // must become 127, while -1.0 stays at -128.
    return int32_t(std::clamp<long>(rounded, long(-scale), long(scale) - 1));
}

// Every sample at every place in blocks of many lengths, so that each falls in
// the blocks' whole vectors and in their tails alike.
TEST(CardOutput, QuantisesEverySampleAsTheLibraryRoundsItWhereverItFalls) {
    const float infinity = std::numeric_limits<float>::infinity();
    // 0.49999997f / 128 catches rounding done by adding a half and truncating: in float 0.49999997
    // + 0.5 is already 1.0, yet the right result is 0.
    std::vector<float> tricky = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 3e38f, -3e38f, infinity, -infinity,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(), std::nextafter(1.0f, 0.0f),
                                 std::nextafter(-1.0f, 0.0f), 0.49999997f / 128, -0.49999997f / 128};
    // The halves and their neighbours, on each side of zero, for both scales.
    for (const float scale : {128.0f, 32768.0f}) {
        // Both scales are powers of two, so the divisions are exact and the halves stay true
        // halves. Steps too large for the 8-bit scale land beyond 1 there and test the clamp.
        for (const float step : {0.5f, 1.5f, 2.5f, 63.5f, 126.5f, 127.5f, 16383.5f, 32766.5f, 32767.5f}) {
            for (const float sign : {1.0f, -1.0f}) {
                const float half = sign * step / scale;
                // Aiming at 2 * half moves away from zero for either sign. Around 2.5 the three
                // values must round to 3, 2 and 3.
                tricky.insert(tricky.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 2.0f * half)});
            }
        }
    }
    for (const int bits : {8, 16}) {
        // With one channel a frame is one sample, so BytesPerFrame below is also the bytes per
        // sample.
        const OutputFormat format{22050, 1, uint8_t(bits)};
        for (size_t length = 1; length <= 40; ++length) {
            for (size_t start = 0; start < tricky.size(); ++start) {
                std::vector<float> samples(length);
                // The index wraps round the list, so as start runs over it, each place in the
                // block receives every tricky value once.
                for (size_t i = 0; i < length; ++i) samples[i] = tricky[(start + i) % tricky.size()];
                std::vector<uint8_t> out(length * format.BytesPerFrame());
                sound::QuantiseSamples(samples, format, out.data());
                for (size_t i = 0; i < length; ++i) {
                    // Undoes each card encoding to compare signed values: 8-bit loses its offset
                    // of 128, and the cast to int16_t restores the sign, so 0x00, 0x80 reads as
                    // -32768.
                    const int32_t got = bits == 8 ? int32_t(out[i]) - 128 : int16_t(out[2 * i] | (out[2 * i + 1] << 8));
                    ASSERT_EQ(got, CardSample(samples[i], bits))
                        << bits << "-bit, sample " << samples[i] << " at " << i << " of " << length;
                }
            }
        }
    }
}

TEST(DriverImage, EachSlotHoldsItsCardPaddedToItsRoom) {
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        const std::vector<uint8_t> image = sound::MakeDriverImage(slot);
        // An assertion, because the code below reads the header straight from the image's bytes.
        ASSERT_EQ(image.size(), slot.room);
        const sound::DriverImageHeader header =
            sound::ParseDriverImageHeader(std::span<const uint8_t, sound::DriverImageHeaderSize>(
                image.data(), sound::DriverImageHeaderSize));
        EXPECT_TRUE(sound::IsValidDriverImage(header));
        EXPECT_EQ(header.card, uint8_t(slot.card));
        // The size in the header covers the whole slot, padding included.
        EXPECT_EQ(header.imageSize, slot.room);
        const sound::CardCapabilities& card = sound::CapabilitiesOf(slot.card);
        EXPECT_EQ(header.bitsPerSample, card.bitsPerSample);
        EXPECT_EQ(header.channels, card.channels);
        EXPECT_EQ(header.dmaChannelMask, card.dmaChannelMask);
        EXPECT_EQ(header.maxRateHz, card.maxRateHz);
        EXPECT_EQ(header.rateFromVoices, card.rateFromVoices);
        // Compares as C strings, so the name in the header has to end with a zero within its
        // array.
        EXPECT_STREQ(header.name.data(), card.name);
        for (size_t i = sound::DriverImageHeaderSize; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
    }
}

TEST(DriverImage, HeaderIsLittleEndianInFieldOrder) {
    const sound::DriverImageHeaderBytes bytes =
        sound::SerializeDriverImageHeader(HeaderOf(CardKind::GravisUltrasound));
    // The first 24 bytes hold the numeric fields checked here; what follows them is left out of
    // the comparison.
    const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + 24);
    // Low bytes come first: 0x44, 0xAC is 44100, the four bytes from 0xB8 are 617400, which is 14
    // * 44100, and 0xE8, 0x03, 0, 0 is the image size of 1000.
    EXPECT_EQ(start, (std::vector<uint8_t>{'T', 'V', 'S', 'N', 'D', 'D', 'R', 'V', 1, 0, 1, 16, 2, 0xAA,
                                           0x44, 0xAC, 0xB8, 0x6B, 0x09, 0x00, 0xE8, 0x03, 0, 0}));
}

TEST(DriverImage, RejectsWhatNoCardDescribes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(sound::DriverImageHeader&);
    };
    // Each entry breaks a single field, so a rejection can be put down to that field. The size is
    // one byte short of the header itself.
    const Case cases[] = {
        {"signature", [](sound::DriverImageHeader& h) { h.signature[0] = 'X'; }},
        {"version", [](sound::DriverImageHeader& h) { h.version = 2; }},
        {"card 0", [](sound::DriverImageHeader& h) { h.card = 0; }},
        {"card 6", [](sound::DriverImageHeader& h) { h.card = 6; }},
        {"bits", [](sound::DriverImageHeader& h) { h.bitsPerSample = 12; }},
        {"channels", [](sound::DriverImageHeader& h) { h.channels = 0; }},
        {"rate", [](sound::DriverImageHeader& h) { h.maxRateHz = 0; }},
        {"size", [](sound::DriverImageHeader& h) { h.imageSize = sound::DriverImageHeaderSize - 1; }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's damage does not carry over to the next.
        sound::DriverImageHeader header = HeaderOf(CardKind::SoundBlaster16);
        // Without this check a header that was invalid from the start would make every rejection
        // below pass for the wrong reason.
        ASSERT_TRUE(sound::IsValidDriverImage(header));
        c.spoil(header);
        const sound::DriverImageHeaderBytes bytes = sound::SerializeDriverImageHeader(header);
        // The spoilt header is checked after a trip through its bytes, so the bad value also has
        // to survive writing and parsing to be rejected.
        EXPECT_FALSE(sound::IsValidDriverImage(sound::ParseDriverImageHeader(bytes))) << c.name;
    }
}

}  // namespace
