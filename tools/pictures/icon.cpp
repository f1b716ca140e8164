#include "icon.h"

#include <algorithm>
#include <cmath>

#include "composition.h"
#include "logo.h"

namespace pictures {
namespace {

// Each icon is drawn at this multiple of its size and averaged down.
constexpr int kSupersample = 4;

// Bilinear sample of the image at (x, y) in pixel units, clamped to its edges.
Rgb Sample(const RgbImage& image, float x, float y) {
  const float fx = std::clamp(x - 0.5f, 0.0f, float(image.Width() - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, float(image.Height() - 1));
  const int x0 = int(fx), y0 = int(fy);
  const int x1 = std::min(x0 + 1, image.Width() - 1), y1 = std::min(y0 + 1, image.Height() - 1);
  const float tx = fx - float(x0), ty = fy - float(y0);
  return Mix(Mix(image.At(x0, y0), image.At(x1, y0), tx), Mix(image.At(x0, y1), image.At(x1, y1), tx), ty);
}

// The middle square of the lake, with the sun and its path on the water.
RgbImage SquareOfLake(const RgbImage& lake, int side) {
  const float crop = float(lake.Height());
  const float left = (float(lake.Width()) - crop) / 2;
  RgbImage square(side, side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      square.At(x, y) = Sample(lake, left + (float(x) + 0.5f) * crop / float(side), (float(y) + 0.5f) * crop / float(side));
    }
  }
  return square;
}

// The rows and columns the mask covers at half coverage or more.
struct InkBox {
  int left, top, right, bottom;
};
InkBox InkOf(const Mask& mask) {
  InkBox box{mask.Width(), mask.Height(), 0, 0};
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      if (mask.At(x, y) < 0.5f) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

// How much of pixel (x, y) lies inside a square of `size` with corners rounded by `radius`.
float RoundedSquareCover(int x, int y, int size, float radius) {
  const float half = float(size) / 2;
  const float dx = std::max(std::fabs(float(x) + 0.5f - half) - (half - radius), 0.0f);
  const float dy = std::max(std::fabs(float(y) + 0.5f - half) - (half - radius), 0.0f);
  return std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
}

}  // namespace

std::vector<uint8_t> MakeIcon(const Fonts& fonts, const RgbImage& duskLake, int size) {
  const int side = size * kSupersample;
  RgbImage image = SquareOfLake(duskLake, side);

  const Mask letter = fonts.serifBold.Render("T", int(float(side) * 0.92f), 0, side / 8);
  const InkBox ink = InkOf(letter);
  MetalStyle gold = GoldStyle();
  gold.bevel = float(side) * 0.035f;
  gold.shadowOffset = std::max(1, side / 40);
  const int left = (side - (ink.left + ink.right)) / 2;
  const int top = (side - (ink.top + ink.bottom)) / 2;
  PaintMetalLettering(image, letter, left, top, gold);

  const RgbImage icon = Downsample(image, kSupersample);
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t(size) * size_t(size) * 4);
  const float radius = float(size) * 0.18f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgb c = Clamped(icon.At(x, y));
      for (const float component : {c.r, c.g, c.b, RoundedSquareCover(x, y, size, radius)}) {
        rgba.push_back(uint8_t(std::lround(component * 255)));
      }
    }
  }
  return rgba;
}

}  // namespace pictures
