// A chequered ball tumbling over the picture the torus left in memory, in the
// colours of sphere.pal; frees that picture when it ends.
#pragma once

#include <cstdint>

#include "effects/torus_over_picture.h"

void ChequeredSphere();

// The torus construction without its ring radius: a ball of radius 90 that the
// tube covers twice, one unit off centre in x.
void BuildSphere(RingPoints& points, RingFaces& faces);

// A corner's colour from its rotated depth: odd faces take the ramp from 156
// down, even faces the ramp from 28 down (negative for depths of 58 and more).
constexpr int32_t SphereCornerColour(int16_t face, int32_t depth) {
    return (face % 2 == 0 ? 28 : 156) - depth / 2;
}
