// The operating system's services: memory blocks, interrupt vectors, files.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace platform {

// --- Memory blocks (int 21h functions 48h and 49h) ---------------------------

// Allocates `paragraphs` * 16 bytes of conventional memory. On success stores
// the block's segment and returns true; when the arena cannot supply it returns
// false (the carry flag) and leaves `segment` alone.
bool AllocateMemory(uint16_t paragraphs, Segment& segment);
// Releases a block. False when DOS rejects the segment.
bool FreeMemory(Segment segment);

// --- Interrupt vectors (int 21h functions 35h and 25h) -----------------------

FarPointer GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, FarPointer handler);

// --- Files (int 21h functions 3Dh, 42h, 3Fh, 3Eh) ----------------------------
// Names are looked up in the machine's data directory, without regard to case
// as DOS does. Every call returns a DOS error code (0 = success) that the
// caller may ignore; a failed call leaves its outputs and destinations alone.

using FileHandle = uint16_t;

namespace DosError {
constexpr uint16_t None = 0;
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t InvalidHandle = 6;
constexpr uint16_t ReadFault = 30;
}  // namespace DosError

uint16_t OpenFile(std::string_view name, FileHandle& handle);
uint16_t SeekFile(FileHandle handle, uint32_t position);
// Reads up to `count` bytes; `bytesRead` tells how many arrived (fewer at the
// end of the file). Never writes past destination + count.
uint16_t ReadFile(FileHandle handle, void* destination, uint32_t count, uint32_t& bytesRead);
// The same into far memory (for example straight into the video window).
uint16_t ReadFileFar(FileHandle handle, Segment segment, uint16_t offset, uint32_t count,
                     uint32_t& bytesRead);
uint16_t CloseFile(FileHandle handle);
// The size of an open file in bytes (0 for a bad handle).
uint32_t FileSize(FileHandle handle);

// Checked forms: a failure ends the program with a run-time error
// (2 file not found, 100 fewer bytes read than asked, 103 file not open).
FileHandle OpenFileChecked(std::string_view name);
void SeekFileChecked(FileHandle handle, uint32_t position);
void ReadFileChecked(FileHandle handle, void* destination, uint32_t count);
void ReadFileFarChecked(FileHandle handle, Segment segment, uint16_t offset, uint32_t count);
void CloseFileChecked(FileHandle handle);

}  // namespace platform
