/*
 * Loads a picture and its palette, then redraws it each frame as four textured triangles that meet
 * at a moving point. Each frame is drawn before the point moves, so the first one has it still at
 * the centre.
 */
#include "effects/stretched_picture.h"

#include <array>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "engine/triangles.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

struct Point {
    int16_t x, y;
};

constexpr Point PictureCentre = {160, 100};
// The frame's edges, clockwise from the top: each is the base of one triangle.
constexpr std::array<std::array<Point, 2>, 4> Edges = {{
    {{{0, 0}, {319, 0}}},
    {{{319, 0}, {319, 199}}},
    {{{319, 199}, {0, 199}}},
    {{{0, 199}, {0, 0}}},
}};

constexpr int16_t Margin = 10;
constexpr int16_t FadeDelay = 5;

}  // namespace

void DrawStretchedFrame(int16_t cx, int16_t cy, ScreenBuffer picture, ScreenBuffer frame) {
    for (const auto& [a, b] : Edges) {
        // The edge corners are the same in picture and frame and only the apex differs, so at
        // (160, 100) each triangle maps onto itself.
        TextureTriangle(a.x, a.y, b.x, b.y, cx, cy, a.x, a.y, b.x, b.y, PictureCentre.x,
                        PictureCentre.y, {0, picture}, frame);
    }
}

void StretchedPicture() {
    ScreenBuffer frame = 0, picture = 0;
    AllocScreen(frame);
    ClearScreen(0, frame);
    AllocScreen(picture);
    ClearScreen(0, picture);
    Palette palette{};
    data_files::ReadPaletteAndPicture(data_files::StretchedPalette, palette.data(), picture);
    SetPalette(palette);
    // From 160, x climbs by 5 to 310, turns, falls by 6 to 10 and turns again. Both coordinates
    // land exactly on their bounds, so y keeps to 10..190.
    BouncingCoordinate cx{PictureCentre.x, 5}, cy{PictureCentre.y, 5};
    CopyScreen(picture, VisibleScreen);

    do {
        if (EscapeFlag != 0) return;
        DrawStretchedFrame(cx.position, cy.position, picture, frame);
        cx.Move(Margin, ScreenWidth - Margin);
        cy.Move(Margin, ScreenHeight - Margin);
        CopyScreen(frame, VisibleScreen);
    } while (!MusicReached(11, 0));

    if (EscapeFlag != 0) return;
    FreeScreen(frame);
    FreeScreen(picture);
    FadeOut(FadeDelay);
}
