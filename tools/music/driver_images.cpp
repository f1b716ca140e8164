/*
 * Lays out fixed-size driver images from the sound tables and joins them into one block.
 * DriverImage looks the card up, then fills a zeroed buffer field by field with a running cursor,
 * and DriverImages appends the results in slot order. A card without an entry, a header of the
 * wrong length or a slot out of place throws logic_error, so no partial result is returned.
 */
#include "tools/music/driver_images.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace music {

namespace {

const sound::CardCapabilities& CapabilitiesOf(sound::CardKind card) {
    const auto found = std::find_if(sound::Cards.begin(), sound::Cards.end(),
                                    [card](const auto& entry) { return entry.card == card; });
    if (found == sound::Cards.end()) throw std::logic_error("card without capabilities");
    return *found;
}

// Moves the caller's cursor past what it writes: 0x1234 in 2 bytes gives 34 12, and bits beyond
// the width are dropped.
void PutLittleEndian(std::vector<uint8_t>& out, size_t& at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at++] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> DriverImage(const sound::DriverImageSlot& slot) {
    const sound::CardCapabilities& card = CapabilitiesOf(slot.card);
    std::vector<uint8_t> image(slot.room, 0);
    size_t at = 0;
    for (const char c : sound::DriverImageSignature) image[at++] = uint8_t(c);
    PutLittleEndian(image, at, sound::DriverImageVersion, 2);
    PutLittleEndian(image, at, uint32_t(card.card), 1);
    PutLittleEndian(image, at, card.bitsPerSample, 1);
    PutLittleEndian(image, at, card.channels, 1);
    PutLittleEndian(image, at, card.dmaChannelMask, 1);
    PutLittleEndian(image, at, card.maxRateHz, 2);
    PutLittleEndian(image, at, card.rateFromVoices, 4);
    PutLittleEndian(image, at, slot.room, 4);
    // A longer name is cut to 32 bytes without a terminator; a shorter one is padded by the zeros
    // already there.
    const size_t nameLength = std::min<size_t>(std::strlen(card.name), 32);
    std::memcpy(image.data() + at, card.name, nameLength);
    at += 32;
    if (at != sound::DriverImageHeaderSize) throw std::logic_error("driver header size");
    return image;
}

std::vector<uint8_t> DriverImages() {
    std::vector<uint8_t> out;
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        // Slots must be listed by rising offset from 0, without gap or overlap.
        if (out.size() != slot.offset) throw std::logic_error("driver image slots leave a gap");
        const std::vector<uint8_t> image = DriverImage(slot);
        out.insert(out.end(), image.begin(), image.end());
    }
    if (out.size() != sound::ModuleOffset) throw std::logic_error("driver images end early");
    return out;
}

}  // namespace music
