/*
 * Three triangle fillers (plain, additive and copying) each hand ScanConvertTriangle a lambda that
 * it calls with every clipped row span, so edge rules and clipping are the same for all three.
 */
#include "engine/draw_target.h"
#include "engine/scan_convert.h"
#include "engine/triangles.h"

using namespace engine;

void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint16_t colour, ScreenBuffer destination) {
    const DrawTarget target = TargetOf(destination);
    const uint8_t value = uint8_t(colour);
    ScanConvertTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](uint16_t offset, uint32_t count) {
        FillSpan(target, offset, count, value);
    });
}

void AddTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                 uint16_t value, ScreenBuffer destination) {
    const uint8_t addend = uint8_t(value);
    // The test is on the truncated byte, so a value of 256 also returns here: adding 0 modulo 256
    // would change no pixel.
    if (addend == 0) return;
    const DrawTarget target = TargetOf(destination);
    ScanConvertTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](uint16_t offset, uint32_t count) {
        AddSpan(target, offset, count, addend);
    });
}

void CopyTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  ScreenBuffer source, ScreenBuffer destination) {
    const DrawTarget from = TargetOf(source), to = TargetOf(destination);
    ScanConvertTriangle({x1, y1}, {x2, y2}, {x3, y3}, [&](uint16_t offset, uint32_t count) {
        // One offset serves both buffers, so pixels keep their screen position.
        CopySpan(from, to, offset, count);
    });
}
