/*
 * Draws a PictureSet into PNG files: the plain pictures, swatches of the palettes, and small
 * software versions of the effects that move a sprite, light line keys, turn solids and run a
 * plasma. WritePreviews sets gScale before anything else, since the picture helpers read it when
 * they write. The effect views draw into copies or fresh buffers, so the set stays unchanged and
 * the views do not depend on each other.
 */
#include "previews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "png_writer.h"

namespace pictures {
namespace {

int gScale = 1;  // magnification of every preview

constexpr float kPi = 3.14159265358979f;

void WritePicture(const std::string& path, const Picture& picture, const Palette& palette) {
  WriteIndexedPng(path, PictureWidth, PictureHeight, picture.pixels, palette, gScale);
}

// Pixel (40, 20) lies in row 1, column 2 of the 16 x 16 cells, so it gets index 18. The swatch
// does not use gScale and stays 256 x 256.
void WriteSwatch(const std::string& path, const Palette& palette) {
  std::vector<uint8_t> cells(256 * 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) cells[size_t(y) * 256 + x] = uint8_t((y / 16) * 16 + x / 16);
  }
  WriteIndexedPng(path, 256, 256, cells, palette);
}

// The keys in colour (14 red, 15 green, 16 white), and as the display shows the
// lit keys: the planar mode's pixels are 16:9 wide.
void WriteLinePicture(const std::string& folder, int number, const Picture& picture, std::vector<int> lit) {
  Palette keys;
  keys.Set(14, {1, 0.2f, 0.2f});
  keys.Set(15, {0.2f, 1, 0.2f});
  keys.Set(16, {1, 1, 1});
  const std::string base = folder + "/lines-" + std::to_string(number);
  WritePicture(base + "-keys.png", picture, keys);
  Palette grey;
  // Keys that are not listed stay black, because a new Palette is all zeros.
  for (int key : lit) grey.Set(key, {1, 1, 1});
  // On a 640x480 screen the window is 569 wide and 200 high.
  constexpr int kWide = 569;
  std::vector<uint8_t> view(size_t(kWide) * PictureHeight);
  for (int y = 0; y < PictureHeight; ++y) {
    // Picks the nearest source column to the left: the last one, 568, reads 568 * 320 / 569 = 319,
    // so the lookup stays inside the picture.
    for (int x = 0; x < kWide; ++x) view[size_t(y) * kWide + x] = picture.At(x * 320 / kWide, y);
  }
  WriteIndexedPng(base + "-shown.png", kWide, PictureHeight, view, grey, std::max(1, gScale / 2 + 1));
}

// The sprite stamped along the first part of its path, as the effect does.
void WriteSpriteTrail(const std::string& path, const PictureSet& set) {
  // A copy, so that the stamps do not reach the set's own picture.
  Picture frame = set.spriteScene.picture;
  double t = 0;
  for (int step = 0; step < 240; ++step) {
    // The sprite's centre swings up to 160 pixels across and 100 down from the middle of the
    // picture. left therefore runs from -16 to 304, half the sprite can hang over an edge, and the
    // stamping loop has to clip.
    const int left = int(std::trunc(160 * std::cos(t * 5 / 1000 * 360))) + 144;
    const int top = int(std::trunc(100 * std::sin(t * 4 / 1000 * 360))) + 84;
    if (step % 3 == 0) {
      for (int y = 0; y < SpriteSize; ++y) {
        for (int x = 0; x < SpriteSize; ++x) {
          const uint8_t c = set.sprite[size_t(y) * SpriteSize + x];
          const int px = left + x, py = top + y;
          if (c != 0 && px >= 0 && py >= 0 && px < PictureWidth && py < PictureHeight) frame.At(px, py) = c;
        }
      }
    }
    // Time also moves on in the steps that stamp nothing, so 240 steps leave 80 stamps, three
    // steps apart.
    t += 0.0174;
  }
  WritePicture(path, frame, set.spriteScene.palette);
  std::vector<uint8_t> big(256 * 256);
  for (int y = 0; y < 256; ++y) {
    // Magnifies the 32 x 32 sprite eight times; index 0 shows here in its palette colour instead
    // of being skipped.
    for (int x = 0; x < 256; ++x) big[size_t(y) * 256 + x] = set.sprite[size_t(y / 8) * SpriteSize + x / 8];
  }
  WriteIndexedPng(std::filesystem::path(path).replace_filename("sprite.png").string(), 256, 256, big,
                  set.spriteScene.palette);
}

// Turns a point in the x-y plane by a, then in y-z by b, then in x-z by c. The order matters,
// since each turn works on the result of the one before.
struct Turn {
  float a, b, c;
  void Apply(float& x, float& y, float& z) const {
    // t holds the new coordinate until the second formula has used the old one.
    float t = x * std::cos(a) - y * std::sin(a);
    y = x * std::sin(a) + y * std::cos(a);
    x = t;
    t = y * std::cos(b) - z * std::sin(b);
    z = y * std::sin(b) + z * std::cos(b);
    y = t;
    t = x * std::cos(c) - z * std::sin(c);
    z = x * std::sin(c) + z * std::cos(c);
    x = t;
  }
};

// Splats a parametric surface over the picture with a depth buffer; colour(z,
// u, v) gives the index from the depth and the surface position (0..1 each).
template <typename Surface, typename Colour>
Picture SplatSurface(const Picture& background, Surface surface, Colour colour, float distance) {
  Picture frame = background;
  std::vector<float> depth(PictureBytes, 1e9f);
  // Neighbouring samples must land no more than about a pixel apart, or the background shows
  // through the surface; a larger or nearer surface needs more steps.
  constexpr int kSteps = 900;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      const float u = float(i) / kSteps, v = float(j) / kSteps;
      float x, y, z;
      surface(u, v, x, y, z);
      // Perspective division around the picture's centre. distance must exceed the surface's reach
      // towards the viewer to keep the divisor positive: the torus reaches 260 against 850, the
      // ball 90 against 450.
      const int sx = int(std::floor(x * 256 / (z + distance))) + 160;
      const int sy = int(std::floor(y * 256 / (z + distance))) + 100;
      if (sx < 0 || sy < 0 || sx >= PictureWidth || sy >= PictureHeight) continue;
      float& d = depth[size_t(sy) * PictureWidth + sx];
      if (z < d) d = z, frame.At(sx, sy) = uint8_t(colour(z, u, v) & 255);
    }
  }
  return frame;
}

void WriteTorusAndBall(const std::string& folder, const PictureSet& set) {
  const Turn turn{0.7f, 0.9f, 0.4f};
  const Picture torus = SplatSurface(
      set.torusBackground.picture,
      [&](float u, float v, float& x, float& y, float& z) {
        const float r = u * 2 * kPi, s = v * 2 * kPi;
        // The tube's section is an ellipse with half-axes 90 and 45 around a circle of radius 170.
        // Depth alone shades it: z = -80 gives index 166 and z = 80 gives 146, so nearer points
        // get higher indices.
        x = (170 + 90 * std::cos(s)) * std::cos(r);
        y = (170 + 90 * std::cos(s)) * std::sin(r);
        z = 45 * std::sin(s);
        turn.Apply(x, y, z);
      },
      [](float z, float, float) { return 156 - int(z) / 8; }, 850);
  WritePicture(folder + "/torus-shaded.png", torus, set.torusBackground.palette);
  const Picture ball = SplatSurface(
      set.torusBackground.picture,
      [&](float u, float v, float& x, float& y, float& z) {
        const float r = u * 2 * kPi, s = v * kPi - kPi / 2;
        x = 90 * std::cos(s) * std::cos(r);
        y = 90 * std::cos(s) * std::sin(r);
        z = 90 * std::sin(s);
        turn.Apply(x, y, z);
      },
      [](float z, float u, float v) {
        // Quads of 16 x 10 around the ball, each split along a diagonal.
        const float fr = u * 16 - std::floor(u * 16), fs = v * 5 - std::floor(v * 5);
        const bool odd = fr + fs <= 1;
        // The two halves of a quad use index ranges 128 apart, so they stay distinct at equal
        // depth: z = -80 gives 196 in one and 68 in the other.
        return odd ? 156 - int(z) / 2 : 28 - int(z) / 2;
      },
      450);
  WritePicture(folder + "/ball-shaded.png", ball, set.sphere);
}

// The first frame of the plasma, by the effect's formulas.
void WritePlasma(const std::string& path, const Palette& palette) {
  uint8_t sine[256], cosine[256];
  for (int k = 0; k < 256; ++k) {
    // The crest rounds to 128 + 128 = 256, which the mask wraps to 0; the cosine table stays
    // within 64..192 and needs no mask. Dividing by 255 makes entry 255 repeat entry 0.
    sine[k] = uint8_t((int(std::nearbyint(128 * std::sin(2 * std::numbers::pi * k / 255))) + 128) & 255);
    cosine[k] = uint8_t(128 + int(std::nearbyint(64 * std::cos(2 * std::numbers::pi * k / 255))));
  }
  std::vector<uint8_t> frame(256 * 256, 0);
  const int p3 = 101, p4 = 15;
  // Starting both loops at 32 leaves a band along the top and left edges on entry 0.
  for (int y = 32; y < 256; ++y) {
    const int a = sine[255 - (p4 & 255)], b = cosine[255 - ((y + p3) & 255)];
    for (int x = 32; x < 256; ++x) {
      // Pixels alternate like a chessboard between two wave sums; the second shifts its lookups by
      // a and b, which are fixed for the row.
      const int v = ((x + y) % 2 == 0) ? sine[(y + p4) & 255] + cosine[(x + p3) & 255] - 1
                                       : cosine[(y + a) & 255] + sine[(x + b) & 255] - 1;
      // Forces an odd index: 200 and 201 both become 201, so entry 0 is left to the border.
      frame[size_t(y) * 256 + x] = uint8_t(((v & 255) & ~1) + 1);
    }
  }
  WriteIndexedPng(path, 256, 256, frame, palette, gScale);
}

}  // namespace

void WritePreviews(const PictureSet& set, const std::string& folder, int scale) {
  gScale = std::max(1, scale);
  std::filesystem::create_directories(folder);
  WritePicture(folder + "/title.png", set.title.picture, set.title.palette);
  WritePicture(folder + "/sprite-scene.png", set.spriteScene.picture, set.spriteScene.palette);
  WriteSpriteTrail(folder + "/sprite-trail.png", set);
  WritePicture(folder + "/stretched.png", set.stretched.picture, set.stretched.palette);
  WriteLinePicture(folder, 1, set.linePictures[0], {14, 16});
  WriteLinePicture(folder, 2, set.linePictures[1], {15});
  WriteLinePicture(folder, 3, set.linePictures[2], {14});
  WriteLinePicture(folder, 4, set.linePictures[3], {15});
  WritePicture(folder + "/torus-background.png", set.torusBackground.picture, set.torusBackground.palette);
  // The torus picture again, this time seen through the sphere's palette.
  WritePicture(folder + "/ball-background.png", set.torusBackground.picture, set.sphere);
  WriteTorusAndBall(folder, set);
  WritePlasma(folder + "/plasma.png", set.plasma);
  WritePicture(folder + "/credits.png", set.credits.picture, set.credits.palette);
  WritePicture(folder + "/greetings.png", set.greetings.picture, set.greetings.palette);
  WritePicture(folder + "/ending.png", set.ending.picture, set.ending.palette);
  const std::pair<const char*, const Palette*> palettes[] = {
      {"title", &set.title.palette},         {"sprite-scene", &set.spriteScene.palette},
      {"stretched", &set.stretched.palette}, {"plasma", &set.plasma},
      {"credits", &set.credits.palette},     {"torus", &set.torusBackground.palette},
      {"sphere", &set.sphere},               {"greetings", &set.greetings.palette},
      {"ending", &set.ending.palette}};
  for (const auto& [name, palette] : palettes) WriteSwatch(folder + "/palette-" + name + ".png", *palette);
}

}  // namespace pictures
