// The layout of a sound-card driver image in MUSIC.DAT. Shared by the engine,
// which reads the images, and the data-file generator, which writes them.
// An image is data, never code: it describes a card and its capabilities.
#pragma once

#include <array>
#include <cstdint>

namespace sound {

constexpr std::array<char, 8> DriverImageSignature = {'T', 'V', 'S', 'N', 'D', 'D', 'R', 'V'};
constexpr uint16_t DriverImageVersion = 1;

enum class CardKind : uint8_t {
    GravisUltrasound = 1,
    SoundBlaster10 = 2,
    SoundBlaster20 = 3,
    SoundBlasterPro = 4,
    SoundBlaster16 = 5,
};

// Little-endian on disk, in this order, no padding between the fields; the rest
// of the image's room is filled with zeros.
struct DriverImageHeader {
    std::array<char, 8> signature;  // DriverImageSignature
    uint16_t version;               // DriverImageVersion
    uint8_t card;                   // CardKind
    uint8_t bitsPerSample;          // 8 or 16
    uint8_t channels;               // 1 mono, 2 stereo
    uint8_t dmaChannelMask;         // bit k set: DMA channel k accepted
    uint16_t maxRateHz;             // upper limit of the output rate
    uint32_t rateFromVoices;        // nonzero: rate = min(maxRateHz, this / active voices)
    uint32_t imageSize;             // the room the image fills in MUSIC.DAT
    std::array<char, 32> name;      // the card's name, zero-padded
};
constexpr uint32_t DriverImageHeaderSize = 8 + 2 + 1 + 1 + 1 + 1 + 2 + 4 + 4 + 32;

// What each card plays: the capabilities its image describes.
struct CardCapabilities {
    CardKind card;
    const char* name;
    uint8_t bitsPerSample;
    uint8_t channels;
    uint8_t dmaChannelMask;
    uint16_t maxRateHz;
    uint32_t rateFromVoices;
};
constexpr std::array<CardCapabilities, 5> Cards = {{
    {CardKind::GravisUltrasound, "Gravis Ultrasound", 16, 2, 0b10101010, 44100, 617400},
    {CardKind::SoundBlaster10, "SoundBlaster 1.0", 8, 1, 0b00001010, 22050, 0},
    {CardKind::SoundBlaster20, "SoundBlaster 2.0", 8, 1, 0b00001010, 44100, 0},
    {CardKind::SoundBlasterPro, "SoundBlaster Pro", 8, 2, 0b00001010, 22050, 0},
    {CardKind::SoundBlaster16, "SoundBlaster 16", 16, 2, 0b10101010, 44100, 0},
}};

// The five images, at their offsets in MUSIC.DAT, each filling its room.
struct DriverImageSlot {
    uint32_t offset;
    uint32_t room;
    CardKind card;
};
constexpr std::array<DriverImageSlot, 5> DriverImageSlots = {{
    {0, 12278, CardKind::GravisUltrasound},
    {12278, 22552, CardKind::SoundBlaster16},
    {34830, 10430, CardKind::SoundBlaster10},
    {45260, 10447, CardKind::SoundBlaster20},
    {55707, 11567, CardKind::SoundBlasterPro},
}};
constexpr uint32_t ModuleOffset = 67274;

}  // namespace sound
