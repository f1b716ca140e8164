// The valley all the landscape pictures show: mountains around a lake basin.
#pragma once

#include "vec3.h"

namespace pictures {

// World units: x east, z north, y up; the valley spans -1..1 in x and z.
constexpr float kLakeLevel = 0.10f;

// Ground height at (x, z), about 0..1.
float ValleyHeight(float x, float z);
// The same from a precomputed grid, bilinear between its points: much faster,
// for marching rays. Outside the grid it falls back to ValleyHeight.
float ValleyHeightFast(float x, float z);
// Unit surface normal at (x, z), from the grid.
Vec3 ValleyNormal(float x, float z);

}  // namespace pictures
