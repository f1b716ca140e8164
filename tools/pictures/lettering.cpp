/*
 * Text becomes a coverage mask through FreeType, and the other functions stretch, blur or blend
 * such masks. Each Font owns its own library handle and face. Render is const but sets the face's
 * size and overwrites its glyph slot, so one Font must not render on two threads at once.
 */
#include "lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pictures {

struct Font::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

Font::Font(const std::string& path) : library_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&library_->library) != 0) throw std::runtime_error("cannot start FreeType");
  if (FT_New_Face(library_->library, path.c_str(), 0, &library_->face) != 0) {
    // A throwing constructor never reaches ~Font, so the library is released by hand here.
    FT_Done_FreeType(library_->library);
    throw std::runtime_error("cannot read the font " + path);
  }
}

Font::~Font() {
  // The face goes first, because closing the library also destroys the faces it still holds.
  FT_Done_Face(library_->face);
  FT_Done_FreeType(library_->library);
}

Mask Font::Render(const std::string& text, int pixelHeight, int letterSpacing, int margin) const {
  FT_Face face = library_->face;
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight));
  // FreeType gives these metrics in 64ths of a pixel, hence the shift by 6. The descender is
  // negative below the baseline, so -960 becomes a depth of 15 pixels.
  const int ascender = int(face->size->metrics.ascender >> 6);
  const int descender = int(-face->size->metrics.descender >> 6);

  // First pass measures, second pass draws.
  auto layout = [&](Mask* target) {
    int penX = margin;
    FT_UInt previous = 0;
    int right = 0;
    // Each byte is looked up as one character code, so multi-byte UTF-8 would come out as several
    // glyphs. The unsigned type keeps codes above 127 from turning negative.
    for (unsigned char ch : text) {
      const FT_UInt glyph = FT_Get_Char_Index(face, ch);
      if (previous != 0 && glyph != 0) {
        FT_Vector kerning;
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning) == 0) penX += int(kerning.x >> 6);
      }
      // A glyph that fails to load is skipped without moving the pen, and the next one is kerned
      // against the last glyph drawn.
      if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      const int left = penX + slot->bitmap_left;
      // The baseline lies at margin + ascender, and bitmap_top counts upwards from it: margin 12,
      // ascender 110 and bitmap_top 80 put the top row at 42.
      const int top = margin + ascender - slot->bitmap_top;
      if (target) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = left + int(column), y = top + int(row);
            if (x < 0 || y < 0 || x >= target->Width() || y >= target->Height()) continue;
            const float value = bitmap.buffer[row * unsigned(bitmap.pitch) + column] / 255.0f;
            // Where neighbouring glyphs overlap, the stronger coverage wins, so the value stays
            // within 1.
            target->At(x, y) = std::max(target->At(x, y), value);
          }
        }
      }
      right = std::max(right, left + int(bitmap.width));
      penX += int(slot->advance.x >> 6) + letterSpacing;
      previous = glyph;
    }
    // The pen drops the spacing added after the last letter. Taking the larger value keeps both
    // ink that overhangs its advance and the room of a trailing space.
    return std::max(right, penX - letterSpacing);
  };
  // The measured extent already includes the left margin, so only the right one is added.
  const int width = layout(nullptr) + margin;
  Mask mask(width, ascender + descender + 2 * margin);
  layout(&mask);
  return mask;
}

Fonts::Fonts(const std::string& folder)
    : sansBold(folder + "/DejaVuSans-Bold.ttf"),
      serifBold(folder + "/DejaVuSerif-Bold.ttf"),
      sans(folder + "/DejaVuSans.ttf"),
      sansCondensedBold(folder + "/DejaVuSansCondensed-Bold.ttf") {}

Mask ScaleMask(const Mask& source, float scaleX, float scaleY) {
  const int width = std::max(1, int(std::lround(source.Width() * scaleX)));
  const int height = std::max(1, int(std::lround(source.Height() * scaleY)));
  Mask result(width, height);
  // Sample each target pixel's footprint on a 4x4 grid of bilinear taps.
  auto bilinear = [&](float x, float y) {
    // Taps near the left and top edges can be negative, where floor rounds down but a plain cast
    // would round towards zero.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float tx = x - float(x0), ty = y - float(y0);
    const float a = source.Get(x0, y0), b = source.Get(x0 + 1, y0);
    const float c = source.Get(x0, y0 + 1), d = source.Get(x0 + 1, y0 + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float sum = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          // Subtracting 0.5 puts whole coordinates at source pixel centres. At scale 0.5, target
          // pixel 3 takes taps from 5.75 to 7.25, centred between source pixels 6 and 7.
          sum += bilinear((float(x) + (float(i) + 0.5f) / 4) / scaleX - 0.5f,
                          (float(y) + (float(j) + 0.5f) / 4) / scaleY - 0.5f);
        }
      }
      result.At(x, y) = sum / 16;
    }
  }
  return result;
}

void PaintMask(RgbImage& image, const Mask& mask, int left, int top, Rgb colour, float opacity) {
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) image.Blend(left + x, top + y, colour, mask.At(x, y) * opacity);
  }
}

Mask BlurMask(const Mask& source, int radius) {
  // The border of 2 * radius on each side keeps coverage that one pass pushes over the edge, so
  // the next can carry some back.
  Mask a(source.Width() + 4 * radius, source.Height() + 4 * radius);
  for (int y = 0; y < source.Height(); ++y) {
    for (int x = 0; x < source.Width(); ++x) a.At(x + 2 * radius, y + 2 * radius) = source.At(x, y);
  }
  Mask b(a.Width(), a.Height());
  const float norm = 1.0f / float(2 * radius + 1);
  // Each pass blurs rows from a into b, then columns from b back into a, so the result always ends
  // in a. At radius 2 that takes 5 + 5 reads per pixel instead of 25.
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < a.Height(); ++y) {
      for (int x = 0; x < a.Width(); ++x) {
        float sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += a.Get(x + k, y);
        b.At(x, y) = sum * norm;
      }
    }
    for (int y = 0; y < a.Height(); ++y) {
      for (int x = 0; x < a.Width(); ++x) {
        float sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += b.Get(x, y + k);
        a.At(x, y) = sum * norm;
      }
    }
  }
  // Crop back to the source frame: the blur's spill past the edge is dropped
  // so that the result lines up with the source.
  Mask result(source.Width(), source.Height());
  for (int y = 0; y < source.Height(); ++y) {
    for (int x = 0; x < source.Width(); ++x) result.At(x, y) = a.At(x + 2 * radius, y + 2 * radius);
  }
  return result;
}

}  // namespace pictures
