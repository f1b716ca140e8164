/*
 * Tumbles three squares and adds a fixed value wherever a face covers a pixel, so overlaps and
 * earlier frames build up into moving colour bands. In each pass the points are turned, the faces
 * sorted by depth and then added to the buffer, which is shown at the end. The buffer is cleared
 * once before the loop, and the build-up depends on its being left alone after that.
 */
#include "effects/additive_fans.h"

#include <array>

#include "demo/music_sync.h"
#include "effects/tumbling_model.h"
#include "engine/lines.h"
#include "engine/triangles.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t FanPoints = 15;
constexpr uint16_t FanFaces = 12;

// Squares of half-width 20, 40 and 10 at depths 20, 40 and 60, each cut into
// four triangles meeting at its centre.
constexpr std::array<Point3, FanPoints> FanShape = {{
    {-20, -20, 20}, {20, -20, 20}, {20, 20, 20}, {-20, 20, 20}, {0, 0, 20},
    {-40, -40, 40}, {40, -40, 40}, {40, 40, 40}, {-40, 40, 40}, {0, 0, 40},
    {-10, -10, 60}, {10, -10, 60}, {10, 10, 60}, {-10, 10, 60}, {0, 0, 60},
}};

// Corners are numbered from 1, so 15 is the last of the 15 points.
constexpr std::array<Face, FanFaces> FanShapeFaces = {{
    {1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5},
    {6, 7, 10}, {7, 8, 10}, {8, 9, 10}, {9, 6, 10},
    {11, 12, 15}, {12, 13, 15}, {13, 14, 15}, {14, 11, 15},
}};

// Two rising and two falling green ramps over entries 0..252; 253..255 black.
void SetFanPalette() {
    // Neighbouring ramps share an end entry and agree on it: entry 63 gets level 63 from the first
    // ramp at i = 63 and from the second at i = 0, so the joins show no jump.
    for (int i = 0; i <= 63; ++i) {
        const uint8_t up = uint8_t(i), down = uint8_t(63 - i);
        SetDacColor(uint8_t(i), 0, up, 0);
        SetDacColor(uint8_t(i + 63), 0, down, 0);
        SetDacColor(uint8_t(i + 126), 0, up, 0);
        SetDacColor(uint8_t(i + 189), 0, down, 0);
    }
}

}  // namespace

void AdditiveFans() {
    ClearScreen(0, VisibleScreen);
    BlackPalette();
    SetFanPalette();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    ClearBuffer(frame);
    TumbleAngles angles;
    std::array<Point3, FanPoints> placed;
    std::array<DepthEntry, FanFaces> depths;

    do {
        if (EscapeFlag) return;
        // The three palette turns are spread through the work of a frame, so the colours move in
        // smaller steps than if they were made together.
        RotatePalette();
        PlaceModel(FanShape.data(), placed.data(), FanPoints, angles, 110);
        RotatePalette();
        SortFacesByDepth(FanShapeFaces.data(), FanFaces, placed.data(), depths.data());
        for (const DepthEntry& entry : depths) {
            const FaceCorners p = CornersOf(FanShapeFaces[entry.face - 1], placed.data());
            // A pixel under one face of each square gains 3 times 5, or 15, in this frame. The sum
            // is the same in whatever order the faces come.
            AddTriangle(Low16(p.a.x), Low16(p.a.y), Low16(p.b.x), Low16(p.b.y), Low16(p.c.x), Low16(p.c.y),
                        FanValue, frame);
        }
        ShowBuffer(frame);
        RotatePalette();
        angles.Advance(5, 7, 9);
    } while (!MusicReached(53, 0));

    FadeToWhite(3);
    FreeScreen(frame);
}
