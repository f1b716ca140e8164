/*
 * Lettering is rendered to a coverage mask, centred by the mask's own size, and painted into a
 * render that is still at kRenderScale. Heights, widths and positions here are therefore in render
 * pixels, and painting has to come before FinishWithBlackZero reduces the result to a palette.
 */
#include "composition.h"

#include "quantize.h"

namespace pictures {

void PaintCentredMetal(RgbImage& image, const Font& font, const std::string& text, int pixelHeight, int width,
                       int centreY, int spacing, const MetalStyle& style) {
  Mask mask = font.Render(text, pixelHeight, spacing, 12);
  // Only the width shrinks, never the height, and the 12-pixel margins count towards the limit: a
  // mask 750 wide with width 600 is scaled by 0.8.
  if (mask.Width() > width) mask = ScaleMask(mask, float(width) / float(mask.Width()), 1.0f);
  PaintMetalLettering(image, mask, (image.Width() - mask.Width()) / 2, centreY - mask.Height() / 2, style);
}

void PaintText(RgbImage& image, const Font& font, const std::string& text, int pixelHeight, int centreY,
               int spacing, Rgb colour, Rgb shadow, int centreX) {
  const Mask mask = font.Render(text, pixelHeight, spacing, 6);
  const int left = (centreX < 0 ? image.Width() / 2 : centreX) - mask.Width() / 2;
  const int top = centreY - mask.Height() / 2;
  // The shadow goes first so the letters cover it. Three blur passes of radius 2 spread 6 pixels,
  // which the margin of 6 just holds.
  PaintMask(image, BlurMask(mask, 2), left + 2, top + 2, shadow, 0.9f);
  PaintMask(image, mask, left, top, colour);
}

MetalStyle GoldStyle() {
  return {Gradient{{0.0f, Rgb8(255, 250, 215)},
                   {0.30f, Rgb8(255, 205, 90)},
                   {0.50f, Rgb8(150, 80, 15)},
                   {0.56f, Rgb8(60, 25, 5)},
                   {0.64f, Rgb8(190, 115, 30)},
                   {1.0f, Rgb8(255, 235, 150)}},
          Rgb8(40, 16, 8), 9.0f, 0.7f, 6};
}

MetalStyle SilverStyle() {
  return {Gradient{{0.0f, Rgb8(40, 60, 140)},
                   {0.40f, Rgb8(170, 200, 255)},
                   {0.52f, Rgb8(255, 255, 255)},
                   {0.55f, Rgb8(40, 35, 60)},
                   {0.70f, Rgb8(110, 90, 120)},
                   {1.0f, Rgb8(230, 220, 240)}},
          Rgb8(10, 10, 30), 8.0f, 0.7f, 6};
}

PalettedPicture FinishWithBlackZero(const RgbImage& render) {
  PalettedPicture result;
  result.palette.Set(0, {0, 0, 0});
  // Averaging comes first, so colours are chosen from the final pixels, blended letter edges
  // included.
  result.picture = Quantize(Downsample(render, kRenderScale), {1, 255, 0.75f}, result.palette, {0});
  return result;
}

}  // namespace pictures
