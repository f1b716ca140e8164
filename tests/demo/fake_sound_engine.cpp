/*
 * Stands in for the sound engine at link time: it defines the platform functions the demo calls,
 * logs the main ones by name and returns results that a test has set. Tests and fake share one
 * State through Get, so Reset must run before each program run. StartSong sets a flag outside that
 * State, which PositionNow combines with songEndsAtOnce to choose the reported position.
 */
#include "tests/demo/fake_sound_engine.h"

#include "platform/pc/machine.h"
#include "platform/sound/position.h"
#include "platform/sound_engine.h"

namespace fake_engine {

namespace {
bool songStarted = false;
}

State& Get() {
    static State state;
    return state;
}

// Both parts have to be cleared: a flag left from an earlier run would end the next song before it
// starts.
void Reset() {
    Get() = State{};
    songStarted = false;
}

}  // namespace fake_engine

namespace sound {

MusicPosition PositionNow(pc::Machine&) {
    auto& s = fake_engine::Get();
    // Before StartSong the scripted position is reported even when the song is to end at once.
    if (s.songEndsAtOnce && fake_engine::songStarted) return {255, 0};
    return {s.order, s.row};
}

}  // namespace sound

namespace platform {

using fake_engine::Get;

bool ExpandedMemoryPresent() {
    Get().calls.push_back("ExpandedMemoryPresent");
    return true;
}

uint8_t LoadSoundDriver(std::string_view fileName, uint32_t, uint8_t, uint16_t, uint16_t&,
                        uint8_t&, uint8_t&) {
    Get().calls.push_back("LoadSoundDriver " + std::string(fileName));
    // Only result 0 counts as loaded, which later decides whether an unload is counted.
    Get().driverLoaded = Get().driverResult == 0;
    return Get().driverResult;
}

uint16_t LoadSongModule(FileHandle, uint32_t offset, uint16_t&, ModuleHeaderRecord& header) {
    Get().calls.push_back("LoadSongModule " + std::to_string(offset));
    header.fill(0);
    for (int slot = 0; slot < 32; ++slot) {
        // A used slot gets its own number and the others 255. With 17 channels, slots 0 to 16 are
        // used and 17 to 31 hold 255.
        header[ModuleHeaderChannelBytes + slot] = slot < Get().usedChannels ? uint8_t(slot) : 255;
    }
    return Get().moduleResult;
}

uint32_t StartMixer(uint16_t channels, uint8_t) {
    Get().calls.push_back("StartMixer");
    Get().mixerChannels = channels;
    return 0;
}

void StartSong() {
    Get().calls.push_back("StartSong");
    fake_engine::songStarted = true;
}

uint8_t PlayingOrder(uint8_t) {
    // The hook runs before the position is read, so a test can move the music from inside it and
    // this query already returns the new order. Queries are counted only while a hook is set.
    if (Get().onOrderQuery) Get().onOrderQuery(++Get().orderQueries);
    pc::Machine& machine = pc::Machine::Current();
    // Charging the query's cost moves machine time on, as a loop that polls the position needs.
    machine.Charge(machine.costs().engineQuery);
    return sound::PositionNow(machine).order;
}

uint8_t PlayingRow() {
    pc::Machine& machine = pc::Machine::Current();
    machine.Charge(machine.costs().engineQuery);
    return sound::PositionNow(machine).row;
}

void StopSong() { Get().calls.push_back("StopSong"); }
void StopMixer() { Get().calls.push_back("StopMixer"); }
void FreeSongModule() { Get().calls.push_back("FreeSongModule"); }

void UnloadSoundDriver() {
    Get().calls.push_back("UnloadSoundDriver");
    // Repeated calls are logged but counted once, because the flag is cleared below.
    if (Get().driverLoaded) ++Get().unloads;
    Get().driverLoaded = false;
}

}  // namespace platform
