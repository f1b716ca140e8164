// Colour reduction: chooses palette entries for a true-colour image and maps
// the image onto them with error diffusion.
#pragma once

#include <vector>

#include "raster.h"

namespace pictures {

struct QuantizeOptions {
  int firstIndex = 0;   // the entries the image may claim: firstIndex ..
  int count = 256;      // .. firstIndex + count - 1
  float dither = 0.8f;  // share of the error passed on (0: none)
};

// Chooses `count` colours for the image (median cut, then refined by k-means)
// and writes them into the palette from firstIndex on.
void ChoosePalette(const RgbImage& image, const QuantizeOptions& options, Palette& palette);

// Maps the image onto palette entries [first, first + count) (plus the extra
// indices given), with serpentine Floyd-Steinberg diffusion scaled by dither.
// One index per pixel, row after row.
std::vector<uint8_t> MapToPalette(const RgbImage& image, const Palette& palette, int first, int count,
                                  float dither, const std::vector<int>& extraIndices = {});

// Both steps at once, for a 320x200 image.
Picture Quantize(const RgbImage& image, const QuantizeOptions& options, Palette& palette,
                 const std::vector<int>& extraIndices = {});

}  // namespace pictures
