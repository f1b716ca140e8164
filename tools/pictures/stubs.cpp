/*
 * Gives the palette and both pictures as value-initialised results, ignoring the fonts.
 */
#include "builders.h"
namespace pictures {
Palette MakePlasmaPalette() { return {}; }
PalettedPicture MakeCredits(const Fonts&) { return {}; }
PalettedPicture MakeGreetings(const Fonts&) { return {}; }
}
