// The program's icon: a gold T of the title's lettering over the dusk lake of
// the title picture, in a square with rounded corners.
#pragma once

#include <cstdint>
#include <vector>

#include "lettering.h"

namespace pictures {

// size x size pixels of red, green, blue and alpha bytes.
std::vector<uint8_t> MakeIcon(const Fonts& fonts, const RgbImage& duskLake, int size);

}  // namespace pictures
