/*
 * Loads the title behind a black palette, shows and holds it, then blanks it with lines drawn
 * straight onto the visible screen. FanLineEnd turns a number into a point on the edge,
 * DrawFanLine joins it to the centre, and DrawFan runs through the numbers in order. The flashes
 * that follow change only the palette.
 */
#include "effects/title_wipe.h"

#include <array>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr int16_t CentreX = 160, CentreY = 100;
constexpr int16_t Right = ScreenWidth - 1, Bottom = ScreenHeight - 1;
constexpr uint8_t FanColour = 0;
constexpr int16_t HoldMilliseconds = 1500;
constexpr int16_t FlashMilliseconds = 100;
constexpr std::array<int16_t, 4> FlashRows = {48, 52, 56, 60};

}  // namespace

// Each subtraction makes the number relative to the next edge. Corners come up twice: 319 and 320
// both give (319, 0).
FanEnd FanLineEnd(int line) {
    if (line < ScreenWidth) return {int16_t(line), 0};  // top edge, left to right
    line -= ScreenWidth;
    if (line < ScreenHeight) return {Right, int16_t(line)};  // right edge, downwards
    line -= ScreenHeight;
    if (line < ScreenWidth) return {int16_t(Right - line), Bottom};  // bottom edge, right to left
    line -= ScreenWidth;
    return {0, int16_t(Bottom - line)};  // left edge, upwards
}

void DrawFanLine(int line, ScreenBuffer buffer) {
    const FanEnd end = FanLineEnd(line);
    DrawLine(CentreX, CentreY, end.x, end.y, FanColour, buffer);
}

void DrawFan(ScreenBuffer buffer) {
    for (int line = 0; line < FanLines; ++line) DrawFanLine(line, buffer);
}

// Both palette changes wait for the retrace, so that neither falls in the middle of a displayed
// picture.
void WhiteFlash(int16_t row) {
    WaitForMusic({3, row});
    WaitRetrace();
    WhitePalette();
    platform::Delay(FlashMilliseconds);
    WaitRetrace();
    BlackPalette();
}

void TitleWipe() {
    BlackPalette();
    // Straight into video memory while the DAC is black: never seen half loaded.
    Palette palette{};
    data_files::ReadPaletteAndPicture(data_files::TitlePalette, palette.data(), VisibleScreen);
    WaitForMusic({2, 0});
    SetPalette(palette);
    platform::Delay(HoldMilliseconds);
    if (!WaitForMusicUnlessEscaped({3, 0})) return;
    DrawFan(VisibleScreen);
    for (int16_t row : FlashRows) WhiteFlash(row);
    WaitForMusic({4, 0});
}
