/*
 * Loads a still picture straight into the visible screen while the palette is black, which hides
 * the loading, and times both fades by the music.
 */
#include "effects/closing_picture.h"

#include "demo/data_files.h"
#include "screen/palette.h"
#include "screen/screen.h"

void ClosingPicture(MusicPosition start, MusicPosition end, uint32_t paletteOffset) {
    ClearScreen(0, VisibleScreen);
    BlackPalette();
    WaitForMusic(start);
    Palette palette{};
    data_files::ReadPaletteAndPicture(paletteOffset, palette.data(), VisibleScreen);
    FadeIn(palette, 25);
    WaitForMusic(end);
    FadeOut(10);
    ClearScreen(0, VisibleScreen);
}
