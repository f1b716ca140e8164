// The operations the program calls, on the engine of the current machine.
#include "platform/sound_engine.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/engine.h"
#include "platform/sound/position.h"

namespace sound {

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// engine it points to as constructed.
Engine& EngineOf(pc::Machine& machine) {
    // The position is queried in tight loops: the engine last asked for is
    // kept at hand (and forgets itself there when destroyed).
    Engine* engine = Engine::lastUsed.load(std::memory_order_acquire);
    // lastUsed is shared by all machines, so the engine kept there may belong to another one and
    // has to be compared before use.
    if (!engine || &engine->machine() != &machine) {
        engine = &machine.Attachment<Engine>();
        Engine::lastUsed.store(engine, std::memory_order_release);
    }
    return *engine;
}

// Takes Engine::Position, not the Answer call through which PlayingOrder and PlayingRow go.
MusicPosition PositionNow(pc::Machine& machine) { return EngineOf(machine).Position(); }

// Ownership of the output passes to the engine.
void InstallAudioOutput(pc::Machine& machine, std::unique_ptr<AudioOutput> output) {
    EngineOf(machine).SetOutput(std::move(output));
}

void HoldAudioOutput(pc::Machine& machine, bool held) { EngineOf(machine).SetOutputHeld(held); }

void AddCardListener(pc::Machine& machine, CardListener& listener) { EngineOf(machine).AddListener(listener); }

void RemoveCardListener(pc::Machine& machine, CardListener& listener) { EngineOf(machine).RemoveListener(listener); }

SongTiming SongTimingNow(pc::Machine& machine) { return EngineOf(machine).Timing(); }

}  // namespace sound

namespace platform {

namespace {

// Looked up afresh on each call, so an operation acts on whichever machine is current at that
// moment.
sound::Engine& CurrentEngine() { return sound::EngineOf(pc::Machine::Current()); }

uint8_t Ask(sound::PositionQuery query) { return CurrentEngine().Answer(query); }

}  // namespace

bool ExpandedMemoryPresent() {
    const FarPointer vector = GetInterruptVector(0x67);
    char name[8];
    // Reads offsets 10 to 17 of the vector's segment; the vector's own offset plays no part.
    for (int i = 0; i < 8; ++i) name[i] = char(PeekByte(vector.segment, uint16_t(10 + i)));
    // The 8 characters carry no terminating zero, so they are compared by length and not as a
    // string.
    return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

// Only the DMA channel is handed on to the engine; the caller's port and IRQ stay as they were.
uint8_t LoadSoundDriver(std::string_view fileName, uint32_t driverOffset, uint8_t mixRate,
                        uint16_t mixBufferSize, uint16_t&, uint8_t&, uint8_t& dma) {
    return CurrentEngine().LoadDriver(fileName, driverOffset, mixRate, mixBufferSize, dma);
}

uint16_t LoadSongModule(FileHandle file, uint32_t moduleOffset, uint16_t& useExpandedMemory,
                        ModuleHeaderRecord& header) {
    return CurrentEngine().LoadModule(file, moduleOffset, useExpandedMemory, header);
}

// The second argument is ignored and does not reach the engine.
uint32_t StartMixer(uint16_t channelCount, uint8_t) { return CurrentEngine().StartMixer(channelCount); }
void StartSong() { CurrentEngine().StartSong(); }
// The order is returned whatever the argument holds; the row has its own call.
uint8_t PlayingOrder(uint8_t) { return Ask(sound::PositionQuery::Order); }
uint8_t PlayingRow() { return Ask(sound::PositionQuery::Row); }
void StopSong() { CurrentEngine().StopSong(); }
void StopMixer() { CurrentEngine().StopMixer(); }
void FreeSongModule() { CurrentEngine().FreeModule(); }
void UnloadSoundDriver() { CurrentEngine().UnloadDriver(); }

}  // namespace platform
