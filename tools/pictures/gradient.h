// Colour gradients given as stops along 0..1.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "raster.h"

namespace pictures {

class Gradient {
 public:
  Gradient(std::initializer_list<std::pair<float, Rgb>> stops) : stops_(stops) {}
  // Linear between neighbouring stops, clamped at both ends.
  Rgb At(float t) const {
    if (t <= stops_.front().first) return stops_.front().second;
    for (size_t i = 1; i < stops_.size(); ++i) {
      if (t <= stops_[i].first) {
        const auto& [t0, c0] = stops_[i - 1];
        const auto& [t1, c1] = stops_[i];
        return Mix(c0, c1, (t - t0) / (t1 - t0));
      }
    }
    return stops_.back().second;
  }

 private:
  std::vector<std::pair<float, Rgb>> stops_;
};

// A colour from 0..255 components, for writing palettes by hand.
constexpr Rgb Rgb8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

}  // namespace pictures
