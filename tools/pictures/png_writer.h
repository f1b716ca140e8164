// Indexed PNG files, for looking at the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace pictures {

// Writes width x height indices with the palette (6-bit components widened to
// 8 bits), each pixel magnified to scale x scale; throws std::runtime_error
// when the file cannot be written.
void WriteIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                     const Palette& palette, int scale = 1);

// Writes width x height pixels of red, green, blue and alpha bytes.
void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace pictures
