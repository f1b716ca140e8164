// Helpers the lettered pictures share: centred text, metal styles, and the
// step from a render at twice the size to a paletted picture.
#pragma once

#include <string>

#include "lettering.h"
#include "logo.h"
#include "raster.h"

namespace pictures {

// Renders are made at this multiple of 320x200 and averaged down.
constexpr int kRenderScale = 2;

// Metal lettering centred across the image at height centreY, squeezed to at
// most `width` pixels.
void PaintCentredMetal(RgbImage& image, const Font& font, const std::string& text, int pixelHeight, int width,
                       int centreY, int spacing, const MetalStyle& style);

// Plain lettering with a soft shadow, centred on (centreX, centreY); centreX
// -1 centres it across the image.
void PaintText(RgbImage& image, const Font& font, const std::string& text, int pixelHeight, int centreY,
               int spacing, Rgb colour, Rgb shadow, int centreX = -1);

MetalStyle GoldStyle();
MetalStyle SilverStyle();

// Averages the render down to 320x200 and reduces it to 255 colours plus
// black in entry 0, where the fades and the wipe end.
PalettedPicture FinishWithBlackZero(const RgbImage& render);

}  // namespace pictures
