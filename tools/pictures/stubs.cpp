#include "builders.h"
namespace pictures {
std::array<Picture, 4> MakeLinePictures(const Fonts&) { return {}; }
PalettedPicture MakeStretchedPicture() { return {}; }
NightValley MakeNightValley() { return {}; }
SpriteScene MakeSpriteScene() { return {}; }
Palette MakePlasmaPalette() { return {}; }
PalettedPicture MakeCredits(const Fonts&) { return {}; }
PalettedPicture MakeGreetings(const Fonts&) { return {}; }
}
