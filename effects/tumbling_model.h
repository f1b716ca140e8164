// What the effects that tumble a model share: the three rotation counters, the
// pipeline that puts the model on the screen, and the depth list of its faces.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/depth_sort.h"
#include "engine/transform.h"
#include "engine/triangles.h"

// The rasterisers and the visibility test take the low 16 bits of a value.
constexpr int16_t Low16(int32_t value) { return int16_t(uint16_t(uint32_t(value))); }

// The nearest integer, halves to even (the default rounding mode): how the
// models are built from their formulas.
inline int32_t Nearest(double value) { return int32_t(std::nearbyint(value)); }

// Three angle indices, each kept in 0..AngleMask after every step.
struct TumbleAngles {
    uint16_t a1 = 0, a2 = 0, a3 = 0;

    void Advance(uint16_t step1, uint16_t step2, uint16_t step3) {
        a1 = uint16_t((a1 + step1) & AngleMask);
        a2 = uint16_t((a2 + step2) & AngleMask);
        a3 = uint16_t((a3 + step3) & AngleMask);
    }
    // The same angles counted backwards through the tables.
    TumbleAngles Backwards() const {
        return {uint16_t(AngleMask - a1), uint16_t(AngleMask - a2), uint16_t(AngleMask - a3)};
    }
};

// Rotates the model into `placed`, divides by the depth plus `distance` and
// moves the origin to the centre of the screen; z keeps the rotated depth.
inline void PlaceModel(const Point3* model, Point3* placed, uint16_t count, TumbleAngles angles,
                       int32_t distance) {
    RotatePoints(model, placed, count, angles.a1, angles.a2, angles.a3);
    ProjectPoints(placed, count, 8, distance);
    TranslatePoints(placed, count, 160, 100, 0);
}

// The points of a face, by its 1-based numbers.
struct FaceCorners {
    const Point3 &a, &b, &c;
};
inline FaceCorners CornersOf(const Face& face, const Point3* placed) {
    return {placed[Low16(face.v1) - 1], placed[Low16(face.v2) - 1], placed[Low16(face.v3) - 1]};
}

// Entry k is face k with the 32-bit sum of its corners' depths; then the list
// is sorted farthest first.
inline void SortFacesByDepth(const Face* faces, uint16_t count, const Point3* placed, DepthEntry* list) {
    for (uint16_t k = 0; k < count; ++k) {
        const FaceCorners corners = CornersOf(faces[k], placed);
        const uint32_t depth = uint32_t(corners.a.z) + uint32_t(corners.b.z) + uint32_t(corners.c.z);
        list[k] = {int16_t(k + 1), int32_t(depth)};
    }
    SortByDepth(list, count);
}

// Draws the faces in the sorted order with GouraudTriangle, leaving out those
// that turn clockwise on the screen (a visibility value above 0).
// colourOf(faceNumber, depth) gives a corner's colour.
template <typename ColourOf>
void DrawShadedFaces(const Face* faces, const Point3* placed, const DepthEntry* sorted, uint16_t count,
                     ColourOf colourOf, ScreenBuffer frame) {
    for (uint16_t k = 0; k < count; ++k) {
        const int16_t number = sorted[k].face;
        const FaceCorners p = CornersOf(faces[number - 1], placed);
        if (FaceIsVisible(Low16(p.a.x), Low16(p.a.y), Low16(p.b.x), Low16(p.b.y), Low16(p.c.x),
                          Low16(p.c.y)) > 0) {
            continue;
        }
        GouraudTriangle(Low16(p.a.x), Low16(p.a.y), Low16(colourOf(number, p.a.z)), Low16(p.b.x),
                        Low16(p.b.y), Low16(colourOf(number, p.b.z)), Low16(p.c.x), Low16(p.c.y),
                        Low16(colourOf(number, p.c.z)), frame);
    }
}
