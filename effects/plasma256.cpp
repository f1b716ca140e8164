#include "effects/plasma256.h"

#include <cmath>
#include <numbers>

#include "demo/data_files.h"
#include "demo/music_sync.h"
#include "screen/mode256.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t Mode13h = 0x13;
constexpr int FirstDrawn = 32;
constexpr MusicPosition End = {35, 50};

// Nearest integer, halves to even (the default rounding mode).
int Nearest(double value) { return int(std::nearbyint(value)); }

double TableAngle(int k) { return 2 * std::numbers::pi * k / 255; }

}  // namespace

PlasmaTable MakePlasmaSine() {
    PlasmaTable sine{};
    for (int k = 0; k < 256; ++k) sine[k] = uint8_t(Nearest(128 * std::sin(TableAngle(k))) + 128);
    return sine;
}

PlasmaTable MakePlasmaCosine() {
    PlasmaTable cosine{};
    for (int k = 0; k < 256; ++k) cosine[k] = uint8_t(128 + Nearest(64 * std::cos(TableAngle(k))));
    return cosine;
}

void DrawPlasmaFrame(const PlasmaTable& S, const PlasmaTable& C, PlasmaPhases& phases,
                     ScreenBuffer frame) {
    phases.p3 = uint16_t(phases.p3 + 3);
    phases.p4 = uint16_t(phases.p4 - 1);
    const uint8_t p3 = uint8_t(phases.p3), p4 = uint8_t(phases.p4);
    const Frame256 pixels(frame);
    for (int y = FirstDrawn; y <= 255; ++y) {
        const uint8_t a = S[uint8_t(255 - p4)];
        const uint8_t b = C[uint8_t(255 - uint8_t(y + p3))];
        for (int x = FirstDrawn; x <= 255; ++x) {
            phases.t = uint16_t(phases.t + 1);
            const uint8_t v = (phases.t & 1) ? uint8_t(S[uint8_t(y + p4)] + C[uint8_t(x + p3)] - 1)
                                             : uint8_t(C[uint8_t(y + a)] + S[uint8_t(x + b)] - 1);
            pixels.PutPixel256(uint8_t(x), uint8_t(y), uint8_t((v & 0xFE) + 1));
        }
        phases.t = uint16_t((phases.t + 1) % 256);
    }
}

void Plasma256() {
    Mode256();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    ClearScreen(0, frame);
    ClearScreen(0, VisibleScreen);

    Palette palette{};
    data_files::ReadBlock(data_files::PictureArchive, data_files::PlasmaPalette, palette.data(),
                          data_files::PaletteBytes);
    SetPalette(palette);

    const PlasmaTable sine = MakePlasmaSine(), cosine = MakePlasmaCosine();
    PlasmaPhases phases;
    do {
        if (EscapeFlag) return;
        DrawPlasmaFrame(sine, cosine, phases, frame);
        CopyScreen(frame, VisibleScreen);
    } while (!MusicReached(End));

    if (EscapeFlag) return;
    FreeScreen(frame);
    SetVideoMode(Mode13h);
    ClearScreen(0, VisibleScreen);
}
