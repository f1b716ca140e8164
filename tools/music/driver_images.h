// The five sound-card driver images at the start of MUSIC.DAT.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/driver_image.h"

namespace music {

// The image of one card: its header, then zeros up to the room it fills.
std::vector<uint8_t> DriverImage(const sound::DriverImageSlot& slot);

// All five images back to back, ModuleOffset bytes in all.
std::vector<uint8_t> DriverImages();

}  // namespace music
