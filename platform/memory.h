// Far memory: the real-mode address space reached through segment:offset.
// Offsets are 16-bit, so every access wraps inside the 64 KB of its segment,
// as it does on the original machine. Addresses in the video window
// (A000:0000 to BFFF:FFFF) go to the display adapter and cost bus time;
// everything else is plain memory.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

uint8_t PeekByte(Segment segment, uint16_t offset);
void PokeByte(Segment segment, uint16_t offset, uint8_t value);
uint16_t PeekWord(Segment segment, uint16_t offset);
void PokeWord(Segment segment, uint16_t offset, uint16_t value);

// Block operations. `count` may be up to 65536; the offset wraps at 64 KB.
void FillBytes(Segment segment, uint16_t offset, uint8_t value, uint32_t count);
void FillWords(Segment segment, uint16_t offset, uint16_t value, uint32_t count);
void WriteBytes(Segment segment, uint16_t offset, const uint8_t* source, uint32_t count);
void ReadBytes(Segment segment, uint16_t offset, uint8_t* destination, uint32_t count);
// A block move of 32-bit words in ascending order (REP MOVSD).
void MoveDwords(Segment source, uint16_t sourceOffset, Segment destination,
                uint16_t destinationOffset, uint32_t dwordCount);

// The 64 KB at segment:0 as host memory, for code that draws into off-screen
// buffers at full speed. Null when any part of those 64 KB is not plain memory
// (the video window, or beyond the address space); use the calls above there.
uint8_t* PlainMemory(Segment segment);

}  // namespace platform
