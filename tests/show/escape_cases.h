// ESC pressed at chosen music positions, inside each effect of the timeline
// and between two effects. Every case ends the show through AbortIfEscaped:
// exit code 0 after the fade, text mode back. `buffersHeld` is what the effect
// that saw ESC still holds when the program ends (an effect cut short keeps
// its buffers; everything earlier has been freed), `trigBits` the size the
// tables had when AbortIfEscaped freed them.
// A step added to the timeline adds its rows here, in step order.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

struct EscapeCase {
    const char* name;  // no spaces: it names a test
    int step;          // of the timeline
    int16_t order, row;
    int buffersHeld;
    uint8_t trigBits;
};

inline void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << "step " << c.step << " at " << c.order << ":" << c.row;
}

constexpr std::array<EscapeCase, 14> EscapeCases = {{
    {"TitleBeforeTheFan", 2, 2, 32, 0, 10},
    {"StretchedPicture", 3, 8, 0, 2, 10},
    {"SineRings", 4, 15, 0, 1, 10},
    {"TunnelFrames", 5, 21, 0, 1, 5},
    {"TunnelEnd", 5, 24, 0, 1, 5},
    {"Torus", 6, 25, 0, 2, 10},
    {"TorusEndOrSphereStart", 6, 27, 0, 2, 10},
    {"Sphere", 7, 28, 0, 2, 10},
    {"Plasma", 8, 33, 0, 1, 10},
    {"Smoke", 9, 38, 0, 2, 10},
    {"SmokeFinalWait", 9, 41, 0, 0, 10},
    {"BouncingSprite", 10, 45, 0, 3, 10},
    {"Fans", 11, 50, 0, 1, 10},
    {"FansFadeToWhite", 11, 53, 0, 0, 10},
}};
