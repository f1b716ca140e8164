/*
 * Turns, moves and projects lists of 3D points in integer arithmetic, and clears or shows a frame
 * buffer. Rotation multiplies by table entries scaled by 256 and shifts the scale out again, so
 * BuildTrigTables must have run before RotatePoints. The other point functions work in place, and
 * sums and products wrap at 32 bits.
 */
#include "engine/transform.h"

#include <cstring>

#include "engine/fixed_point.h"
#include "platform/memory.h"

using engine::DivideTruncating;
using engine::WrapAdd;

namespace {

struct Turn {
    int32_t sine, cosine;
};

// The mask makes angles wrap around the circle: with 256 entries, angle 300 reads entry 44.
Turn TurnOf(uint16_t angle) {
    const uint16_t index = angle & AngleMask;
    return {SinTable[index], CosTable[index]};
}

// (a * p + b * q) >> 8 with 32-bit products and sum, one arithmetic shift of
// the whole sum (rounding toward minus infinity).
int32_t Combine(int32_t a, int32_t p, int32_t b, int32_t q) {
    // The cast to signed comes before the shift, which keeps the sign: 100 * 181 gives 70, and
    // -100 * 181 gives -71.
    return int32_t(uint32_t(a) * uint32_t(p) + uint32_t(b) * uint32_t(q)) >> 8;
}

}  // namespace

void RotatePoints(const Point3* source, Point3* destination, uint16_t count, uint16_t angleX,
                  uint16_t angleY, uint16_t angleZ) {
    const Turn a = TurnOf(angleX), b = TurnOf(angleY), c = TurnOf(angleZ);
    for (uint32_t k = 0; k < count; ++k) {
        // The coordinates are copied first, so destination may overwrite the same point of source.
        const int32_t x = source[k].x, y = source[k].y, z = source[k].z;
        // Each turn works on the rounded results of the one before, so the order matters. A
        // quarter turn about x has sine 256 and cosine 0 and takes y = 10 to z1 = -10.
        const int32_t y1 = Combine(y, a.cosine, z, a.sine);
        const int32_t z1 = Combine(z, a.cosine, y, -a.sine);
        const int32_t x2 = Combine(x, b.cosine, z1, b.sine);
        const int32_t z2 = Combine(z1, b.cosine, x, -b.sine);
        const int32_t x3 = Combine(x2, c.cosine, y1, c.sine);
        const int32_t y3 = Combine(y1, c.cosine, x2, -c.sine);
        destination[k] = {x3, y3, z2};
    }
}

void TranslatePoints(Point3* points, uint16_t count, int32_t dx, int32_t dy, int32_t dz) {
    for (uint32_t k = 0; k < count; ++k) {
        points[k] = {WrapAdd(points[k].x, dx), WrapAdd(points[k].y, dy), WrapAdd(points[k].z, dz)};
    }
}

void ProjectPoints(Point3* points, uint16_t count, uint8_t shift, int32_t distance) {
    // Only the low five bits of shift count, since shifting a 32-bit value by 32 or more is
    // undefined; 33 acts as 1.
    const uint32_t bits = shift & 31u;
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t q = WrapAdd(points[k].z, distance);
        if (q == 0) continue;
        // With x = 50, shift 8 and q = 400 this is 12800 / 400 = 32. z keeps its unprojected
        // value.
        points[k].x = DivideTruncating(int32_t(uint32_t(points[k].x) << bits), q);
        points[k].y = DivideTruncating(int32_t(uint32_t(points[k].y) << bits), q);
    }
}

void ClearBuffer(ScreenBuffer buffer) {
    if (uint8_t* plain = platform::PlainMemory(buffer)) {
        std::memset(plain, 0, FrameBytes);
    } else {
        platform::FillBytes(buffer, 0, 0, FrameBytes);
    }
}

void ShowBuffer(ScreenBuffer buffer) { platform::MoveDwords(buffer, 0, VisibleScreen, 0, FrameBytes / 4); }
