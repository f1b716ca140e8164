// MUSIC.DAT as a whole: the five driver images, then the module.
#pragma once

#include <cstdint>
#include <vector>

namespace music {

std::vector<uint8_t> BuildMusicDat();

}  // namespace music
