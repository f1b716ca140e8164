// One builder per picture of the archive.
#pragma once

#include <array>

#include "archive.h"
#include "lettering.h"

namespace pictures {

// The lake at dusk under the title, at kRenderScale times 320x200.
RgbImage RenderDuskLake();
PalettedPicture MakeTitle(const Fonts& fonts);
PalettedPicture MakeEnding(const Fonts& fonts);
std::array<Picture, 4> MakeLinePictures(const Fonts& fonts);
PalettedPicture MakeStretchedPicture();

// The torus effect's picture and palette, and sphere.pal for the ball shown
// over the same picture afterwards.
struct NightValley {
  PalettedPicture picture;
  Palette sphere;
};
NightValley MakeNightValley();

struct SpriteScene {
  PalettedPicture picture;
  Sprite sprite;
};
SpriteScene MakeSpriteScene();

Palette MakePlasmaPalette();
PalettedPicture MakeCredits(const Fonts& fonts);
PalettedPicture MakeGreetings(const Fonts& fonts);

// All of them.
PictureSet BuildPictureSet(const Fonts& fonts);

}  // namespace pictures
