// The generator's image types: true-colour working images, indexed pictures in
// the archive's layout, and VGA palettes with 6-bit components.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pictures {

constexpr int PictureWidth = 320;
constexpr int PictureHeight = 200;
constexpr int PictureBytes = PictureWidth * PictureHeight;
constexpr int PaletteBytes = 768;
constexpr int SpriteSize = 32;

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
inline Rgb Clamped(Rgb c) {
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)};
}
inline float Luma(Rgb c) { return 0.30f * c.r + 0.59f * c.g + 0.11f * c.b; }

inline float Smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A true-colour image, components nominally 0..1.
class RgbImage {
 public:
  RgbImage(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb& At(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
  const Rgb& At(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  // Alpha-blends colour into pixel (x, y), ignoring positions outside the image.
  void Blend(int x, int y, Rgb colour, float alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
    Rgb& p = At(x, y);
    p = Mix(p, colour, std::min(alpha, 1.0f));
  }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// A grey-level coverage mask (0..1), used for lettering and shapes.
class Mask {
 public:
  Mask() = default;
  Mask(int width, int height) : width_(width), height_(height), values_(size_t(width) * height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  float& At(int x, int y) { return values_[size_t(y) * width_ + x]; }
  float At(int x, int y) const { return values_[size_t(y) * width_ + x]; }
  // Zero outside the mask.
  float Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return At(x, y);
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<float> values_;
};

// Averages factor x factor blocks: renders made at a multiple of the target
// size become anti-aliased.
inline RgbImage Downsample(const RgbImage& source, int factor) {
  RgbImage result(source.Width() / factor, source.Height() / factor);
  const float weight = 1.0f / float(factor * factor);
  for (int y = 0; y < result.Height(); ++y) {
    for (int x = 0; x < result.Width(); ++x) {
      Rgb sum;
      for (int j = 0; j < factor; ++j) {
        for (int i = 0; i < factor; ++i) sum = sum + source.At(x * factor + i, y * factor + j);
      }
      result.At(x, y) = sum * weight;
    }
  }
  return result;
}

// 256 entries of red, green and blue, each 0..63, as the VGA DAC takes them.
struct Palette {
  std::array<uint8_t, PaletteBytes> bytes{};

  void Set(int index, Rgb colour) {
    const Rgb c = Clamped(colour);
    bytes[size_t(index) * 3 + 0] = uint8_t(std::lround(c.r * 63));
    bytes[size_t(index) * 3 + 1] = uint8_t(std::lround(c.g * 63));
    bytes[size_t(index) * 3 + 2] = uint8_t(std::lround(c.b * 63));
  }
  Rgb Get(int index) const {
    return {bytes[size_t(index) * 3] / 63.0f, bytes[size_t(index) * 3 + 1] / 63.0f,
            bytes[size_t(index) * 3 + 2] / 63.0f};
  }
};

// 320x200 colour indices, row after row.
struct Picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(PictureBytes, 0);
  uint8_t& At(int x, int y) { return pixels[size_t(y) * PictureWidth + x]; }
  uint8_t At(int x, int y) const { return pixels[size_t(y) * PictureWidth + x]; }
};

// A picture together with the palette it is shown in.
struct PalettedPicture {
  Palette palette;
  Picture picture;
};

// The 4x4 ordered-dither threshold at (x, y), in 0..1.
inline float BayerThreshold(int x, int y) {
  static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (kBayer[y & 3][x & 3] + 0.5f) / 16.0f;
}

// Ramp index for level 0..1 over `count` entries, ordered-dithered at (x, y).
inline int DitheredLevel(float level, int count, int x, int y) {
  const float scaled = std::clamp(level, 0.0f, 1.0f) * float(count - 1);
  const int base = int(std::floor(scaled));
  const int step = (scaled - float(base)) > BayerThreshold(x, y) ? 1 : 0;
  return std::min(base + step, count - 1);
}

}  // namespace pictures
