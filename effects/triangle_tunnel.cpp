/*
 * Draws layers of turned triangles, frame by frame, between two white flashes, then runs
 * RandomDissolve on the screen. The trigonometry tables are shared state: the effect swaps in its
 * own set before the loop and rebuilds the full one at its end. The phase moves on only after its
 * frame has been copied to the screen.
 */
#include "effects/triangle_tunnel.h"

#include <array>

#include "demo/music_sync.h"
#include "engine/triangles.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t FullTrigBits = 10;
constexpr uint8_t TunnelTrigBits = 5;

constexpr std::array<Point3, 3> TunnelShape = {{{0, -100, 10}, {-100, 100, 10}, {100, 100, 10}}};

constexpr uint16_t DrawsPerDarkening = 3500;
constexpr uint8_t MaxDarkenings = 63;

// Entry 0 black, entries 1..32 a yellow ramp of 2i - 10, each value sent as a
// byte: the negative values of entries 1..4 arrive as 56, 58, 60 and 62.
void SetTunnelPalette() {
    SetColor(0, 0, 0, 0);
    for (int i = 1; i <= 32; ++i) {
        const uint8_t level = uint8_t(2 * i - 10);
        SetColor(uint8_t(i), level, level, 0);
    }
}

void WhiteFlash() {
    WhitePalette();
    platform::Delay(100);
}

// Draws the 25 layers nearest first, so each farther, smaller one covers the
// ones in front. False when ESC cut the frame short.
bool DrawTunnel(const TunnelPhase& phase, ScreenBuffer frame) {
    std::array<Point3, 3> layer;
    for (int i = 1; i <= TunnelLayers; ++i) {
        if (EscapeFlag) return false;
        // Each layer starts again from TunnelShape, so turns do not add up. The shift to (160,
        // 100) follows the projection, which keeps the screen centre out of the perspective
        // scaling.
        RotatePoints(TunnelShape.data(), layer.data(), 3, 0, 0, phase.TurnOf(i));
        ProjectPoints(layer.data(), 3, 8, phase.DistanceOf(i));
        TranslatePoints(layer.data(), 3, 160, 100, 0);
        // Colours run from 31 for the first layer to 7 for the 25th, which the ramp shows as
        // levels 52 down to 4.
        FillTriangle(int16_t(layer[0].x), int16_t(layer[0].y), int16_t(layer[1].x), int16_t(layer[1].y),
                     int16_t(layer[2].x), int16_t(layer[2].y), uint16_t(32 - i), frame);
    }
    return true;
}

uint32_t LitPixelsOnScreen() {
    uint32_t lit = 0;
    std::array<uint8_t, ScreenWidth> row;
    for (uint32_t offset = 0; offset < FrameBytes; offset += ScreenWidth) {
        platform::ReadBytes(VisibleScreen, uint16_t(offset), row.data(), ScreenWidth);
        for (uint8_t pixel : row) lit += pixel != 0;
    }
    return lit;
}

}  // namespace

// Counts the lit pixels first, because random draws can hit one place twice and only a hit on a
// non-zero pixel counts as cleared. It ends when all are cleared or after 63 darkening steps; with
// nothing lit it ends after one draw.
void RandomDissolve() {
    const uint32_t lit = LitPixelsOnScreen();
    uint32_t cleared = 0;
    uint8_t steps = 0;
    // Starting at 1 brings the first darkening after 3499 draws; later ones take 3500 each.
    uint16_t draws = 1;
    do {
        const uint16_t position = platform::Random(uint16_t(FrameBytes));
        ++draws;
        if (platform::PeekByte(VisibleScreen, position) != 0) {
            platform::PokeByte(VisibleScreen, position, 0);
            ++cleared;
        }
        if (draws == DrawsPerDarkening) {
            draws = 0;
            DarkenStep();
            ++steps;
        }
    } while (cleared != lit && steps != MaxDarkenings);
}

void TriangleTunnel() {
    FreeTrigTables(FullTrigBits);
    BuildTrigTables(TunnelTrigBits);
    TunnelPhase phase;
    WaitForMusic({19, 0});
    WhiteFlash();
    // Done while the palette is white, so old pixels do not appear in the new ramp's colours.
    ClearScreen(0, VisibleScreen);
    SetTunnelPalette();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    if (EscapeFlag) return;

    do {
        ClearScreen(0, frame);
        if (!DrawTunnel(phase, frame)) return;
        CopyScreen(frame, VisibleScreen);
        phase.Advance();
    } while (!MusicReached(24, 0));

    if (EscapeFlag) return;
    WaitRetrace();
    WhiteFlash();
    WaitRetrace();
    BlackPalette();
    ClearScreen(0, VisibleScreen);
    RandomDissolve();
    ClearScreen(0, VisibleScreen);
    FreeScreen(frame);
    FreeTrigTables(TunnelTrigBits);
    BuildTrigTables(FullTrigBits);
}
