#include "builders.h"
namespace pictures {
NightValley MakeNightValley() { return {}; }
SpriteScene MakeSpriteScene() { return {}; }
Palette MakePlasmaPalette() { return {}; }
PalettedPicture MakeCredits(const Fonts&) { return {}; }
PalettedPicture MakeGreetings(const Fonts&) { return {}; }
}
