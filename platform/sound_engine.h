// The music and sound engine: card drivers and a module player, loaded at run
// time from MUSIC.DAT and mixing in the background from their own interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos.h"

namespace platform {

// The module's header record, filled by LoadSongModule. Bytes 82 to 113 hold
// one byte per channel slot 1 to 32 (slot i at 81 + i); 255 marks a slot the
// module does not use.
constexpr int ModuleHeaderSize = 128;
constexpr int ModuleHeaderChannelBytes = 82;
using ModuleHeaderRecord = std::array<uint8_t, ModuleHeaderSize>;

// True when an expanded-memory manager is installed: the 8 bytes at offset 10
// of the segment that the interrupt 67h vector points to read "EMMXXXX0".
bool ExpandedMemoryPresent();

// Loads the card driver whose image starts at `driverOffset` in `fileName`.
// Returns 0 when the driver is loaded and the card answers, else a failure
// code; port, IRQ and DMA may be written back.
uint8_t LoadSoundDriver(std::string_view fileName, uint32_t driverOffset, uint8_t mixRate,
                        uint16_t mixBufferSize, uint16_t& port, uint8_t& irq, uint8_t& dma);

// Loads the module that starts at `moduleOffset` of the open file and runs to
// its end. Returns 0 when loaded, else a failure code.
uint16_t LoadSongModule(FileHandle file, uint32_t moduleOffset, uint16_t& useExpandedMemory,
                        ModuleHeaderRecord& header);

uint32_t StartMixer(uint16_t channelCount, uint8_t reserved);
void StartSong();
uint8_t PlayingOrder(uint8_t query);
uint8_t PlayingRow();
void StopSong();
void StopMixer();
void FreeSongModule();
// Shuts the driver down and releases its memory; does nothing when no driver
// is loaded.
void UnloadSoundDriver();

}  // namespace platform
