#include "terrain.h"

#include <algorithm>
#include <cmath>

#include "noise.h"
#include "raster.h"

namespace pictures {

float ValleyHeight(float x, float z) {
  // The basin: an elongated bowl around the lake, its floor below lake level.
  const float dx = (x - 0.05f) / 1.15f, dz = (z + 0.05f) / 0.8f;
  const float radius = std::sqrt(dx * dx + dz * dz);
  const float bowl = Smoothstep(0.12f, 1.05f, radius);
  const float ridges = RidgedNoise(x * 1.9f + 4.0f, z * 1.9f + 2.0f, 6, 7u);
  const float rolling = FractalNoise(x * 3.1f, z * 3.1f, 4, 19u);
  const float mountains = bowl * (0.18f + 0.85f * ridges * ridges) + 0.10f * rolling * bowl;
  return 0.02f + 0.55f * bowl + 0.62f * mountains;
}

Vec3 ValleyNormal(float x, float z) {
  constexpr float e = 0.004f;
  const float hx = ValleyHeight(x + e, z) - ValleyHeight(x - e, z);
  const float hz = ValleyHeight(x, z + e) - ValleyHeight(x, z - e);
  return Normalized({-hx, 2 * e, -hz});
}

}  // namespace pictures
