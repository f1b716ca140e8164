/*
 * Builds a ring model once, then for each frame copies the picture over the last one, places and
 * sorts the model, draws its faces and shows the result. Sorting reads the points PlaceModel has
 * just placed, and drawing follows the sorted list, so that order must hold. BackgroundPicture
 * outlives the effect; only the frame buffer is freed here.
 */
#include "effects/torus_over_picture.h"

#include <cmath>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "effects/effect_globals.h"
#include "effects/tumbling_model.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

// Faces count points from 1, so the array index is this number less 1.
int32_t PointNumber(int r, int s) { return 10 * r + s + 1; }

}  // namespace

void BuildRingFaces(RingFaces& faces) {
    for (int r = 0; r < RingSteps; ++r) {
        for (int s = 0; s < TubeSteps; ++s) {
            const int k = 10 * r + s;
            const int32_t nextRing = (k + 10) % RingModelPoints + 1;
            const int32_t nextRingNextTube = PointNumber((r + 1) % RingSteps, (s + 1) % TubeSteps);
            const int32_t nextTube = PointNumber(r, (s + 1) % TubeSteps);
            // The two triangles split a quad along the line from nextRing to nextTube. At r = 15,
            // s = 9 both directions wrap: the faces are {10, 151, 160} and {10, 1, 151}.
            faces[2 * k] = {nextRing, nextTube, PointNumber(r, s)};
            faces[2 * k + 1] = {nextRing, nextRingNextTube, nextTube};
        }
    }
}

// The ring centre, the tube's turn, its cosine and its sine each have their
// own divisor.
void BuildTorus(RingPoints& points, RingFaces& faces) {
    for (int r = 0; r < RingSteps; ++r) {
        for (int s = 0; s < TubeSteps; ++s) {
            // Ten steps over 1.592 make about one full turn. The distance from the axis goes from
            // 170 + 90 = 260 at s = 0 to about 80 at s = 5, while the height stays within 45, so
            // the tube is flattened.
            const double tube = 90 * std::cos(s / 1.592);
            points[PointNumber(r, s) - 1] = {
                Nearest(170 * std::cos(r / 2.546479089) + tube * std::cos(r / 2.546)),
                Nearest(170 * std::sin(r / 2.546479089) + tube * std::sin(r / 2.546)),
                Nearest(45 * std::sin(s / 1.59154931))};
        }
    }
    BuildRingFaces(faces);
}

void TorusOverPicture() {
    ScreenBuffer frame = 0;
    Palette palette{};
    RingPoints model, placed;
    RingFaces faces;
    std::array<DepthEntry, RingModelFaces> depths;

    ClearScreen(0, VisibleScreen);
    AllocScreen(frame);
    ClearScreen(0, frame);
    AllocScreen(BackgroundPicture);
    ClearScreen(0, BackgroundPicture);
    data_files::ReadPaletteAndPicture(data_files::TorusPalette, palette.data(), BackgroundPicture);
    BuildTorus(model, faces);
    ClearScreen(0, VisibleScreen);
    SetPalette(palette);

    TumbleAngles angles;
    do {
        if (EscapeFlag) return;
        CopyScreen(BackgroundPicture, frame);
        PlaceModel(model.data(), placed.data(), RingModelPoints, angles.Backwards(), 850);
        SortFacesByDepth(faces.data(), RingModelFaces, placed.data(), depths.data());
        DrawShadedFaces(faces.data(), placed.data(), depths.data(), RingModelFaces,
                        [](int16_t, int32_t depth) { return TorusCornerColour(depth); }, frame);
        ShowBuffer(frame);
        angles.Advance(9, 11, 13);
    } while (!MusicReached(27, 0));

    if (EscapeFlag) return;
    FreeScreen(frame);
    WhitePalette();
}
