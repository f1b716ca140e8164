#include "builders.h"
namespace pictures {
SpriteScene MakeSpriteScene() { return {}; }
Palette MakePlasmaPalette() { return {}; }
PalettedPicture MakeCredits(const Fonts&) { return {}; }
PalettedPicture MakeGreetings(const Fonts&) { return {}; }
}
