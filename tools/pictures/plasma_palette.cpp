// The plasma's palette: a smooth loop of colours over all 256 entries, so that
// the plasma's values can wrap round without a seam. The plasma plots only odd
// entries; entry 0 stays black for the frame's border.
#include <cmath>

#include "builders.h"
#include "gradient.h"

namespace pictures {

Palette MakePlasmaPalette() {
  // Key colours at equal distances round the loop, blended with a cosine so
  // that the loop has no corners.
  static constexpr Rgb kKeys[] = {Rgb8(10, 0, 40),    Rgb8(70, 10, 140), Rgb8(200, 40, 160), Rgb8(255, 140, 60),
                                  Rgb8(255, 240, 170), Rgb8(90, 200, 220), Rgb8(20, 80, 170), Rgb8(5, 20, 60)};
  constexpr int kCount = int(std::size(kKeys));
  Palette palette;
  for (int i = 1; i < 256; ++i) {
    const float position = float(i) / 256.0f * kCount;
    const int key = int(position);
    const float t = position - float(key);
    const float eased = 0.5f - 0.5f * std::cos(t * 3.14159265f);
    palette.Set(i, Mix(kKeys[key % kCount], kKeys[(key + 1) % kCount], eased));
  }
  palette.Set(0, {0, 0, 0});
  return palette;
}

}  // namespace pictures
