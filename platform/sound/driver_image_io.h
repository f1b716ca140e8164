// Reading and writing the driver-image header of driver_image.h: little-endian
// fields in their declared order, no padding.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/sound/driver_image.h"

namespace sound {

using DriverImageHeaderBytes = std::array<uint8_t, DriverImageHeaderSize>;

namespace detail {

// Writes fields one after the other behind a cursor. The order of the calls is the layout, and the
// widths together must not exceed the 56 bytes of the header.
class HeaderWriter {
public:
    explicit HeaderWriter(DriverImageHeaderBytes& bytes) : bytes_(bytes) {}
    void Put(uint32_t value, int width) {
        // The lowest byte goes first: 44100 (0xAC44) with width 2 becomes 0x44, 0xAC.
        for (int i = 0; i < width; ++i) bytes_[at_++] = uint8_t(value >> (8 * i));
    }
    void PutChars(std::span<const char> text) {
        for (char c : text) bytes_[at_++] = uint8_t(c);
    }

private:
    DriverImageHeaderBytes& bytes_;
    size_t at_ = 0;
};

// The mirror of HeaderWriter: each read moves the cursor on, so fields must be read in the order
// and widths in which they were written.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const uint8_t, DriverImageHeaderSize> bytes) : bytes_(bytes) {}
    uint32_t Get(int width) {
        uint32_t value = 0;
        // Widened before the shift, so that the top byte of a four-byte field cannot run into the
        // sign bit of an int.
        for (int i = 0; i < width; ++i) value |= uint32_t(bytes_[at_++]) << (8 * i);
        return value;
    }
    void GetChars(std::span<char> text) {
        for (char& c : text) c = char(bytes_[at_++]);
    }

private:
    std::span<const uint8_t, DriverImageHeaderSize> bytes_;
    size_t at_ = 0;
};

}  // namespace detail

// Goes field by field instead of copying the struct, so that neither the compiler's padding nor
// the host's byte order reaches the disk. A change here needs the same change in
// ParseDriverImageHeader.
inline DriverImageHeaderBytes SerializeDriverImageHeader(const DriverImageHeader& header) {
    DriverImageHeaderBytes bytes{};
    detail::HeaderWriter out(bytes);
    out.PutChars(header.signature);
    out.Put(header.version, 2);
    out.Put(header.card, 1);
    out.Put(header.bitsPerSample, 1);
    out.Put(header.channels, 1);
    out.Put(header.dmaChannelMask, 1);
    out.Put(header.maxRateHz, 2);
    out.Put(header.rateFromVoices, 4);
    out.Put(header.imageSize, 4);
    out.PutChars(header.name);
    return bytes;
}

// Accepts any 56 bytes and judges none of them; callers pass the result to IsValidDriverImage
// before relying on it.
inline DriverImageHeader ParseDriverImageHeader(std::span<const uint8_t, DriverImageHeaderSize> bytes) {
    DriverImageHeader header{};
    detail::HeaderReader in(bytes);
    in.GetChars(header.signature);
    header.version = uint16_t(in.Get(2));
    header.card = uint8_t(in.Get(1));
    header.bitsPerSample = uint8_t(in.Get(1));
    header.channels = uint8_t(in.Get(1));
    header.dmaChannelMask = uint8_t(in.Get(1));
    header.maxRateHz = uint16_t(in.Get(2));
    header.rateFromVoices = in.Get(4);
    header.imageSize = in.Get(4);
    in.GetChars(header.name);
    return header;
}

// True when the header identifies a driver image of a card this engine knows.
inline bool IsValidDriverImage(const DriverImageHeader& header) {
    // A range test is enough because the CardKind values run from 1 to 5 without a gap. A kind
    // added after the last one needs this upper bound moved.
    const bool knownCard = header.card >= uint8_t(CardKind::GravisUltrasound) &&
                           header.card <= uint8_t(CardKind::SoundBlaster16);
    return header.signature == DriverImageSignature && header.version == DriverImageVersion &&
           knownCard && (header.bitsPerSample == 8 || header.bitsPerSample == 16) &&
           (header.channels == 1 || header.channels == 2) && header.maxRateHz > 0 &&
           header.imageSize >= DriverImageHeaderSize;
}

inline DriverImageHeader HeaderForCard(const CardCapabilities& card, uint32_t imageSize) {
    DriverImageHeader header{};
    header.signature = DriverImageSignature;
    header.version = DriverImageVersion;
    header.card = uint8_t(card.card);
    header.bitsPerSample = card.bitsPerSample;
    header.channels = card.channels;
    header.dmaChannelMask = card.dmaChannelMask;
    header.maxRateHz = card.maxRateHz;
    header.rateFromVoices = card.rateFromVoices;
    header.imageSize = imageSize;
    const std::string_view name = card.name;
    // Copies at most 31 characters into the zeroed field, so a zero always follows the name:
    // "Gravis Ultrasound" takes 17 bytes and leaves 15 zeros.
    std::copy_n(name.begin(), std::min(name.size(), header.name.size() - 1), header.name.begin());
    return header;
}

inline const CardCapabilities& CapabilitiesOf(CardKind kind) {
    // The search result is dereferenced without a test, so `kind` must have an entry in Cards;
    // each enumerator has one.
    return *std::find_if(Cards.begin(), Cards.end(),
                         [kind](const CardCapabilities& card) { return card.card == kind; });
}

// The whole image of one slot of MUSIC.DAT: its header, then zeros to its room.
inline std::vector<uint8_t> MakeDriverImage(const DriverImageSlot& slot) {
    // The room must be at least the header's size for the copy below to fit; the smallest slot has
    // 10430 bytes.
    std::vector<uint8_t> image(slot.room, 0);
    const DriverImageHeaderBytes header =
        SerializeDriverImageHeader(HeaderForCard(CapabilitiesOf(slot.card), slot.room));
    std::copy(header.begin(), header.end(), image.begin());
    return image;
}

}  // namespace sound
