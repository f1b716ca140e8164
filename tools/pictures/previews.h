// PNG views of everything the archive holds, as the effects will show it.
#pragma once

#include <string>

#include "archive.h"

namespace pictures {

// Writes the pictures, the line pictures (their keys in colour and as the
// opening lights them), the sprite on its path, the torus and the ball over
// their picture, a plasma frame and a swatch of every palette into `folder`.
// Every pixel is magnified to scale x scale.
void WritePreviews(const PictureSet& set, const std::string& folder, int scale);

}  // namespace pictures
