// The picture archive tarnvale.dat and the palette file sphere.pal: what they
// hold, and where each block lies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster.h"

namespace pictures {

// Byte offsets of the archive's blocks; they follow each other without gaps.
namespace offsets {
constexpr uint32_t kTitlePalette = 0;
constexpr uint32_t kTitlePicture = 768;
constexpr uint32_t kUnused = 64768;
constexpr uint32_t kSpritePalette = 128768;
constexpr uint32_t kSpriteScene = 129536;
constexpr uint32_t kStretchedPalette = 193536;
constexpr uint32_t kStretchedPicture = 194304;
constexpr uint32_t kLinePictures = 258304;  // four pictures in a row
constexpr uint32_t kPlasmaPalette = 514304;
constexpr uint32_t kCreditsPalette = 515072;
constexpr uint32_t kCreditsPicture = 515840;
constexpr uint32_t kTorusPalette = 579840;
constexpr uint32_t kTorusPicture = 580608;
constexpr uint32_t kSprite = 644608;
constexpr uint32_t kGreetingsPalette = 645632;
constexpr uint32_t kGreetingsPicture = 646400;
constexpr uint32_t kEndingPalette = 710400;
constexpr uint32_t kEndingPicture = 711168;
constexpr uint32_t kArchiveBytes = 775168;
}  // namespace offsets

using Sprite = std::array<uint8_t, SpriteSize * SpriteSize>;

// Everything the two files hold.
struct PictureSet {
  PalettedPicture title;
  PalettedPicture spriteScene;
  Sprite sprite{};
  PalettedPicture stretched;
  std::array<Picture, 4> linePictures;
  Palette plasma;
  PalettedPicture credits;
  PalettedPicture torusBackground;
  PalettedPicture greetings;
  PalettedPicture ending;
  Palette sphere;
};

// The 775168 bytes of tarnvale.dat.
std::vector<uint8_t> ArchiveBytes(const PictureSet& set);
// The 768 bytes of sphere.pal.
std::vector<uint8_t> SpherePaletteBytes(const PictureSet& set);

}  // namespace pictures
