// The engine's DOS side: the driver image and the module read through the
// program's DOS files into blocks of the machine's memory, and the header
// record the program is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/driver_image.h"
#include "platform/sound/module_player.h"
#include "platform/sound_engine.h"

namespace sound {

// Result codes, as the program's two error tables know them.
namespace DriverResult {
constexpr uint8_t Loaded = 0;
constexpr uint8_t DmaNotSupported = 4;
constexpr uint8_t DeviceDoesNotRespond = 6;
constexpr uint8_t NoMemoryForMixingBuffers = 8;
constexpr uint8_t NoMemoryForImage = 9;
constexpr uint8_t BadIdentification = 10;
constexpr uint8_t ReadFailure = 11;
}  // namespace DriverResult

namespace ModuleResult {
constexpr uint16_t Loaded = 0;
constexpr uint16_t Corrupt = 1;
constexpr uint16_t UnknownFormat = 3;
constexpr uint16_t NoMemory = 4;
}  // namespace ModuleResult

// Reads the driver image at `offset` of the file into a conventional block
// of its own (`image`, to be freed by the caller on success).
uint8_t ReadDriverImage(std::string_view fileName, uint32_t offset, DriverImageHeader& card,
                        platform::Segment& image);

// The conventional block for `bytes` bytes; false when there is none free.
bool AllocateBlock(uint32_t bytes, platform::Segment& block);

// Where a loaded module's bytes are held: expanded memory or a conventional block.
struct ModuleMemory {
    bool inExpandedMemory = false;
    uint16_t expandedHandle = 0;
    platform::Segment segment = 0;
};

// Reads the module from `offset` of the open file to its end. A module larger
// than any memory of the machine could hold is refused before it is read, so
// that a huge file never becomes a huge allocation.
uint16_t ReadModule(pc::Machine& machine, platform::FileHandle file, uint32_t offset, bool expanded,
                    std::vector<uint8_t>& data);

// Holds `bytes` in expanded memory when asked and there is room (else
// `useExpandedMemory` becomes 0), or in a conventional block.
std::optional<ModuleMemory> HoldModule(pc::Machine& machine, uint32_t bytes, uint16_t& useExpandedMemory);
void ReleaseModule(pc::Machine& machine, const ModuleMemory& memory);

// The header record: 0-31 title, 32-35 format, 36-45 the counts of channels,
// orders, patterns, instruments and samples (16-bit each), 46 initial speed,
// 47 initial tempo, 48-51 the module's size in bytes, 82-113 the 32 channel
// slots (the channel's number, 255 when unused); the rest zero.
void FillModuleHeader(const ModuleInfo& info, uint32_t moduleBytes, platform::ModuleHeaderRecord& header);

}  // namespace sound
