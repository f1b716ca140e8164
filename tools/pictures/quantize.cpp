/*
 * Reduces a true-colour image to palette indices. The image becomes a histogram of 6-bit colours,
 * median cut splits that into boxes, and k-means refines the boxes' means into the palette
 * entries. The mapping step then reads the rounded entries back and gives each pixel its nearest
 * one, passing the error on to pixels not yet mapped. The palette must therefore be filled before
 * the mapping runs, and both stages share one weighted distance in 0..63 units.
 */
#include "quantize.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pictures {
namespace {

// Differences in green count most, blue least, roughly as the eye weighs them.
constexpr float kWeights[3] = {3.0f, 4.0f, 2.0f};

struct Colour3 {
  float c[3] = {0, 0, 0};
};

// Stays squared: only comparisons use it, and a root would not change their order.
float Distance(const Colour3& a, const Colour3& b) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    const float d = a.c[i] - b.c[i];
    sum += kWeights[i] * d * d;
  }
  return sum;
}

// One bin of the 6-bit histogram.
struct Bin {
  Colour3 colour;
  float weight;
};

std::vector<Bin> Histogram(const RgbImage& image) {
  std::vector<uint32_t> counts(1u << 18, 0);
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const Rgb c = Clamped(image.At(x, y));
      // Packs three 6-bit components into an 18-bit key: red 63, green 32 and blue 0 give 63 *
      // 4096 + 32 * 64 = 260096.
      const uint32_t key = (uint32_t(std::lround(c.r * 63)) << 12) | (uint32_t(std::lround(c.g * 63)) << 6) |
                           uint32_t(std::lround(c.b * 63));
      ++counts[key];
    }
  }
  std::vector<Bin> bins;
  for (uint32_t key = 0; key < counts.size(); ++key) {
    // Skipping empty bins means each kept bin weighs at least 1, which MeanOf relies on when it
    // divides by the total.
    if (counts[key] == 0) continue;
    Bin bin;
    bin.colour.c[0] = float(key >> 12);
    bin.colour.c[1] = float((key >> 6) & 63);
    bin.colour.c[2] = float(key & 63);
    bin.weight = float(counts[key]);
    bins.push_back(bin);
  }
  return bins;
}

// A half-open range of the shared bin list. The boxes split the list between them without overlap,
// so sorting inside one box leaves the others valid.
struct Box {
  size_t begin, end;  // range of bins
  float error;        // weighted squared distance to the mean
  int axis;           // axis of largest spread
};

// The range must hold at least one bin, since the total weight is the divisor.
Colour3 MeanOf(const std::vector<Bin>& bins, size_t begin, size_t end) {
  Colour3 mean;
  float total = 0;
  for (size_t i = begin; i < end; ++i) {
    for (int a = 0; a < 3; ++a) mean.c[a] += bins[i].colour.c[a] * bins[i].weight;
    total += bins[i].weight;
  }
  for (int a = 0; a < 3; ++a) mean.c[a] /= total;
  return mean;
}

Box MakeBox(const std::vector<Bin>& bins, size_t begin, size_t end) {
  const Colour3 mean = MeanOf(bins, begin, end);
  float spread[3] = {0, 0, 0};
  float error = 0;
  for (size_t i = begin; i < end; ++i) {
    for (int a = 0; a < 3; ++a) {
      const float d = bins[i].colour.c[a] - mean.c[a];
      spread[a] += kWeights[a] * d * d * bins[i].weight;
    }
  }
  error = spread[0] + spread[1] + spread[2];
  const int axis = int(std::max_element(spread, spread + 3) - spread);
  // A box with a single bin cannot be split, so its error is set to exactly 0 and rounding in the
  // mean cannot get it chosen.
  return {begin, end, end - begin > 1 ? error : 0.0f, axis};
}

// Splits the box with the largest error until there are count boxes, reordering bins in place. An
// image with fewer distinct colours than count ends early and returns fewer centres.
std::vector<Colour3> MedianCut(std::vector<Bin>& bins, int count) {
  std::vector<Box> boxes{MakeBox(bins, 0, bins.size())};
  while (int(boxes.size()) < count) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const Box& a, const Box& b) { return a.error < b.error; });
    if (worst->error <= 0) break;
    // A copy, because the chosen slot is overwritten with the lower half while the old end is
    // still needed for the upper half.
    const Box box = *worst;
    const int axis = box.axis;
    std::sort(bins.begin() + long(box.begin), bins.begin() + long(box.end), [axis](const Bin& a, const Bin& b) {
      if (a.colour.c[axis] != b.colour.c[axis]) return a.colour.c[axis] < b.colour.c[axis];
      // A total order keeps the result independent of the sort's internals.
      for (int k = 0; k < 3; ++k) {
        if (a.colour.c[k] != b.colour.c[k]) return a.colour.c[k] < b.colour.c[k];
      }
      return false;
    });
    float total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += bins[i].weight;
    float running = 0;
    size_t split = box.begin + 1;
    // Cuts after the bin where the running weight reaches half. Stopping one bin short of the end
    // keeps both halves filled: weights 1, 1, 8 never reach 5 in time and split into {1, 1} and
    // {8}.
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      running += bins[i].weight;
      split = i + 1;
      if (running >= total / 2) break;
    }
    *worst = MakeBox(bins, box.begin, split);
    boxes.push_back(MakeBox(bins, split, box.end));
  }
  std::vector<Colour3> centres;
  for (const Box& box : boxes) centres.push_back(MeanOf(bins, box.begin, box.end));
  return centres;
}

// Each round assigns the bins to their nearest centre, the earlier one on a tie, and then moves
// the centres to the weighted means of their bins. It needs at least one centre.
void RefineByKMeans(const std::vector<Bin>& bins, std::vector<Colour3>& centres, int iterations) {
  for (int iteration = 0; iteration < iterations; ++iteration) {
    std::vector<Colour3> sums(centres.size());
    std::vector<float> totals(centres.size(), 0);
    for (const Bin& bin : bins) {
      size_t best = 0;
      float bestDistance = Distance(bin.colour, centres[0]);
      for (size_t k = 1; k < centres.size(); ++k) {
        const float d = Distance(bin.colour, centres[k]);
        if (d < bestDistance) bestDistance = d, best = k;
      }
      for (int a = 0; a < 3; ++a) sums[best].c[a] += bin.colour.c[a] * bin.weight;
      totals[best] += bin.weight;
    }
    for (size_t k = 0; k < centres.size(); ++k) {
      // A centre that attracted no bins stays where it is, which also avoids dividing by zero.
      if (totals[k] <= 0) continue;
      for (int a = 0; a < 3; ++a) centres[k].c[a] = sums[k].c[a] / totals[k];
    }
  }
}

}  // namespace

void ChoosePalette(const RgbImage& image, const QuantizeOptions& options, Palette& palette) {
  if (options.firstIndex < 0 || options.count < 1 || options.firstIndex + options.count > 256) {
    throw std::invalid_argument("palette range outside 0..255");
  }
  std::vector<Bin> bins = Histogram(image);
  std::vector<Colour3> centres = MedianCut(bins, options.count);
  RefineByKMeans(bins, centres, 8);
  for (int k = 0; k < options.count; ++k) {
    // When the image gave fewer centres than asked for, the last one fills the remaining entries.
    // Palette entries outside the range are not touched.
    const Colour3 c = k < int(centres.size()) ? centres[size_t(k)] : centres.back();
    palette.Set(options.firstIndex + k, {c.c[0] / 63.0f, c.c[1] / 63.0f, c.c[2] / 63.0f});
  }
}

std::vector<uint8_t> MapToPalette(const RgbImage& image, const Palette& palette, int first, int count,
                                  float dither, const std::vector<int>& extraIndices) {
  // The extra indices come first, so on equal distance they win over the image's own range.
  std::vector<int> candidates = extraIndices;
  for (int k = 0; k < count; ++k) candidates.push_back(first + k);
  std::vector<Colour3> entries;
  for (int index : candidates) {
    Colour3 c;
    // Reads the stored bytes, so the error passed on includes the rounding of the palette to 6
    // bits.
    for (int a = 0; a < 3; ++a) c.c[a] = float(palette.bytes[size_t(index) * 3 + size_t(a)]);
    entries.push_back(c);
  }

  const int width = image.Width(), height = image.Height();
  std::vector<Colour3> work(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = Clamped(image.At(x, y));
      work[size_t(y) * width + x] = {{c.r * 63, c.g * 63, c.b * 63}};
    }
  }

  std::vector<uint8_t> result(size_t(width) * height);
  auto spread = [&](int x, int y, const float error[3], float share) {
    // Shares that fall outside the image are dropped. y needs no lower test, because error only
    // goes to the current row or the next.
    if (x < 0 || x >= width || y >= height) return;
    Colour3& target = work[size_t(y) * width + x];
    for (int a = 0; a < 3; ++a) target.c[a] += error[a] * share;
  };
  for (int y = 0; y < height; ++y) {
    // Alternate rows run in opposite directions, and the error weights are mirrored with them, so
    // that the diffusion does not drift to one side.
    const bool leftToRight = (y % 2) == 0;
    for (int step = 0; step < width; ++step) {
      const int x = leftToRight ? step : width - 1 - step;
      Colour3 wanted = work[size_t(y) * width + x];
      // Lets collected error push a colour at most 8 units beyond 0..63, so a colour the palette
      // cannot reach does not build up a long smear.
      for (float& v : wanted.c) v = std::clamp(v, -8.0f, 71.0f);
      size_t best = 0;
      float bestDistance = Distance(wanted, entries[0]);
      for (size_t k = 1; k < entries.size(); ++k) {
        const float d = Distance(wanted, entries[k]);
        if (d < bestDistance) bestDistance = d, best = k;
      }
      result[size_t(y) * width + x] = uint8_t(candidates[best]);
      if (dither <= 0) continue;
      float error[3];
      // With dither 0.8, a wanted 30 mapped to 20 leaves an error of 8: the pixel ahead gets 3.5,
      // and the three below get 1.5, 2.5 and 0.5.
      for (int a = 0; a < 3; ++a) error[a] = std::clamp((wanted.c[a] - entries[best].c[a]) * dither, -12.0f, 12.0f);
      const int ahead = leftToRight ? 1 : -1;
      spread(x + ahead, y, error, 7.0f / 16);
      spread(x - ahead, y + 1, error, 3.0f / 16);
      spread(x, y + 1, error, 5.0f / 16);
      spread(x + ahead, y + 1, error, 1.0f / 16);
    }
  }
  return result;
}

// The caller must have set the colours of the extra indices beforehand, since only the range in
// options is chosen here.
Picture Quantize(const RgbImage& image, const QuantizeOptions& options, Palette& palette,
                 const std::vector<int>& extraIndices) {
  if (image.Width() != PictureWidth || image.Height() != PictureHeight) {
    throw std::invalid_argument("a picture must be 320x200");
  }
  ChoosePalette(image, options, palette);
  Picture picture;
  picture.pixels = MapToPalette(image, palette, options.firstIndex, options.count, options.dither, extraIndices);
  return picture;
}

}  // namespace pictures
