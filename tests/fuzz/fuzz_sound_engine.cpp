// MUSIC.DAT through the sound engine. The first bytes of an input choose the
// card, the DMA channel, the mix rate and buffer, and whether expanded memory
// is there; the rest is either a driver image in the card's slot (the other
// slots and the module as built), or the module behind five good images.
// Whatever the bytes, the engine gives one of its results and, once the driver
// is loaded, mixes a moment (of the song, when it loaded) and lets everything
// go again.
#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/driver_image_io.h"
#include "platform/sound/position.h"
#include "platform/sound_engine.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t choice = uint8_t(in.Take(1));
    const auto card = sound::DriverImageSlots[(choice & 0x7F) % 5];
    const bool fuzzModule = (choice & 0x80) != 0;
    uint8_t dma = uint8_t(in.Take(1) & 7);
    const uint8_t mixRate = uint8_t(in.Take(1));
    const uint16_t mixBuffer = uint16_t(in.Take(2));
    const bool expanded = (in.Take(1) & 1) != 0;
    const uint16_t voices = uint16_t(in.Take(1) & 0x3F);

    std::vector<uint8_t> music;
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        std::vector<uint8_t> image = sound::MakeDriverImage(slot);
        if (!fuzzModule && slot.offset == card.offset) {
            image.assign(in.rest(), in.rest() + std::min<size_t>(in.restSize(), slot.room));
            image.resize(slot.room, 0);
        }
        music.insert(music.end(), image.begin(), image.end());
    }
    // The driver inputs have no module: the mixer then plays silence.
    if (fuzzModule) music.insert(music.end(), in.rest(), in.rest() + in.restSize());
    fuzz::WriteFile(fuzz::ScratchFolder() / "MUSIC.DAT", music);

    pc::Machine machine({.profile = pc::CostProfile::Unlimited,
                         .expandedMemory = expanded,
                         .dataDirectory = fuzz::ScratchFolder().string()});
    uint16_t port = 0x220;
    uint8_t irq = 7;
    if (platform::LoadSoundDriver("MUSIC.DAT", card.offset, mixRate, mixBuffer, port, irq, dma) == 0) {
        uint16_t useExpanded = platform::ExpandedMemoryPresent() ? 1 : 0;
        platform::ModuleHeaderRecord header{};
        platform::FileHandle file = 0;
        if (platform::OpenFile("MUSIC.DAT", file) == platform::DosError::None) {
            const uint16_t result = platform::LoadSongModule(file, sound::ModuleOffset, useExpanded, header);
            platform::CloseFile(file);
            platform::StartMixer(voices, 0);
            if (result == 0) platform::StartSong();
            machine.IdleUntil(machine.Now() + 50 * pc::NanosecondsPerMillisecond);
            (void)platform::PlayingOrder(255);
            (void)platform::PlayingRow();
            platform::StopSong();
            platform::StopMixer();
            if (result == 0) platform::FreeSongModule();
        }
    }
    platform::UnloadSoundDriver();
    return 0;
}
