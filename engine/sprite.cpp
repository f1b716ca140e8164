/*
 * Copies a sprite to the frame row by row, leaving out key-coloured pixels. Both PutSprite forms
 * wrap their source in a FarSource and go to PutSpriteFrom, which clips the rectangle, reads the
 * visible part of each row into scratch and passes it to PutKeyedRow.
 */
#include <algorithm>

#include "engine/draw_target.h"
#include "engine/lines.h"
#include "engine/scan_convert.h"

using namespace engine;

namespace {

// Writes the pixels of `row` that are not `key` to the span at `offset`.
void PutKeyedRow(const DrawTarget& target, uint16_t offset, const uint8_t* row, uint32_t count,
                 uint8_t key) {
    if (target.plain) {
        uint8_t* out = target.plain + offset;
        for (uint32_t i = 0; i < count; ++i) {
            if (row[i] != key) out[i] = row[i];
        }
        return;
    }
    // The display gets each run of opaque pixels in one write.
    uint32_t i = 0;
    // With key 0, the row 0 0 7 7 0 5 gives two writes: two bytes at offset + 2 and one at offset
    // + 5. A row ending in key pixels leaves a last run of length 0, which is not written.
    while (i < count) {
        while (i < count && row[i] == key) ++i;
        const uint32_t runStart = i;
        while (i < count && row[i] != key) ++i;
        if (i > runStart) {
            platform::WriteBytes(target.segment, uint16_t(offset + runStart), row + runStart, i - runStart);
        }
    }
}

// The clipped, keyed copy of a width x height sprite read from `pixels`.
void PutSpriteFrom(const FarSource& pixels, int16_t x, int16_t y, uint16_t width, uint16_t height,
                   uint8_t key, ScreenBuffer destination) {
    if (y > LastRow || x > LastColumn || x + int32_t(width) <= 0 || y + int32_t(height) <= 0) return;
    const int32_t skipped = x < 0 ? -x : 0;
    const int32_t column = std::max<int32_t>(x, 0);
    // At x = -5 a width of 20 gives 15 pixels from column 0; at x = 310 it gives 10. The count
    // never exceeds 320, so it fits the scratch row.
    const uint32_t count = uint32_t(std::min<int32_t>(width - skipped, ScreenWidth - column));

    const DrawTarget target = TargetOf(destination);
    uint8_t row[MaxSpan];
    for (uint32_t k = 0; k < height; ++k) {
        const int32_t screenRow = y + int32_t(k);
        if (screenRow < 0) continue;
        if (screenRow > LastRow) break;
        pixels.Read(uint16_t(k * width + uint32_t(skipped)), row, count);
        PutKeyedRow(target, uint16_t(RowOffset(screenRow) + column), row, count, key);
    }
}

}  // namespace

void PutSprite(int16_t x, int16_t y, uint16_t width, uint16_t height, platform::FarPointer sprite,
               uint16_t key, ScreenBuffer destination) {
    PutSpriteFrom(SourceOf(sprite), x, y, width, height, uint8_t(key), destination);
}

void PutSprite(int16_t x, int16_t y, uint16_t width, uint16_t height, const uint8_t* sprite,
               uint16_t key, ScreenBuffer destination) {
    // Reads go through the pointer, so the segment of 0 is not used; offsets still wrap at 64 KB.
    PutSpriteFrom(FarSource{0, 0, sprite}, x, y, width, height, uint8_t(key), destination);
}
