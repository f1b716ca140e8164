// The first two closing pictures: the credits over a glowing grid plain at
// sunset, the greetings under the northern lights.
#include <algorithm>
#include <cmath>
#include <string>

#include "builders.h"
#include "composition.h"
#include "gradient.h"
#include "lettering.h"
#include "noise.h"

namespace pictures {
namespace {

constexpr int kWidth = PictureWidth * kRenderScale, kHeight = PictureHeight * kRenderScale;

void AddStars(RgbImage& image, int count, float maxV, uint32_t seed) {
  Scatter scatter(seed);
  for (int i = 0; i < count; ++i) {
    // The product of two random factors crowds the stars towards the top of the sky; the
    // brightness below leans towards faint stars in the same way.
    const int x = int(scatter.Range(0, kWidth)), y = int(scatter.Unit() * scatter.Unit() * maxV * kHeight);
    const float brightness = 0.2f + 0.8f * scatter.Unit() * scatter.Unit();
    // A star is a square of kRenderScale pixels, the size of one pixel in the final picture.
    for (int j = 0; j < kRenderScale; ++j) {
      for (int k = 0; k < kRenderScale; ++k) image.Blend(x + k, y + j, {0.9f, 0.95f, 1.0f}, brightness);
    }
  }
}

// A striped sun sinking into a plain of glowing grid lines.
RgbImage GridPlain() {
  constexpr float kHorizon = 0.6f;
  const Gradient sky{{0.0f, Rgb8(3, 4, 20)}, {0.6f, Rgb8(30, 12, 60)}, {0.9f, Rgb8(110, 30, 90)},
                     {1.0f, Rgb8(200, 70, 100)}};
  RgbImage image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
      if (v < kHorizon) {
        // Dividing by the horizon fits the whole gradient into the sky.
        image.At(x, y) = sky.At(v / kHorizon);
        continue;
      }
      // The plain: lines at whole units of depth and of sideways distance.
      const float below = v - kHorizon;
      // Perspective: depth is the inverse of the distance below the horizon, 1 at 0.08 below it
      // and 0.2 at the bottom edge.
      const float depth = 0.08f / below;
      // Sideways distance per pixel grows with depth, so the lines along the plain meet at the
      // middle of the horizon.
      const float side = (u - 0.5f) * depth * 2.6f;
      const float fadeFar = Smoothstep(0.0f, 0.12f, below);
      // Brightness by distance to the nearest whole number: 1 on the line, falling to 1/e at the
      // given width. Coordinate 2.9 lies 0.1 from a line.
      auto lineGlow = [](float coordinate, float width) {
        const float f = coordinate - std::floor(coordinate);
        const float d = std::min(f, 1 - f);
        return std::exp(-d * d / (width * width));
      };
      // The slope of 0.08 / below times the height of one row. Lines are made at least that wide,
      // or the far ones would fall between rows and break up into flicker patterns.
      const float pixelDepth = 0.08f / (below * below) / kHeight;  // depth covered by one pixel row
      const float across = lineGlow(depth * 3.0f, std::max(0.03f, pixelDepth * 3.0f));
      const float along = lineGlow(side * 7.0f, std::max(0.03f, depth * 0.004f * 2.6f * 7.0f));
      // Taking the larger value keeps crossings no brighter than the lines; the glow drops to a
      // quarter at the horizon.
      const float glow = std::max(across, along) * (0.25f + 0.75f * fadeFar);
      const Rgb ground = Mix(Rgb8(60, 15, 60), Rgb8(8, 4, 22), Smoothstep(0.0f, 0.25f, below));
      image.At(x, y) = Mix(ground, Rgb8(80, 230, 255), glow * 0.85f);
    }
  }
  // The sun, cut by widening dark bands towards the horizon.
  const float cx = 0.5f * kWidth, cy = kHorizon * kHeight, radius = 0.2f * kHeight;
  // The loop stops at the horizon, which runs through the sun's centre, so only the upper half is
  // drawn.
  for (int y = int(cy - radius) - 2; y < int(cy); ++y) {
    for (int x = int(cx - radius) - 2; x < int(cx + radius) + 2; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      // Fades the rim over one pixel instead of leaving a jagged edge.
      const float cover = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      const float t = (cy - float(y)) / radius;  // 1 at the top, 0 at the horizon
      const float band = std::fmod(float(y), 12.0f) / 12.0f;
      // Of every 12 rows the first few are skipped and show the sky: none from t = 0.6 upwards,
      // five at t = 0.3, ten close to the horizon.
      if (t < 0.6f && band < (0.6f - t) * 1.3f) continue;
      image.Blend(x, y, Mix(Rgb8(255, 60, 120), Rgb8(255, 230, 90), t), cover);
    }
  }
  AddStars(image, 260, kHorizon * 0.8f, 101u);
  return image;
}

// Curtains of light over a dark range of mountains.
RgbImage NorthernLights() {
  const Gradient sky{{0.0f, Rgb8(1, 3, 10)}, {0.7f, Rgb8(6, 18, 32)}, {1.0f, Rgb8(20, 50, 60)}};
  RgbImage image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
      Rgb colour = sky.At(v / 0.8f);
      for (int curtain = 0; curtain < 2; ++curtain) {
        const float c = float(curtain);
        // The curtain's lower edge, a slow wave roughened by noise. The second curtain hangs 0.14
        // higher and has its own phase.
        const float base = 0.52f - 0.14f * c + 0.09f * std::sin(u * (5.0f + 2 * c) + 1.3f * c) +
                           0.05f * (FractalNoise(u * 3.0f, c * 5, 3, 111u) - 0.5f);
        // Light rises from the edge only; the margin of 0.01 leaves room for the soft fade in the
        // strength below.
        if (v > base + 0.01f) continue;
        const float height = base - v;
        // The noise changes far faster across than down, which draws it out into upright rays.
        const float rays = Smoothstep(0.3f, 0.9f, FractalNoise(u * 70.0f + c * 13, v * 1.5f, 3, 112u + uint32_t(c)));
        // The light decays with height, to 1/e after 0.12 of the picture for the first curtain and
        // 0.18 for the second, which is also fainter.
        const float strength = std::exp(-height / (0.12f + 0.06f * c)) * (0.35f + 0.65f * rays) *
                               Smoothstep(0.01f, -0.005f, v - base) * (0.9f - 0.35f * c) *
                               (curtain == 0 ? 1.0f : Smoothstep(0.0f, 0.1f, height));
        const Rgb tint = Mix(Rgb8(60, 255, 140), Rgb8(170, 60, 200), Smoothstep(0.0f, 0.3f, height));
        // The light is added, so that the sky and the other curtain shine through.
        colour = colour + tint * strength;
      }
      image.At(x, y) = colour;
    }
  }
  // The stars go in before the mountains, which then cover those that lie too low.
  AddStars(image, 300, 0.75f, 113u);
  // Two ranges of mountains, black against the glow.
  for (int layer = 0; layer < 2; ++layer) {
    // The far, lighter range comes first so that the near one is painted over it.
    const Rgb shade = layer == 0 ? Rgb8(10, 22, 30) : Rgb8(2, 6, 10);
    for (int x = 0; x < kWidth; ++x) {
      const float u = (float(x) + 0.5f) / kWidth;
      const float ridge = RidgedNoise(u * (6.0f + 4.0f * float(layer)), float(layer) * 3.0f, 6, 120u + uint32_t(layer));
      // A higher ridge value means a smaller v, so a taller peak: the far crest runs from 0.8 at
      // ridge 0 to 0.6 at ridge 1, the near one from 0.88 to 0.76.
      const float top = (layer == 0 ? 0.8f : 0.88f) - (layer == 0 ? 0.2f : 0.12f) * ridge;
      for (int y = int(top * kHeight); y < kHeight; ++y) {
        const float v = (float(y) + 0.5f) / kHeight;
        // Faint light on the crest facing the curtains.
        const float rim = (1 - Smoothstep(0.0f, 0.01f, v - top)) * (layer == 0 ? 0.5f : 0.3f);
        image.At(x, y) = Mix(shade, Rgb8(40, 120, 90), rim);
      }
    }
  }
  return image;
}

// A role of the credits in light cyan over a dark halo, so that it reads on
// the sun as well as on the night sky.
void PaintRole(RgbImage& image, const Font& font, const char* role, int centreY) {
  // This kHeight is the height of the letters and hides the picture height of the same name. The
  // margin gives the blur room to spread around them.
  constexpr int kHeight = 17, kSpacing = 6, kMargin = 12;
  Mask halo = BlurMask(font.Render(role, kHeight, kSpacing, kMargin), 4);
  for (int y = 0; y < halo.Height(); ++y) {
    // Blurring thins the mask out; the factor makes everything from 0.2 upwards solid again and
    // leaves a soft rim.
    for (int x = 0; x < halo.Width(); ++x) halo.At(x, y) = std::min(1.0f, halo.At(x, y) * 5.0f);
  }
  // The halo has to be painted before the text, which would otherwise be darkened by it.
  PaintMask(image, halo, image.Width() / 2 - halo.Width() / 2, centreY - halo.Height() / 2, Rgb8(8, 2, 26), 0.95f);
  PaintText(image, font, role, kHeight, centreY, kSpacing, Rgb8(120, 220, 255), Rgb8(0, 0, 20));
}

}  // namespace

PalettedPicture MakeCredits(const Fonts& fonts) {
  RgbImage render = GridPlain();
  PaintCentredMetal(render, fonts.serifBold, "CREDITS", 84, 560, 58, 8, GoldStyle());
  struct Row {
    const char* role;
    const char* name;
  };
  static constexpr Row kRows[] = {{"CODE", "Kestrel"}, {"GRAPHICS", "Moraine"}, {"MUSIC", "Scree"}};
  // Positions are in pixels of the enlarged render. The roles stand at 128, 204 and 280, each name
  // 30 below its role.
  int y = 128;
  for (const Row& row : kRows) {
    PaintRole(render, fonts.sansBold, row.role, y);
    PaintText(render, fonts.serifBold, row.name, 40, y + 30, 2, Rgb8(255, 240, 220), Rgb8(40, 0, 40));
    y += 76;
  }
  PaintText(render, fonts.sans, "every pixel and every note made by our own code", 17, 378, 1,
            Rgb8(200, 210, 255), Rgb8(0, 0, 0));
  return FinishWithBlackZero(render);
}

PalettedPicture MakeGreetings(const Fonts& fonts) {
  RgbImage render = NorthernLights();
  PaintCentredMetal(render, fonts.serifBold, "GREETINGS", 80, 580, 54, 6, SilverStyle());
  static constexpr const char* kGroups[] = {"Basalt", "Cirrus",  "Fjellrev", "Glacier Crew", "Heron",  "Juniper",
                                            "Lichen", "Nimbus", "Obsidian", "Quartz",       "Rime", "Tundra"};
  // Fills four rows of three, left to right; the bound must match the length of kGroups. Entry 7
  // falls in column 1 and row 2: centred across the picture at height 210, with its neighbours 200
  // pixels to either side.
  for (int i = 0; i < 12; ++i) {
    const int column = i % 3, row = i / 3;
    PaintText(render, fonts.sansBold, kGroups[i], 25, 126 + row * 42, 1, Rgb8(225, 255, 235), Rgb8(0, 10, 10),
              kWidth / 2 + (column - 1) * 200);
  }
  PaintText(render, fonts.sans, "and everyone who still codes in mode 13h", 19, 372, 1, Rgb8(190, 230, 220),
            Rgb8(0, 0, 0));
  return FinishWithBlackZero(render);
}

}  // namespace pictures
