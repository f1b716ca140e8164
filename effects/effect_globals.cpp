/*
 * Holds the background picture that one effect hands to another.
 */
#include "effects/effect_globals.h"

ScreenBuffer BackgroundPicture = 0;

void ResetEffectGlobals() { BackgroundPicture = 0; }
