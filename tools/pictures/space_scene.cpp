// The sprite scene: a ringed planet in a nebula, and the glass ball that the
// effect stamps around it. The ball has palette entries 224..255 of its own;
// index 0 is transparent around it.
#include <algorithm>
#include <cmath>

#include "builders.h"
#include "gradient.h"
#include "noise.h"
#include "quantize.h"
#include "vec3.h"

namespace pictures {
namespace {

constexpr int kScale = 2;
constexpr float kPixelAspect = 5.0f / 6.0f;  // mode 13h pixels on a 4:3 screen
constexpr int kSceneColours = 224;  // 0..223; the sprite has 224..255

const Vec3 kSun = Normalized({-0.8f, 0.45f, -0.55f});  // towards the light
const Vec3 kRingNormal = Normalized({0.18f, 1.0f, -0.32f});
constexpr float kRingInner = 1.35f, kRingOuter = 2.25f;

Rgb Nebula(float u, float v) {
  const float a = FractalNoise(u * 3.0f, v * 3.0f, 6, 81u);
  const float b = FractalNoise(u * 2.0f + 5, v * 2.0f, 6, 82u);
  const float dust = Smoothstep(0.45f, 0.8f, FractalNoise(u * 6.0f, v * 6.0f, 5, 83u));
  Rgb colour = Rgb8(70, 20, 90) * Smoothstep(0.4f, 0.75f, a) + Rgb8(20, 80, 110) * Smoothstep(0.45f, 0.8f, b);
  colour = colour * (1.0f - 0.7f * dust) + Rgb8(4, 3, 10);
  return colour;
}

// The ring's colour and opacity at distance r from the planet's centre.
float RingOpacity(float r) {
  if (r < kRingInner || r > kRingOuter) return 0;
  const float t = (r - kRingInner) / (kRingOuter - kRingInner);
  const float bands = 0.55f + 0.45f * std::sin(t * 60.0f + 4 * ValueNoise(t * 30, 0.5f, 84u));
  const float gap = (t > 0.62f && t < 0.67f) ? 0.1f : 1.0f;  // a dark division
  return std::clamp(bands * gap * (0.9f - 0.4f * t), 0.0f, 1.0f);
}

Rgb PlanetSurface(Vec3 n) {
  const float latitude = n.y + 0.08f * (FractalNoise(n.x * 4, n.z * 4 + n.y * 2, 4, 85u) - 0.5f);
  const float bands = std::sin(latitude * 17.0f) * 0.5f + 0.5f;
  const Gradient palette{{0.0f, Rgb8(150, 90, 50)}, {0.4f, Rgb8(220, 170, 110)},
                         {0.7f, Rgb8(240, 220, 180)}, {1.0f, Rgb8(190, 120, 70)}};
  return palette.At(bands * 0.8f + 0.2f * FractalNoise(n.x * 12, n.y * 30, 3, 86u));
}

// Light reaching point p: blocked by the planet for points on the ring.
float PlanetShadow(Vec3 p) {
  const float b = Dot(p, kSun), c = Dot(p, p) - 1.0f;
  return (b < 0 && b * b - c > 0) ? 0.08f : 1.0f;
}

Rgb Render(Vec3 origin, Vec3 ray, float u, float v) {
  Rgb colour = Nebula(u, v);
  // Planet.
  const float b = Dot(origin, ray), c = Dot(origin, origin) - 1.0f;
  const float disc = b * b - c;
  float planetT = 1e30f;
  if (disc > 0) {
    planetT = -b - std::sqrt(disc);
    const Vec3 n = origin + ray * planetT;
    const float light = std::max(0.0f, Dot(n, kSun));
    // The ring's shadow falls across the planet.
    const float toRing = -Dot(n, kRingNormal) / Dot(kSun, kRingNormal);
    const Vec3 onRing = n + kSun * toRing;
    const float ringShadow = toRing > 0 ? 1.0f - 0.7f * RingOpacity(Length(onRing)) : 1.0f;
    colour = PlanetSurface(n) * (0.03f + 1.05f * light * ringShadow);
    const float rim = std::pow(1.0f - std::max(0.0f, -Dot(n, ray)), 3.0f);
    colour = colour + Rgb8(120, 160, 255) * (rim * (0.2f + 0.8f * light));
  }
  // Ring, in front of or behind the planet.
  const float denominator = Dot(ray, kRingNormal);
  if (std::fabs(denominator) > 1e-5f) {
    const float t = -Dot(origin, kRingNormal) / denominator;
    if (t > 0 && t < planetT) {
      const Vec3 p = origin + ray * t;
      const float r = Length(p);
      const float opacity = RingOpacity(r);
      if (opacity > 0) {
        const float tone = ValueNoise(r * 40.0f, 0.0f, 87u);
        const Rgb ring = Mix(Rgb8(170, 140, 110), Rgb8(235, 215, 185), tone) * (0.15f + 0.9f * PlanetShadow(p));
        colour = Mix(colour, ring, opacity * 0.9f);
      }
    }
  }
  return colour;
}

void AddStars(RgbImage& image) {
  Scatter scatter(91u);
  for (int i = 0; i < 650; ++i) {
    const int x = int(scatter.Range(0, float(image.Width()))), y = int(scatter.Range(0, float(image.Height())));
    const float brightness = 0.25f + 0.75f * std::pow(scatter.Unit(), 3.0f);
    const Rgb tint = scatter.Unit() < 0.3f ? Rgb8(255, 220, 180) : Rgb8(200, 220, 255);
    const Rgb here = image.At(x, y);
    if (Luma(here) > 0.3f) continue;  // not over the planet or its ring
    for (int j = 0; j < kScale; ++j) {
      for (int k = 0; k < kScale; ++k) image.Blend(x + k, y + j, tint, brightness);
    }
    if (brightness > 0.8f) {  // the brightest get a small cross
      for (int d = -3; d <= 3; ++d) {
        image.Blend(x + d, y, tint, 0.4f), image.Blend(x, y + d, tint, 0.4f);
      }
    }
  }
}

// The glass ball, 32x32: shaded in true colour with its coverage.
void RenderBall(RgbImage& colour, Mask& coverage) {
  constexpr int kSub = 4;
  // 15 pixels across and 13 down show round on the 4:3 screen, with a
  // transparent border all round.
  const float radiusX = 15.0f, radiusY = 13.0f;
  for (int y = 0; y < SpriteSize; ++y) {
    for (int x = 0; x < SpriteSize; ++x) {
      Rgb sum;
      int inside = 0;
      for (int j = 0; j < kSub; ++j) {
        for (int i = 0; i < kSub; ++i) {
          const float px = (float(x) + (float(i) + 0.5f) / kSub - 16.0f) / radiusX;
          const float py = (float(y) + (float(j) + 0.5f) / kSub - 16.0f) / radiusY;
          const float rr = px * px + py * py;
          if (rr >= 1) continue;
          const Vec3 n{px, -py, -std::sqrt(1 - rr)};
          const Vec3 light = Normalized({-0.6f, 0.6f, -0.55f});
          const float diffuse = std::max(0.0f, Dot(n, light));
          const Vec3 reflected = Reflect({0, 0, 1}, n);
          const float specular = std::pow(std::max(0.0f, Dot(reflected, light)), 30.0f);
          const float fresnel = std::pow(1 - std::fabs(n.z), 2.0f);
          Rgb c = Rgb8(10, 60, 150) * (0.25f + 0.9f * diffuse) + Rgb8(120, 220, 255) * (fresnel * 0.8f);
          // Light gathered through the glass at the side away from the light.
          c = c + Rgb8(80, 200, 255) * (0.6f * std::pow(std::max(0.0f, -Dot(n, light)), 2.0f));
          c = c + Rgb{1, 1, 1} * specular;
          // A dark edge keeps the ball apart from whatever lies beneath it.
          c = c * (1.0f - 0.7f * Smoothstep(0.82f, 1.0f, std::sqrt(rr)));
          sum = sum + c;
          ++inside;
        }
      }
      coverage.At(x, y) = float(inside) / (kSub * kSub);
      colour.At(x, y) = inside ? sum * (1.0f / float(inside)) : Rgb{};
    }
  }
}

Sprite MakeBallSprite(Palette& palette) {
  RgbImage colour(SpriteSize, SpriteSize);
  Mask coverage(SpriteSize, SpriteSize);
  RenderBall(colour, coverage);
  ChoosePalette(colour, {kSceneColours, 256 - kSceneColours, 0}, palette);
  const std::vector<uint8_t> mapped = MapToPalette(colour, palette, kSceneColours, 256 - kSceneColours, 0);
  Sprite sprite{};
  for (size_t i = 0; i < sprite.size(); ++i) {
    sprite[i] = coverage.At(int(i % SpriteSize), int(i / SpriteSize)) >= 0.5f ? mapped[i] : 0;
  }
  return sprite;
}

}  // namespace

SpriteScene MakeSpriteScene() {
  const Camera camera = Camera::LookAt({0.0f, 0.8f, -5.4f}, {0.0f, 0.0f, 0.0f}, 150.0f * kScale,
                                       PictureWidth * kScale / 2.0f, PictureHeight * kScale / 2.0f, kPixelAspect);
  RgbImage render(PictureWidth * kScale, PictureHeight * kScale);
  for (int y = 0; y < render.Height(); ++y) {
    for (int x = 0; x < render.Width(); ++x) {
      const float sx = float(x) + 0.5f, sy = float(y) + 0.5f;
      render.At(x, y) = Render(camera.position, camera.Ray(sx, sy), sx / render.Height(), sy / render.Height());
    }
  }
  AddStars(render);
  SpriteScene scene;
  scene.picture.picture = Quantize(Downsample(render, kScale), {0, kSceneColours, 0.7f}, scene.picture.palette);
  // The ball's colours come after the scene's, so that they never mix.
  scene.sprite = MakeBallSprite(scene.picture.palette);
  return scene;
}

}  // namespace pictures
