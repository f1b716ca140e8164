/*
 * Renders a text mask as shaded metal in three layers, back to front: a blurred shadow, a flat
 * outline, then the lit letters. Dilate grows the mask for the first two. InsideDistance measures
 * how deep each letter pixel lies, which becomes a rounded height field; its slopes give surface
 * normals, and these choose the reflected colour and the highlight.
 */
#include "logo.h"

#include <algorithm>
#include <cmath>

#include "lettering.h"

namespace pictures {

Mask InsideDistance(const Mask& mask) {
  // Two-pass chamfer transform with weights 3 (straight) and 4 (diagonal).
  const int w = mask.Width(), h = mask.Height();
  constexpr float kFar = 1e6f;
  Mask d(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) d.At(x, y) = mask.At(x, y) >= 0.5f ? kFar : 0.0f;
  }
  // Beyond the mask counts as outside, so ink touching the border gets an edge there too.
  auto get = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : d.At(x, y); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float v = d.At(x, y);
      if (v == 0) continue;
      v = std::min({v, get(x - 1, y) + 3, get(x, y - 1) + 3, get(x - 1, y - 1) + 4, get(x + 1, y - 1) + 4});
      d.At(x, y) = v;
    }
  }
  // The first pass saw only neighbours above and to the left; running backwards brings in the
  // distances from below and right.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = w - 1; x >= 0; --x) {
      float v = d.At(x, y);
      if (v == 0) continue;
      v = std::min({v, get(x + 1, y) + 3, get(x, y + 1) + 3, get(x + 1, y + 1) + 4, get(x - 1, y + 1) + 4});
      d.At(x, y) = v;
    }
  }
  // Divides out the straight weight: a pixel beside the edge becomes 1, one touching it only
  // diagonally 4/3.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) d.At(x, y) = d.At(x, y) / 3.0f;
  }
  return d;
}

Mask Dilate(const Mask& mask, int radius) {
  Mask result(mask.Width(), mask.Height());
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      float best = 0;
      for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
          // Radius 2 allows up to 6, so (2, 1) with 5 is in and (2, 2) with 8 is out; radius 0
          // keeps the mask as it is.
          if (i * i + j * j > radius * radius + radius) continue;
          best = std::max(best, mask.Get(x + i, y + j));
        }
      }
      result.At(x, y) = best;
    }
  }
  return result;
}

void PaintMetalLettering(RgbImage& image, const Mask& mask, int left, int top, const MetalStyle& style) {
  const int w = mask.Width(), h = mask.Height();
  const Mask outline = Dilate(mask, std::max(1, int(style.bevel / 3)));
  const Mask shadow = BlurMask(Dilate(mask, int(style.bevel / 2)), std::max(1, int(style.bevel / 2)));
  PaintMask(image, shadow, left + style.shadowOffset, top + style.shadowOffset, {0, 0, 0}, style.shadowOpacity);
  PaintMask(image, outline, left, top, style.outline);

  // Bevel height: rises over the bevel width from the edge, then flat.
  Mask height = InsideDistance(mask);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The bevel must be above zero. Half way in, t = 0.5 gives a height of 0.87: steep at the
      // edge, level where the flat top begins.
      const float t = std::min(height.At(x, y) / style.bevel, 1.0f);
      height.At(x, y) = std::sqrt(t * (2 - t));  // a rounded shoulder
    }
  }
  height = BlurMask(height, 1);

  // The vertical extent of the letters, for the reflection gradient.
  int inkTop = h, inkBottom = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (mask.At(x, y) >= 0.5f) inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
    }
  }
  // At least 1, so that an empty mask or a single row of ink cannot make the divisor zero or
  // negative.
  const float inkHeight = float(std::max(1, inkBottom - inkTop));

  const float lx = -0.45f, ly = -0.6f, lz = 0.66f;  // light from the upper left
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float coverage = mask.At(x, y);
      if (coverage <= 0) continue;
      // Heights run from 0 to 1; multiplying by the bevel turns the central difference into a
      // slope in pixels per pixel.
      const float dx = (height.Get(x + 1, y) - height.Get(x - 1, y)) * 0.5f * style.bevel;
      const float dy = (height.Get(x, y + 1) - height.Get(x, y - 1)) * 0.5f * style.bevel;
      float nx = -dx, ny = -dy, nz = 1.0f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= length, ny /= length, nz /= length;
      const float position = (float(y) - float(inkTop)) / inkHeight;
      // Facets facing up mirror a higher part of the gradient: at position 0.5, an ny of -0.6
      // alone moves t to 0.23.
      const float t = std::clamp(position + ny * 0.45f + nx * 0.1f, 0.0f, 1.0f);
      Rgb colour = style.reflection.At(t);
      // Specular highlight along the half-vector between the light and the viewer.
      float hx = lx, hy = ly, hz = lz + 1;
      const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
      const float specular = std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hl), 40.0f);
      const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
      colour = colour * (0.55f + 0.45f * diffuse) + Rgb{1, 1, 1} * (0.8f * specular);
      image.Blend(left + x, top + y, Clamped(colour), coverage);
    }
  }
}

}  // namespace pictures
