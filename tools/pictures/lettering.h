// Anti-aliased lettering with FreeType: text becomes a coverage mask that the
// pictures shade and blend into their palettes.
#pragma once

#include <memory>
#include <string>

#include "raster.h"

namespace pictures {

class Font {
 public:
  // Opens a TrueType font; throws std::runtime_error with a clear message when
  // the file is missing or unreadable.
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Renders one line of text at the given pixel height (em size), with extra
  // spacing between letters. The mask has a margin of `margin` pixels all round.
  Mask Render(const std::string& text, int pixelHeight, int letterSpacing = 0, int margin = 2) const;

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};

// The fonts the pictures letter with, from one folder of DejaVu fonts.
struct Fonts {
  explicit Fonts(const std::string& folder);
  Font sansBold;
  Font serifBold;
  Font sans;
  Font sansCondensedBold;
};

// Scales a mask with independent factors, averaging the covered source area.
Mask ScaleMask(const Mask& source, float scaleX, float scaleY);

// Blends `colour` through the mask into the image with the mask's top-left
// corner at (left, top).
void PaintMask(RgbImage& image, const Mask& mask, int left, int top, Rgb colour, float opacity = 1.0f);

// A blurred copy (box blur, three passes), for glows and shadows.
Mask BlurMask(const Mask& source, int radius);

}  // namespace pictures
