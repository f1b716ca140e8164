// The four grey line drawings of the opening: the valley as a wire mesh, the
// same valley filled with its lake under the moon, the map of the valley, and
// the demo's emblem. The opening exchanges them through three palette keys, so
// each picture carries its drawings in the keys that light them:
//   picture 1: drawing 1 in 14, drawing 2 in 15, pixels of both in 16;
//   picture 2: drawing 2 in 15; picture 3: drawing 3 in 14; picture 4: drawing 4 in 15.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "builders.h"
#include "logo.h"
#include "noise.h"
#include "terrain.h"

namespace pictures {
namespace {

// The planar mode shows the 320x200 window on a 360x480 screen: a pixel is
// 16/9 as wide as it is tall.
constexpr float kPixelAspect = 16.0f / 9.0f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The stretch of the valley the mesh covers.
constexpr float kMeshLeft = -2.4f, kMeshRight = 2.4f, kMeshNear = -2.0f, kMeshFar = 1.6f;
constexpr float kMeshSpacing = 0.06f;

class Drawing {
 public:
  bool At(int x, int y) const { return on_[size_t(y) * PictureWidth + x]; }
  void Plot(int x, int y) {
    if (x >= 0 && y >= 0 && x < PictureWidth && y < PictureHeight) on_[size_t(y) * PictureWidth + x] = true;
  }
  void Line(float x0, float y0, float x1, float y1) {
    const int steps = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float t = float(i) / float(steps);
      Plot(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)));
    }
  }
  // An ellipse that shows as a circle of `radius` pixel heights.
  void Circle(float cx, float cy, float radius) {
    const int steps = int(radius * 8) + 16;
    for (int i = 0; i < steps; ++i) {
      const float a0 = 6.2831853f * float(i) / float(steps), a1 = 6.2831853f * float(i + 1) / float(steps);
      Line(cx + std::cos(a0) * radius / kPixelAspect, cy + std::sin(a0) * radius,
           cx + std::cos(a1) * radius / kPixelAspect, cy + std::sin(a1) * radius);
    }
  }

 private:
  std::vector<bool> on_ = std::vector<bool>(PictureBytes, false);
};

// The frame all four drawings share, so it stays lit through every exchange.
void DrawFrame(Drawing& d) {
  d.Line(6, 4, 313, 4);
  d.Line(6, 195, 313, 195);
  d.Line(6, 4, 6, 195);
  d.Line(313, 4, 313, 195);
  for (const auto& [x, y, dx, dy] : {std::array<int, 4>{3, 1, 1, 1}, {316, 1, -1, 1}, {3, 198, 1, -1},
                                      {316, 198, -1, -1}}) {
    d.Line(float(x), float(y), float(x + dx * 10), float(y));
    d.Line(float(x), float(y), float(x), float(y + dy * 18));
  }
}

bool InsideFrame(int x, int y) { return x > 7 && x < 312 && y > 5 && y < 194; }

// A depth buffer of the valley's surface seen by the camera, with the water
// flat at lake level when `flooded`.
class SurfaceDepth {
 public:
  SurfaceDepth(const Camera& camera, bool flooded) : camera_(camera), flooded_(flooded) {
    constexpr int kCells = 260;
    auto vertex = [&](int i, int j, float& sx, float& sy, float& depth) {
      const float x = kMeshLeft + (kMeshRight - kMeshLeft) * float(i) / kCells;
      const float z = kMeshNear + (kMeshFar - kMeshNear) * float(j) / kCells;
      camera.Project({x, Height(x, z), z}, sx, sy, depth);
    };
    for (int j = 0; j < kCells; ++j) {
      for (int i = 0; i < kCells; ++i) {
        float x[4], y[4], z[4];
        vertex(i, j, x[0], y[0], z[0]);
        vertex(i + 1, j, x[1], y[1], z[1]);
        vertex(i + 1, j + 1, x[2], y[2], z[2]);
        vertex(i, j + 1, x[3], y[3], z[3]);
        Triangle(x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]);
        Triangle(x[0], y[0], z[0], x[2], y[2], z[2], x[3], y[3], z[3]);
      }
    }
  }
  float Height(float x, float z) const {
    const float h = ValleyHeightFast(x, z);
    return flooded_ ? std::max(h, kLakeLevel) : h;
  }
  float At(int x, int y) const {
    if (x < 0 || y < 0 || x >= PictureWidth || y >= PictureHeight) return -kInfinity;
    return depth_[size_t(y) * PictureWidth + x];
  }
  bool IsSky(int x, int y) const { return At(x, y) == kInfinity; }
  // Plots the world point when no surface lies in front of it.
  void PlotVisible(Drawing& d, Vec3 p) const {
    float sx, sy, depth;
    camera_.Project(p, sx, sy, depth);
    const int x = int(std::lround(sx)), y = int(std::lround(sy));
    if (depth > 0 && depth <= At(x, y) * 1.004f + 0.004f && InsideFrame(x, y)) d.Plot(x, y);
  }
  const Camera& View() const { return camera_; }

 private:
  void Triangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2) {
    const int left = std::max(0, int(std::floor(std::min({x0, x1, x2}))));
    const int right = std::min(PictureWidth - 1, int(std::ceil(std::max({x0, x1, x2}))));
    const int top = std::max(0, int(std::floor(std::min({y0, y1, y2}))));
    const int bottom = std::min(PictureHeight - 1, int(std::ceil(std::max({y0, y1, y2}))));
    const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(area) < 1e-9f) return;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const float px = float(x), py = float(y);
        const float w0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) / area;
        const float w1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < -0.01f || w1 < -0.01f || w2 < -0.01f) continue;
        float& d = depth_[size_t(y) * PictureWidth + x];
        d = std::min(d, w0 * z0 + w1 * z1 + w2 * z2);
      }
    }
  }

  Camera camera_;
  bool flooded_;
  std::vector<float> depth_ = std::vector<float>(PictureBytes, kInfinity);
};

Camera ValleyCamera() {
  return Camera::LookAt({0.0f, 1.15f, -2.1f}, {0.0f, 0.45f, 0.3f}, 230.0f, 160.0f, 100.0f, kPixelAspect);
}

// The mesh lines of the valley; under water only when not flooded.
void DrawMesh(Drawing& d, const SurfaceDepth& surface, bool flooded) {
  constexpr float kStep = 0.0015f;
  auto plot = [&](float x, float z) {
    if (flooded && ValleyHeightFast(x, z) < kLakeLevel) return;
    surface.PlotVisible(d, {x, surface.Height(x, z), z});
  };
  for (float x = kMeshLeft; x <= kMeshRight + 1e-4f; x += kMeshSpacing) {
    for (float z = kMeshNear; z <= kMeshFar; z += kStep) plot(x, z);
  }
  for (float z = kMeshNear; z <= kMeshFar + 1e-4f; z += kMeshSpacing) {
    for (float x = kMeshLeft; x <= kMeshRight; x += kStep) plot(x, z);
  }
}

void DrawStars(Drawing& d, const SurfaceDepth& surface) {
  Scatter scatter(77u);
  for (int i = 0; i < 70; ++i) {
    const int x = int(scatter.Range(10, 310)), y = int(scatter.Range(8, 90));
    if (surface.IsSky(x, y) && surface.IsSky(x, y + 3)) d.Plot(x, y);
  }
}

// Water lines across the lake, broken by ripples, and the moon with its path.
void DrawLake(Drawing& d, const SurfaceDepth& surface) {
  for (int row = 0; row < 60; ++row) {
    const float z = -1.0f + 2.0f * std::pow(float(row) / 60.0f, 1.3f);
    for (int i = 0; i <= 1400; ++i) {
      const float x = -1.0f + 2.0f * float(i) / 1400;
      if (ValleyHeightFast(x, z) >= kLakeLevel - 0.004f) continue;
      if (ValueNoise(x * 30.0f, float(row) * 3.1f, 5u) < 0.42f) continue;
      surface.PlotVisible(d, {x, kLakeLevel, z});
    }
  }
  const float moonX = 172, moonY = 21;
  Drawing moon;
  moon.Circle(moonX, moonY, 10);
  moon.Circle(moonX, moonY, 7);
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) {
      if (moon.At(x, y) && surface.IsSky(x, y)) d.Plot(x, y);
    }
  }
  // The moon's path on the water: dashes narrowing towards the far shore.
  for (int y = 58; y < 190; y += 3) {
    const float half = 2.0f + float(y - 58) * 0.12f;
    for (float x = moonX - half; x <= moonX + half; x += 1) {
      const int px = int(x);
      if (ValueNoise(float(px) * 0.35f, float(y) * 0.7f, 9u) < 0.5f) continue;
      if (!surface.IsSky(px, y) && InsideFrame(px, y)) {
        // Only where the water is the nearest surface.
        const Vec3 ray = surface.View().Ray(float(px), float(y));
        const float t = (kLakeLevel - surface.View().position.y) / ray.y;
        const Vec3 hit = surface.View().position + ray * t;
        if (t > 0 && std::fabs(hit.x) < 1 && std::fabs(hit.z) < 1 && ValleyHeightFast(hit.x, hit.z) < kLakeLevel) {
          d.Plot(px, y);
        }
      }
    }
  }
}

// The valley from above, as contour lines, over a wider area than the mesh.
void DrawMap(Drawing& d) {
  constexpr float kHalfHeight = 1.0f;                    // z: -1..1 over rows 6..193
  constexpr float kUnitsPerRow = 2 * kHalfHeight / 188;  // world units per pixel row
  constexpr float kUnitsPerColumn = kUnitsPerRow * kPixelAspect;
  auto worldX = [](int x) { return (float(x) - 160.0f) * kUnitsPerColumn; };
  auto worldZ = [](int y) { return (100.0f - float(y)) * kUnitsPerRow; };
  std::vector<float> level(PictureBytes);
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) level[size_t(y) * PictureWidth + x] = ValleyHeightFast(worldX(x), worldZ(y));
  }
  auto band = [&](int x, int y, float step) {
    return int(std::floor(level[size_t(y) * PictureWidth + x] / step));
  };
  const float cx = 284, cy = 42;
  auto keptClear = [&](int x, int y) {
    const float dx = (float(x) - cx) * kPixelAspect, dy = float(y) - cy;
    return dx * dx + dy * dy < 38 * 38 || (x < 74 && y > 172);
  };
  for (int y = 6; y < 194; ++y) {
    for (int x = 8; x < 312; ++x) {
      if (keptClear(x, y)) continue;
      const float h = level[size_t(y) * PictureWidth + x];
      const bool water = h < kLakeLevel;
      // Contours: a step between this pixel and its right or lower neighbour.
      const bool contour = band(x, y, 0.09f) != band(x + 1, y, 0.09f) || band(x, y, 0.09f) != band(x, y + 1, 0.09f);
      const bool shore = (h < kLakeLevel) != (level[size_t(y) * PictureWidth + x + 1] < kLakeLevel) ||
                         (h < kLakeLevel) != (level[size_t(y + 1) * PictureWidth + x] < kLakeLevel);
      if ((contour && !water) || shore) d.Plot(x, y);
      if (shore) d.Plot(x, y + 1);
      // Hatching on the water, in short dashes.
      if (water && y % 4 == 0 && ((x + y) / 3) % 4 != 0) {
        const float nearShore = std::min({level[size_t(y) * PictureWidth + x - 3], level[size_t(y) * PictureWidth + x + 3]});
        if (nearShore < kLakeLevel) d.Plot(x, y);
      }
    }
  }
  // Compass rose at the upper right, scale bar at the lower left.
  d.Circle(cx, cy, 14);
  d.Line(cx, cy - 24, cx - 4, cy);
  d.Line(cx, cy - 24, cx + 4, cy);
  d.Line(cx, cy + 24, cx - 4, cy);
  d.Line(cx, cy + 24, cx + 4, cy);
  d.Line(cx - 14, cy, cx + 14, cy);
  d.Line(cx - 2, cy - 34, cx - 2, cy - 28);  // N
  d.Line(cx + 2, cy - 34, cx + 2, cy - 28);
  d.Line(cx - 2, cy - 34, cx + 2, cy - 28);
  for (int i = 0; i <= 4; ++i) d.Line(20.0f + float(i) * 12, 180, 20.0f + float(i) * 12, i % 2 ? 182.0f : 178.0f);
  d.Line(20, 180, 68, 180);
  // Grid ticks along the frame.
  for (int x = 20; x < 310; x += 20) d.Line(float(x), 5, float(x), 8), d.Line(float(x), 191, float(x), 194);
  for (int y = 20; y < 190; y += 20) d.Line(7, float(y), 9, float(y)), d.Line(310, float(y), 312, float(y));
}

// Outline lettering with an inline, stretched for the wide pixels.
void DrawOutlinedText(Drawing& d, const Font& font, const char* text, int width, int centreY) {
  Mask mask = font.Render(text, 96, 6, 4);
  const float scale = float(width) / float(mask.Width());
  mask = ScaleMask(mask, scale, scale * kPixelAspect);
  const Mask distance = InsideDistance(mask);
  const int left = (PictureWidth - mask.Width()) / 2, top = centreY - mask.Height() / 2;
  auto inside = [&](int x, int y, float from) { return distance.Get(x, y) > from; };
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      for (const float from : {0.0f, 3.0f}) {
        if (!inside(x, y, from)) continue;
        if (!inside(x - 1, y, from) || !inside(x + 1, y, from) || !inside(x, y - 1, from) || !inside(x, y + 1, from)) {
          d.Plot(left + x, top + y);
        }
      }
    }
  }
}

// The emblem above the lettering: sun over two peaks over the lake's waves.
void DrawEmblem(Drawing& d) {
  const float cx = 160, base = 84;
  d.Circle(cx - 30, 32, 9);
  const float peaks[][2] = {{-60, 0}, {-24, -42}, {-8, -24}, {14, -56}, {52, 0}};
  for (size_t i = 0; i + 1 < std::size(peaks); ++i) {
    d.Line(cx + peaks[i][0] / kPixelAspect * 1.6f, base + peaks[i][1], cx + peaks[i + 1][0] / kPixelAspect * 1.6f,
           base + peaks[i + 1][1]);
  }
  for (int wave = 0; wave < 3; ++wave) {
    const float y = base + 6 + float(wave) * 6, half = 40.0f - float(wave) * 9;
    for (float x = -half; x < half; x += 1) {
      d.Line(cx + x, y + 1.5f * std::sin(x * 0.35f), cx + x + 1, y + 1.5f * std::sin((x + 1) * 0.35f));
    }
  }
}

Picture KeyedPicture(std::initializer_list<std::pair<const Drawing*, uint8_t>> layers) {
  Picture picture;
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) {
      for (const auto& [drawing, key] : layers) {
        if (drawing->At(x, y)) picture.At(x, y) = key;
      }
    }
  }
  return picture;
}

}  // namespace

std::array<Picture, 4> MakeLinePictures(const Fonts& fonts) {
  const Camera camera = ValleyCamera();
  Drawing mesh, lake, map, emblem;
  for (Drawing* d : {&mesh, &lake, &map, &emblem}) DrawFrame(*d);

  const SurfaceDepth dry(camera, false);
  DrawMesh(mesh, dry, false);
  DrawStars(mesh, dry);

  const SurfaceDepth flooded(camera, true);
  DrawMesh(lake, flooded, true);
  DrawLake(lake, flooded);
  DrawStars(lake, flooded);

  DrawMap(map);

  DrawEmblem(emblem);
  DrawOutlinedText(emblem, fonts.serifBold, "TARNVALE", 250, 140);

  Drawing both;
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) {
      if (mesh.At(x, y) && lake.At(x, y)) both.Plot(x, y);
    }
  }
  return {KeyedPicture({{&mesh, 14}, {&lake, 15}, {&both, 16}}), KeyedPicture({{&lake, 15}}),
          KeyedPicture({{&map, 14}}), KeyedPicture({{&emblem, 15}})};
}

}  // namespace pictures
