// The program-wide variables of the effects. Like every global of the program
// they are zero when it starts.
#pragma once

#include "screen/screen_buffer.h"

// The picture the torus loads and leaves in memory; the chequered sphere draws
// over it and frees it.
extern ScreenBuffer BackgroundPicture;

// Back to the start-up state (the tests run the program more than once).
void ResetEffectGlobals();
