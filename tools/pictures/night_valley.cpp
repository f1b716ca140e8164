// The picture behind the torus and the chequered ball: the valley by moonlight,
// looking north over the lake. The torus and the ball shade themselves with
// palette entries 111 to 201 and 239 to 255, 0 to 73, so the picture keeps to
// two ramps of its own: the sky and its reflection in 74..110, the mountains in
// 202..238. The torus palette lights them by night and holds a gold ramp for
// the torus; sphere.pal shows the same picture in the colours of dusk and holds
// the ball's red and white ramps.
#include <algorithm>
#include <cmath>

#include "builders.h"
#include "gradient.h"
#include "noise.h"
#include "terrain.h"
#include "vec3.h"

namespace pictures {
namespace {

constexpr int kSkyFirst = 74, kSkyCount = 37;          // 74..110
constexpr int kMountainFirst = 202, kMountainCount = 37;  // 202..238
constexpr int kTorusFirst = 124, kTorusLast = 188;     // far .. near
constexpr int kOddFirst = 111, kOddCount = 91;         // 111..201, far .. near
constexpr int kEvenFirst = 239, kEvenCount = 91;       // 239..255, 0..73, far .. near

constexpr float kPixelAspect = 5.0f / 6.0f;
constexpr int kScale = 2;

enum class Ramp { kSky, kMountain };

struct Sample {
  Ramp ramp;
  float level;  // 0..1 along the ramp
};

const Vec3 kMoonDirection = Normalized({-0.08f, 0.42f, 1.0f});
// The light on the slopes comes from the upper right, so that they model well.
const Vec3 kLightDirection = Normalized({0.55f, 0.75f, -0.45f});

float SkyLevel(Vec3 ray, uint32_t starSeed, float sx, float sy) {
  const float up = std::max(ray.y, 0.0f);
  float level = 0.52f - 0.42f * std::pow(std::min(up * 2.2f, 1.0f), 0.6f);
  const float moon = Dot(ray, kMoonDirection);
  level += 0.35f * std::pow(std::max(moon, 0.0f), 60.0f) + 0.12f * std::pow(std::max(moon, 0.0f), 8.0f);
  if (moon > 0.99965f) level = 1.0f;
  // Stars: a sparse scatter over the upper sky, fixed to the screen.
  const int cx = int(sx / kScale), cy = int(sy / kScale);
  const uint32_t h = Hash(cx, cy, starSeed);
  if (up > 0.06f && (h & 255u) < 3u) level = std::max(level, 0.6f + float((h >> 8) & 255u) / 640.0f);
  return std::min(level, 1.0f);
}

// Marches the ray over the valley; returns the distance to the ground or -1.
float MarchTerrain(Vec3 origin, Vec3 ray, float far) {
  float t = 0.02f, previous = 0.02f;
  float previousGap = origin.y - ValleyHeightFast(origin.x, origin.z);
  while (t < far) {
    const Vec3 p = origin + ray * t;
    const float gap = p.y - ValleyHeightFast(p.x, p.z);
    if (gap < 0) {
      // Refine between the last two steps.
      return previous + (t - previous) * previousGap / (previousGap - gap);
    }
    previous = t;
    previousGap = gap;
    t += std::max(0.003f, gap * 0.4f) * (1.0f + t * 0.2f);
  }
  return -1;
}

float MountainLevel(Vec3 p, float distance) {
  // Fine rock detail: the normal tilted by noise finer than the terrain's grid.
  const float bumpX = FractalNoise(p.x * 45, p.z * 45, 3, 52u) - 0.5f;
  const float bumpZ = FractalNoise(p.x * 45 + 7, p.z * 45, 3, 53u) - 0.5f;
  const Vec3 n = Normalized(ValleyNormal(p.x, p.z) + Vec3{bumpX * 0.9f, 0, bumpZ * 0.9f});
  const float light = std::pow(std::max(0.0f, Dot(n, kLightDirection)), 1.3f);
  // Snow on the heights, on the gentler slopes up there.
  const float snow = Smoothstep(0.5f, 0.62f, p.y + 0.1f * FractalNoise(p.x * 9, p.z * 9, 3, 50u)) *
                     Smoothstep(0.5f, 0.75f, n.y);
  const float rock = 0.06f + 0.55f * light + 0.08f * (FractalNoise(p.x * 40, p.z * 40, 2, 51u) - 0.5f);
  float level = rock * (1 - snow) + (0.45f + 0.55f * light) * snow;
  // Haze in the distance lifts the darks towards the sky's horizon.
  const float haze = 1 - std::exp(-distance * 0.3f);
  level = level + (0.4f - level) * haze * 0.45f;
  return std::clamp(level, 0.0f, 1.0f);
}

Sample Scene(Vec3 origin, Vec3 ray, float sx, float sy) {
  const float far = 6.0f;
  const float ground = MarchTerrain(origin, ray, far);
  // The lake: a flat mirror at lake level, rippled.
  const float toWater = ray.y < 0 ? (kLakeLevel - origin.y) / ray.y : -1.0f;
  if (toWater > 0 && (ground < 0 || toWater < ground)) {
    const Vec3 p = origin + ray * toWater;
    const float ripple = FractalNoise(p.x * 14.0f, p.z * 60.0f, 3, 60u) - 0.5f;
    Vec3 mirrored = Normalized({ray.x + ripple * 0.02f, -ray.y * (1.0f + ripple * 0.25f), ray.z});
    const Sample reflected = Scene(p + Vec3{0, 0.0005f, 0}, mirrored, sx, sy + 9999);
    const float dim = reflected.ramp == Ramp::kSky ? 0.78f : 0.7f;
    return {reflected.ramp, reflected.level * dim};
  }
  if (ground > 0) return {Ramp::kMountain, MountainLevel(origin + ray * ground, ground)};
  return {Ramp::kSky, SkyLevel(ray, 7u, sx, sy)};
}

Rgb RampColour(const Gradient& gradient, int step, int count) { return gradient.At(float(step) / float(count - 1)); }

void FillRamp(Palette& palette, int first, int count, const Gradient& gradient) {
  for (int i = 0; i < count; ++i) palette.Set((first + i) & 255, RampColour(gradient, i, count));
}

const Gradient kNightSky{{0.0f, Rgb8(2, 4, 18)},   {0.3f, Rgb8(12, 24, 70)}, {0.55f, Rgb8(50, 80, 140)},
                         {0.8f, Rgb8(140, 165, 215)}, {1.0f, Rgb8(250, 250, 255)}};
const Gradient kNightMountains{{0.0f, Rgb8(4, 4, 14)},     {0.3f, Rgb8(30, 30, 62)}, {0.6f, Rgb8(95, 100, 145)},
                               {0.85f, Rgb8(185, 195, 225)}, {1.0f, Rgb8(245, 248, 255)}};
const Gradient kDuskSky{{0.0f, Rgb8(14, 2, 24)},    {0.3f, Rgb8(70, 18, 80)}, {0.55f, Rgb8(170, 60, 105)},
                        {0.8f, Rgb8(245, 150, 120)}, {1.0f, Rgb8(255, 240, 200)}};
const Gradient kDuskMountains{{0.0f, Rgb8(4, 10, 14)},     {0.3f, Rgb8(20, 55, 60)}, {0.6f, Rgb8(70, 130, 115)},
                              {0.85f, Rgb8(170, 210, 180)}, {1.0f, Rgb8(240, 255, 240)}};
const Gradient kGold{{0.0f, Rgb8(20, 8, 2)},      {0.35f, Rgb8(120, 50, 10)}, {0.7f, Rgb8(235, 160, 50)},
                     {0.9f, Rgb8(255, 225, 130)}, {1.0f, Rgb8(255, 255, 230)}};
// The ball's ramps: dark at the far side, most of the range in the lit half
// that faces the viewer.
const Gradient kBallRed{{0.0f, Rgb8(10, 0, 0)},     {0.5f, Rgb8(90, 6, 4)}, {0.8f, Rgb8(210, 25, 15)},
                        {0.95f, Rgb8(255, 110, 80)}, {1.0f, Rgb8(255, 220, 200)}};
const Gradient kBallWhite{{0.0f, Rgb8(8, 8, 12)},     {0.5f, Rgb8(80, 80, 95)}, {0.8f, Rgb8(200, 200, 215)},
                          {0.95f, Rgb8(245, 245, 250)}, {1.0f, Rgb8(255, 255, 255)}};

}  // namespace

NightValley MakeNightValley() {
  const Camera camera = Camera::LookAt({-0.22f, 0.3f, -1.0f}, {0.1f, 0.26f, 1.0f}, 190.0f * kScale,
                                       PictureWidth * kScale / 2.0f, PictureHeight * kScale / 2.0f, kPixelAspect);
  NightValley result;
  Picture& picture = result.picture.picture;
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) {
      // Two samples on the diagonal; the pixel takes the ramp of the majority (the
      // mountains on a tie) and their mean level.
      float levels[2] = {0, 0};
      int counts[2] = {0, 0};
      for (int k = 0; k < kScale; ++k) {
        const float sx = float(x * kScale + k) + 0.5f, sy = float(y * kScale + k) + 0.5f;
        const Sample s = Scene(camera.position, camera.Ray(sx, sy), sx, sy);
        levels[int(s.ramp)] += s.level;
        ++counts[int(s.ramp)];
      }
      const int ramp = counts[1] >= counts[0] ? 1 : 0;
      const float level = levels[ramp] / float(counts[ramp]);
      picture.At(x, y) = ramp == 0 ? uint8_t(kSkyFirst + DitheredLevel(level, kSkyCount, x, y))
                                   : uint8_t(kMountainFirst + DitheredLevel(level, kMountainCount, x, y));
    }
  }

  Palette& torus = result.picture.palette;  // unused entries stay black, entry 0 too
  FillRamp(torus, kSkyFirst, kSkyCount, kNightSky);
  FillRamp(torus, kMountainFirst, kMountainCount, kNightMountains);
  for (int i = 111; i <= 201; ++i) {
    const int step = std::clamp(i, kTorusFirst, kTorusLast) - kTorusFirst;
    torus.Set(i, RampColour(kGold, step, kTorusLast - kTorusFirst + 1));
  }

  Palette& sphere = result.sphere;
  FillRamp(sphere, kSkyFirst, kSkyCount, kDuskSky);
  FillRamp(sphere, kMountainFirst, kMountainCount, kDuskMountains);
  FillRamp(sphere, kOddFirst, kOddCount, kBallRed);
  FillRamp(sphere, kEvenFirst, kEvenCount, kBallWhite);
  return result;
}

}  // namespace pictures
