/*
 * Shapes the ground by blending a winding floor into ridged mountains according to the distance
 * from the valley axis. ValleyHeight evaluates the noise directly; ValleyHeightFast interpolates
 * samples of it, and ValleyNormal takes differences of those. The samples are built on first use
 * and only read afterwards.
 */
#include "terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "noise.h"
#include "raster.h"

namespace pictures {

float ValleyHeight(float x, float z) {
  // The valley runs north-south and winds a little; the coordinates are warped
  // so that the shores and slopes are irregular.
  const float wx = x + 0.22f * (FractalNoise(x * 1.3f, z * 1.3f, 3, 3u) - 0.5f);
  const float wz = z + 0.22f * (FractalNoise(x * 1.3f + 9.0f, z * 1.3f, 3, 4u) - 0.5f);
  const float axis = 0.22f * std::sin(wz * 1.8f + 0.4f);
  // Distance from the axis in half-widths, which grow northwards: 0.32 at wz = -1, 0.52 at wz = 1.
  // The divisor must stay positive, so wz must stay above -4.2.
  const float across = std::fabs(wx - axis) / (0.42f + 0.1f * wz);
  const float slope = Smoothstep(0.2f, 1.6f, across);
  // The floor dips under the lake in the middle and rises to the passes at both ends.
  const float floor = 0.03f + 0.30f * Smoothstep(0.45f, 1.4f, std::fabs(wz + 0.1f));
  const float ridges = RidgedNoise(x * 1.3f + 4.0f, z * 1.3f + 2.0f, 5, 7u);
  const float mountains = slope * (0.25f + 0.85f * ridges);
  const float rolling = FractalNoise(x * 5.0f, z * 5.0f, 3, 19u);
  return floor + 0.9f * mountains + 0.05f * rolling * slope;
}

namespace {

// 800 steps of 0.008 cover 6.4 units: x from -3.2 to 3.2, z from -2.4 to 4.0.
constexpr float kGridLeft = -3.2f, kGridNear = -2.4f, kGridSpacing = 0.008f;
constexpr int kGridPoints = 801;

const std::vector<float>& HeightGrid() {
  static const std::vector<float> grid = [] {
    std::vector<float> g(size_t(kGridPoints) * kGridPoints);
    for (int j = 0; j < kGridPoints; ++j) {
      for (int i = 0; i < kGridPoints; ++i) {
        g[size_t(j) * kGridPoints + i] =
            ValleyHeight(kGridLeft + float(i) * kGridSpacing, kGridNear + float(j) * kGridSpacing);
      }
    }
    return g;
  }();
  return grid;
}

}  // namespace

float ValleyHeightFast(float x, float z) {
  const float gx = (x - kGridLeft) / kGridSpacing, gz = (z - kGridNear) / kGridSpacing;
  // The last row and column are excluded because the blend also reads the next point each way.
  if (gx < 0 || gz < 0 || gx >= kGridPoints - 1 || gz >= kGridPoints - 1) return ValleyHeight(x, z);
  const int i = int(gx), j = int(gz);
  const float tx = gx - float(i), tz = gz - float(j);
  const std::vector<float>& g = HeightGrid();
  const float* row = &g[size_t(j) * kGridPoints + i];
  const float a = row[0], b = row[1], c = row[kGridPoints], d = row[kGridPoints + 1];
  return (a + (b - a) * tx) * (1 - tz) + (c + (d - c) * tx) * tz;
}

Vec3 ValleyNormal(float x, float z) {
  constexpr float e = 0.008f;
  const float hx = ValleyHeightFast(x + e, z) - ValleyHeightFast(x - e, z);
  const float hz = ValleyHeightFast(x, z + e) - ValleyHeightFast(x, z - e);
  // The slopes are hx / 2e and hz / 2e; scaling the vector by 2e avoids the divisions.
  return Normalized({-hx, 2 * e, -hz});
}

}  // namespace pictures
