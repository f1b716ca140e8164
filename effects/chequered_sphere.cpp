/*
 * Builds a ball once and tumbles it over a picture that is already in memory. Each frame starts
 * from a fresh copy of that picture in an off-screen buffer; the turned and depth-sorted faces are
 * drawn on top and the result is shown. The torus effect has to run first, because
 * BackgroundPicture is taken from it and released here.
 */
#include "effects/chequered_sphere.h"

#include <cmath>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "effects/effect_globals.h"
#include "effects/tumbling_model.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/screen.h"

// The bare ring-centre terms divide by 2.5846479089 in x but 2.546479089 in y.
void BuildSphere(RingPoints& points, RingFaces& faces) {
    for (int r = 0; r < RingSteps; ++r) {
        for (int s = 0; s < TubeSteps; ++s) {
            const double tube = 90 * std::cos(s / 1.592);
            // Each ring takes ten consecutive points. For r = 0 and s = 0 the tube term is 90 and
            // the ring centre adds 1, so point 0 is (91, 0, 0).
            points[10 * r + s] = {Nearest(std::cos(r / 2.5846479089) + tube * std::cos(r / 2.546)),
                                  Nearest(std::sin(r / 2.546479089) + tube * std::sin(r / 2.546)),
                                  Nearest(90 * std::sin(s / 1.59154931))};
        }
    }
    BuildRingFaces(faces);
}

void ChequeredSphere() {
    ScreenBuffer frame = 0;
    Palette palette{};
    RingPoints model, placed;
    RingFaces faces;
    std::array<DepthEntry, RingModelFaces> depths;

    platform::Delay(500);
    ClearScreen(0, VisibleScreen);
    AllocScreen(frame);
    ClearScreen(0, frame);
    data_files::ReadBlock(data_files::SpherePalette, 0, palette.data(), data_files::PaletteBytes);
    CopyScreen(BackgroundPicture, VisibleScreen);
    SetPalette(palette);
    BuildSphere(model, faces);

    TumbleAngles angles;
    do {
        if (EscapeFlag) return;
        // Copying the whole picture also wipes out the ball of the previous frame.
        CopyScreen(BackgroundPicture, frame);
        PlaceModel(model.data(), placed.data(), RingModelPoints, angles.Backwards(), 450);
        SortFacesByDepth(faces.data(), RingModelFaces, placed.data(), depths.data());
        DrawShadedFaces(faces.data(), placed.data(), depths.data(), RingModelFaces, SphereCornerColour, frame);
        ShowBuffer(frame);
        angles.Advance(5, 7, 9);
    } while (!MusicReached(30, 0));

    if (EscapeFlag) return;
    FreeScreen(frame);
    FadeOut(10);
    FreeScreen(BackgroundPicture);
    // The global outlives this effect, so it is zeroed to keep it from naming a freed buffer.
    BackgroundPicture = 0;
    ClearScreen(0, VisibleScreen);
}
