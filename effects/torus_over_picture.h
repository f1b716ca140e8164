// A Gouraud-shaded torus tumbling over a picture of the archive; the picture
// stays in memory as BackgroundPicture for the chequered sphere.
#pragma once

#include <array>
#include <cstdint>

#include "engine/transform.h"

// The models of the torus and of the sphere: 16 ring steps of 10 tube steps,
// point v(r, s) = 10r + s + 1, two faces per quad.
constexpr int RingSteps = 16;
constexpr int TubeSteps = 10;
constexpr int RingModelPoints = RingSteps * TubeSteps;
constexpr int RingModelFaces = 2 * RingModelPoints;
using RingPoints = std::array<Point3, RingModelPoints>;
using RingFaces = std::array<Face, RingModelFaces>;

void TorusOverPicture();

void BuildTorus(RingPoints& points, RingFaces& faces);
// The faces of both models; the last ring connects back to the first.
void BuildRingFaces(RingFaces& faces);

// A corner's colour from its rotated depth: 128 + 28 - z div 8.
constexpr int32_t TorusCornerColour(int32_t depth) { return 156 - depth / 8; }
