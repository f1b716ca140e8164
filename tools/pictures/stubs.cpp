#include "builders.h"
namespace pictures {
PalettedPicture MakeStretchedPicture() { return {}; }
NightValley MakeNightValley() { return {}; }
SpriteScene MakeSpriteScene() { return {}; }
Palette MakePlasmaPalette() { return {}; }
PalettedPicture MakeCredits(const Fonts&) { return {}; }
PalettedPicture MakeGreetings(const Fonts&) { return {}; }
}
