/*
 * Lays the finished pictures and palettes into one zero-filled buffer, each block at its fixed
 * offset, and returns the sphere's palette as a separate byte vector.
 */
#include "archive.h"

#include <algorithm>
#include <stdexcept>

namespace pictures {
namespace {

template <typename Bytes>
void Put(std::vector<uint8_t>& archive, uint32_t offset, const Bytes& bytes) {
  // A block may end exactly at the end, as the last picture does: 711168 + 64000 = 775168.
  if (offset + bytes.size() > archive.size()) throw std::logic_error("archive block past the end");
  std::copy(bytes.begin(), bytes.end(), archive.begin() + offset);
}

void PutPaletted(std::vector<uint8_t>& archive, uint32_t paletteOffset, const PalettedPicture& p) {
  Put(archive, paletteOffset, p.palette.bytes);
  // The pixels lie right behind their palette, so the palette's offset is enough to place both.
  Put(archive, paletteOffset + PaletteBytes, p.picture.pixels);
}

}  // namespace

std::vector<uint8_t> ArchiveBytes(const PictureSet& set) {
  using namespace offsets;
  std::vector<uint8_t> archive(kArchiveBytes, 0);  // the unused block stays zero
  PutPaletted(archive, kTitlePalette, set.title);
  PutPaletted(archive, kSpritePalette, set.spriteScene);
  PutPaletted(archive, kStretchedPalette, set.stretched);
  for (size_t i = 0; i < set.linePictures.size(); ++i) {
    // The pictures lie 64000 bytes apart: the fourth starts at 450304 and ends at 514304, where
    // the plasma palette begins.
    Put(archive, kLinePictures + uint32_t(i) * PictureBytes, set.linePictures[i].pixels);
  }
  Put(archive, kPlasmaPalette, set.plasma.bytes);
  PutPaletted(archive, kCreditsPalette, set.credits);
  PutPaletted(archive, kTorusPalette, set.torusBackground);
  Put(archive, kSprite, set.sprite);
  PutPaletted(archive, kGreetingsPalette, set.greetings);
  PutPaletted(archive, kEndingPalette, set.ending);
  return archive;
}

std::vector<uint8_t> SpherePaletteBytes(const PictureSet& set) {
  return {set.sphere.bytes.begin(), set.sphere.bytes.end()};
}

}  // namespace pictures
