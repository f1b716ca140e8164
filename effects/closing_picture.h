// The three still pictures that close the show.
#pragma once

#include <cstdint>

#include "demo/music_sync.h"

// Shows one picture of tarnvale.dat (its palette at `paletteOffset`, the frame
// right behind it): faded in from black once the music reaches `start`, faded
// out once it reaches `end`. Never looks at EscapeFlag. Returns in mode 13h
// with every pixel 0 and the DAC black.
void ClosingPicture(MusicPosition start, MusicPosition end, uint32_t paletteOffset);
