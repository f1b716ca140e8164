// Metal lettering: a text mask bevelled and shaded like polished chrome or gold.
#pragma once

#include "gradient.h"
#include "raster.h"

namespace pictures {

struct MetalStyle {
  Gradient reflection;  // what the metal mirrors, from the top of the letters (0) to the bottom (1)
  Rgb outline;
  float bevel;          // bevel width in pixels
  float shadowOpacity;
  int shadowOffset;
};

// Paints the mask as metal letters with their outline and drop shadow into the
// image, the mask's top-left corner at (left, top).
void PaintMetalLettering(RgbImage& image, const Mask& mask, int left, int top, const MetalStyle& style);

// The inside distance of every pixel of the mask to its edge, in pixels.
Mask InsideDistance(const Mask& mask);

// Grows the mask by `radius` pixels (a disc).
Mask Dilate(const Mask& mask, int radius);

}  // namespace pictures
