// The cards' output formats and rates, the mixing buffer, the conversion to the
// cards' samples, and the driver-image header.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sound/card_output.h"
#include "platform/sound/driver_image_io.h"

namespace {

using sound::CardKind;
using sound::OutputFormat;

// Builds the header the tests start from: the card's own capabilities with an image size of 1000,
// which shows up as 0xE8, 0x03 in the byte-order test.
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
    // The expected rate is the smallest of the asked kHz times 1000, the card's maximum and, on
    // the Gravis Ultrasound, 617400 divided by the voices, rounded down: 20 voices give 30870 and
    // 32 give 19293, while 8 would give 77175 and are held to 44100. With 0 voices that last limit
    // falls away, and an asked rate of 0 is raised to MinimumRateHz.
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
        EXPECT_EQ(sound::CardOutputFormat(HeaderOf(c.card), c.mixRateKHz, c.voices), c.expected)
            << "card " << int(c.card) << ", " << c.voices << " voices, " << int(c.mixRateKHz) << " kHz";
    }
}

TEST(CardOutput, MixBufferSizeCountsWholeUnitsOf256Bytes) {
    // Rounded down to a multiple of 256, but not below one unit: 4351 is 16 units and 255 bytes,
    // giving 4096, and 0 still gives 256.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {4096, 4096}, {4100, 4096}, {4351, 4096}, {256, 256}, {255, 256}, {0, 256}, {65535, 65280}};
    for (const auto& [size, bytes] : cases) EXPECT_EQ(sound::MixBufferBytes(size), bytes) << size;
}

TEST(CardOutput, QuantisesToTheCardsSamples) {
    // Covers full scale, values beyond it and a quarter of an 8-bit step. In 8 bits 0.5 becomes
    // 128 + 64 = 192, and 1.0 would be 256, so it is held at 255 just as 2.0 is. The last value
    // rounds to 128 in 8 bits but is 64, or 0x40, in 16.
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.25f / 128};
    std::vector<uint8_t> eightBit(samples.size());
    sound::QuantiseSamples(samples, {22050, 1, 8}, eightBit.data());
    EXPECT_EQ(eightBit, (std::vector<uint8_t>{128, 255, 0, 192, 64, 255, 0, 128}));

    std::vector<uint8_t> sixteenBit(samples.size() * 2);
    sound::QuantiseSamples(samples, {44100, 2, 16}, sixteenBit.data());
    EXPECT_EQ(sixteenBit, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40, 0x00, 0xC0,
                                                0xFF, 0x7F, 0x00, 0x80, 0x40, 0x00}));
}

TEST(DriverImage, EachSlotHoldsItsCardPaddedToItsRoom) {
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        const std::vector<uint8_t> image = sound::MakeDriverImage(slot);
        // Ends the test on a wrong size, because the header is read from the image's first bytes
        // next.
        ASSERT_EQ(image.size(), slot.room);
        const sound::DriverImageHeader header =
            sound::ParseDriverImageHeader(std::span<const uint8_t, sound::DriverImageHeaderSize>(
                image.data(), sound::DriverImageHeaderSize));
        EXPECT_TRUE(sound::IsValidDriverImage(header));
        EXPECT_EQ(header.card, uint8_t(slot.card));
        // The size in the header counts the header itself and the zero padding as well.
        EXPECT_EQ(header.imageSize, slot.room);
        const sound::CardCapabilities& card = sound::CapabilitiesOf(slot.card);
        EXPECT_EQ(header.bitsPerSample, card.bitsPerSample);
        EXPECT_EQ(header.channels, card.channels);
        EXPECT_EQ(header.dmaChannelMask, card.dmaChannelMask);
        EXPECT_EQ(header.maxRateHz, card.maxRateHz);
        EXPECT_EQ(header.rateFromVoices, card.rateFromVoices);
        // Compared as a C string, so the name needs its closing zero inside the header.
        EXPECT_STREQ(header.name.data(), card.name);
        for (size_t i = sound::DriverImageHeaderSize; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
    }
}

TEST(DriverImage, HeaderIsLittleEndianInFieldOrder) {
    const sound::DriverImageHeaderBytes bytes =
        sound::SerializeDriverImageHeader(HeaderOf(CardKind::GravisUltrasound));
    // The signature fills bytes 0 to 7 and the version 8 and 9; card, bits, channels and DMA mask
    // take one byte each. 0x44, 0xAC is the maximum rate, 44100; 0xB8, 0x6B, 0x09, 0x00 is 617400,
    // the figure divided by the voices; the last four bytes are the image size.
    const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + 24);
    EXPECT_EQ(start, (std::vector<uint8_t>{'T', 'V', 'S', 'N', 'D', 'D', 'R', 'V', 1, 0, 1, 16, 2, 0xAA,
                                           0x44, 0xAC, 0xB8, 0x6B, 0x09, 0x00, 0xE8, 0x03, 0, 0}));
}

TEST(DriverImage, RejectsWhatNoCardDescribes) {
    struct Case {
        const char* name;
        void (*spoil)(sound::DriverImageHeader&);
    };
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
        sound::DriverImageHeader header = HeaderOf(CardKind::SoundBlaster16);
        // Without a valid starting point a rejection would not show that the spoiled field caused
        // it.
        ASSERT_TRUE(sound::IsValidDriverImage(header));
        c.spoil(header);
        // Taken through bytes and back, so the wrong value has to survive both conversions and be
        // caught by IsValidDriverImage.
        const sound::DriverImageHeaderBytes bytes = sound::SerializeDriverImageHeader(header);
        EXPECT_FALSE(sound::IsValidDriverImage(sound::ParseDriverImageHeader(bytes))) << c.name;
    }
}

}  // namespace
