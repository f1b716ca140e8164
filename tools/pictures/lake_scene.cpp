// The lake at the foot of the mountains: at dusk under the title, by moonlight
// under the closing words.
#include <cmath>
#include <string>

#include "builders.h"
#include "gradient.h"
#include "composition.h"
#include "logo.h"
#include "noise.h"
#include "quantize.h"

namespace pictures {
namespace {

constexpr int kScale = kRenderScale;
constexpr int kWidth = PictureWidth * kScale, kHeight = PictureHeight * kScale;

struct LakeStyle {
  Gradient sky;             // top of the picture (0) to the horizon (1)
  Rgb glow;                 // around the sun or moon
  Rgb disc;                 // the sun or moon itself
  float discX, discY, discRadius;
  float cloudAmount;
  Rgb cloudLit, cloudShade;
  int stars;                // how many stars
  Rgb layers[4];            // mountain ranges, far to near
  Rgb water;                // tint of the reflections
  Rgb foreground;
  uint32_t seed;
};

constexpr float kHorizon = 0.64f;  // the far shore, as a share of the height

// Height of mountain range `layer` above the horizon at u, as a share of the height.
float RangeHeight(int layer, float u, uint32_t seed) {
  static constexpr float kBase[4] = {0.06f, 0.045f, 0.03f, 0.012f};
  static constexpr float kAmplitude[4] = {0.40f, 0.30f, 0.16f, 0.07f};
  static constexpr float kFrequency[4] = {2.6f, 3.8f, 6.0f, 11.0f};
  const float ridge = RidgedNoise(u * kFrequency[layer], float(layer) * 7.3f + 0.5f, 6, seed + uint32_t(layer));
  // Higher peaks towards the sides leave a gap in the middle for the sun.
  const float side = 0.35f + 0.65f * Smoothstep(0.0f, 0.8f, std::fabs(u - 0.5f) * 2);
  return kBase[layer] + kAmplitude[layer] * ridge * ridge * side;
}

// Sky, sun and clouds at (u, v), v from the top (0) to the horizon.
Rgb SkyAt(const LakeStyle& style, float u, float v, bool withDisc) {
  Rgb colour = style.sky.At(v / kHorizon);
  const float aspect = float(kWidth) / float(kHeight);
  const float dx = (u - style.discX) * aspect, dy = v - style.discY;
  const float distance = std::sqrt(dx * dx + dy * dy);
  colour = colour + style.glow * (0.55f * std::exp(-distance / 0.12f) + 0.25f * std::exp(-distance / 0.4f));
  if (style.cloudAmount > 0) {
    const float n = FractalNoise(u * 4.0f, v * 22.0f, 5, style.seed + 40u);
    const float band = Smoothstep(0.15f, 0.45f, v / kHorizon) * (1 - Smoothstep(0.85f, 1.0f, v / kHorizon));
    const float cloud = Smoothstep(0.6f, 0.8f, n) * band * style.cloudAmount;
    const float lit = std::exp(-std::fabs(u - style.discX) * 2.5f);
    colour = Mix(colour, Mix(style.cloudShade, style.cloudLit, lit), cloud);
  }
  // The disc itself is left out of the reflection, where the glitter stands for it.
  if (withDisc) colour = Mix(colour, style.disc, Smoothstep(style.discRadius + 0.004f, style.discRadius - 0.002f, distance));
  return colour;
}

// What the far shore shows at (u, v): mountains over sky.
Rgb ShoreAt(const LakeStyle& style, float u, float v, bool withDisc = true) {
  for (int layer = 3; layer >= 0; --layer) {
    const float top = kHorizon - RangeHeight(layer, u, style.seed);
    if (v < top) continue;
    const float depth = (v - top) / (kHorizon - top);
    const float texture = FractalNoise(u * 40.0f, v * 40.0f, 3, style.seed + 70u + uint32_t(layer));
    Rgb colour = style.layers[layer] * (0.85f + 0.3f * texture);
    // Mist gathers at the foot of each range.
    const Rgb mist = style.sky.At(1.0f);
    colour = Mix(colour, mist, 0.35f * Smoothstep(0.3f, 1.0f, depth) * (1.0f - 0.25f * float(layer)));
    // A rim of light along the crest, on the side of the sun or moon.
    const float rim = (1 - Smoothstep(0.0f, 0.012f, v - top)) * std::exp(-std::fabs(u - style.discX) * 3.0f);
    return colour + style.glow * (0.5f * rim);
  }
  return SkyAt(style, u, v, withDisc);
}

void AddStars(RgbImage& image, const LakeStyle& style) {
  Scatter scatter(style.seed + 5u);
  for (int i = 0; i < style.stars; ++i) {
    const float u = scatter.Unit(), v = scatter.Unit() * scatter.Unit() * kHorizon * 0.9f;
    const float brightness = 0.3f + 0.7f * scatter.Unit() * scatter.Unit();
    const int x = int(u * kWidth), y = int(v * kHeight);
    if (v > kHorizon - RangeHeight(0, u, style.seed) - 0.01f) continue;
    for (int j = 0; j < kScale; ++j) {
      for (int k = 0; k < kScale; ++k) image.Blend(x + k, y + j, {0.9f, 0.92f, 1.0f}, brightness);
    }
  }
}

// Mirrored shore with ripples, and a glittering path under the sun or moon.
Rgb WaterAt(const LakeStyle& style, float u, float v) {
  const float below = v - kHorizon;
  const float ripple = FractalNoise(u * 6.0f, below * 160.0f / (0.05f + below * 4), 3, style.seed + 90u);
  const float mirrored = kHorizon - below * (0.9f + 0.2f * ripple) - 0.002f;
  const float du = (ripple - 0.5f) * 0.02f * (0.3f + below * 6);
  Rgb colour = ShoreAt(style, u + du, std::max(mirrored, 0.0f), false) * style.water;
  const float path = std::exp(-std::pow((u - style.discX) / (0.02f + below * 0.22f), 2.0f));
  const float glitter = Smoothstep(0.62f, 0.85f, FractalNoise(u * 160.0f, below * 900.0f / (0.1f + below * 6), 2,
                                                           style.seed + 95u));
  const float fade = 1.0f - 0.6f * Smoothstep(0.0f, 0.36f, below);
  colour = colour + (style.glow * 0.8f + style.disc * 0.3f) * (path * glitter * fade);
  // Darker water towards the viewer.
  return colour * (1.0f - 0.35f * Smoothstep(0.0f, 0.36f, below));
}

// Dark banks with pines at both sides of the foreground.
float ForegroundCover(float u, float v, uint32_t seed) {
  // The bank's top edge: high at the picture's side, down to the bottom by w = 0.3.
  auto bank = [](float w) { return 0.7f + 0.3f * Smoothstep(0.0f, 0.3f, w); };
  const float leftEdge = bank(u), rightEdge = bank(1 - u) + 0.06f;
  float cover = (v > leftEdge || v > rightEdge) ? 1.0f : 0.0f;
  // Pines: stacked triangular tiers, narrow at the top.
  Scatter scatter(seed + 300u);
  for (int tree = 0; tree < 16; ++tree) {
    const bool left = tree < 10;
    const float base = left ? scatter.Range(0.0f, 0.2f) : 1.0f - scatter.Range(0.0f, 0.12f);
    const float ground = left ? bank(base) : bank(1 - base) + 0.06f;
    const float height = scatter.Range(0.18f, 0.42f) * (left ? 1.0f : 0.8f);
    const float width = height * 0.16f;
    const float top = ground - height;
    if (v < top || v > ground) continue;
    const float t = (v - top) / height;
    const float tier = std::fmod(t * 6.0f, 1.0f);
    const float halfWidth = width * (0.15f + 0.85f * t) * (0.55f + 0.45f * tier);
    if (std::fabs(u - base) * (float(kWidth) / float(kHeight)) < halfWidth) cover = 1;
  }
  return cover;
}

RgbImage RenderLake(const LakeStyle& style) {
  RgbImage image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
      image.At(x, y) = v < kHorizon ? ShoreAt(style, u, v) : WaterAt(style, u, v);
    }
  }
  AddStars(image, style);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
      if (ForegroundCover(u, v, style.seed) > 0) image.At(x, y) = style.foreground;
    }
  }
  return image;
}

}  // namespace

RgbImage RenderDuskLake() {
  const LakeStyle dusk{Gradient{{0.0f, Rgb8(18, 10, 48)},
                          {0.35f, Rgb8(70, 30, 95)},
                          {0.65f, Rgb8(185, 70, 90)},
                          {0.88f, Rgb8(250, 150, 80)},
                          {1.0f, Rgb8(255, 205, 120)}},
                 Rgb8(255, 150, 60), Rgb8(255, 240, 190), 0.5f, 0.50f, 0.045f,
                 0.7f, Rgb8(255, 170, 120), Rgb8(90, 40, 90), 40,
                 {Rgb8(120, 70, 120), Rgb8(80, 45, 95), Rgb8(48, 28, 70), Rgb8(25, 14, 40)},
                 Rgb8(190, 160, 200), Rgb8(6, 3, 12), 11u};
  return RenderLake(dusk);
}

PalettedPicture MakeTitle(const Fonts& fonts) {
  RgbImage render = RenderDuskLake();
  PaintCentredMetal(render, fonts.serifBold, "TARNVALE", 118, 600, 118, 6, GoldStyle());
  PaintText(render, fonts.sans, "a demo from the mountain lake", 26, 372, 3, Rgb8(255, 225, 200),
                   Rgb8(30, 10, 30));
  return FinishWithBlackZero(render);
}

PalettedPicture MakeEnding(const Fonts& fonts) {
  LakeStyle night{Gradient{{0.0f, Rgb8(2, 3, 14)},
                           {0.5f, Rgb8(8, 14, 45)},
                           {0.85f, Rgb8(25, 40, 90)},
                           {1.0f, Rgb8(60, 80, 130)}},
                  Rgb8(120, 140, 200), Rgb8(235, 240, 255), 0.72f, 0.22f, 0.04f,
                  0.5f, Rgb8(110, 120, 170), Rgb8(20, 25, 55), 420,
                  {Rgb8(50, 60, 100), Rgb8(30, 38, 75), Rgb8(16, 22, 50), Rgb8(8, 10, 26)},
                  Rgb8(150, 170, 220), Rgb8(2, 2, 6), 23u};
  RgbImage render = RenderLake(night);
  PaintCentredMetal(render, fonts.serifBold, "THE END", 110, 520, 150, 8, SilverStyle());
  PaintText(render, fonts.sans, "thanks for watching", 24, 232, 3, Rgb8(210, 220, 255), Rgb8(0, 0, 10));
  return FinishWithBlackZero(render);
}

}  // namespace pictures
