// A first form of the sound engine: it loads nothing and plays nothing, but
// keeps a position that advances with the virtual clock at a module's default
// pace (6 ticks of 20 ms a row), so that waits for the music end.
#include "platform/sound_engine.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "platform/sound/position.h"

namespace {

constexpr uint64_t RowNanoseconds = 120 * pc::NanosecondsPerMillisecond;
bool playing = false;
uint64_t songStart = 0;

}  // namespace

namespace sound {

MusicPosition PositionNow(pc::Machine& machine) {
    const uint64_t rows = playing ? (machine.Now() - songStart) / RowNanoseconds : 0;
    if (rows >= 64 * 64) return {255, 0};
    return {uint8_t(rows / 64), uint8_t(rows % 64)};
}

}  // namespace sound

namespace platform {

namespace {

sound::MusicPosition Query() {
    pc::Machine& machine = pc::Machine::Current();
    machine.Charge(machine.costs().engineQuery);
    return sound::PositionNow(machine);
}

}  // namespace

bool ExpandedMemoryPresent() {
    const FarPointer vector = GetInterruptVector(0x67);
    char name[8];
    for (int i = 0; i < 8; ++i) name[i] = char(PeekByte(vector.segment, uint16_t(10 + i)));
    return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

uint8_t LoadSoundDriver(std::string_view, uint32_t, uint8_t, uint16_t, uint16_t&, uint8_t&,
                        uint8_t&) {
    return 0;
}

uint16_t LoadSongModule(FileHandle, uint32_t, uint16_t&, ModuleHeaderRecord& header) {
    header.fill(0);
    for (int slot = 0; slot < 32; ++slot) header[ModuleHeaderChannelBytes + slot] = 255;
    return 0;
}

uint32_t StartMixer(uint16_t, uint8_t) { return 0; }

void StartSong() {
    playing = true;
    songStart = pc::Machine::Current().Now();
}

uint8_t PlayingOrder(uint8_t) { return Query().order; }
uint8_t PlayingRow() { return Query().row; }

void StopSong() { playing = false; }
void StopMixer() {}
void FreeSongModule() {}
void UnloadSoundDriver() {}

}  // namespace platform
