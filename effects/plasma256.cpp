/*
 * Builds a sine and a cosine table once, then draws and copies a 224x224 field frame by frame
 * until the music or ESC ends the loop. Indexes and sums are 8-bit and rely on wrapping at 256.
 * DrawPlasmaFrame moves the phases before it draws, so the same PlasmaPhases must be handed back
 * each time.
 */
#include "effects/plasma256.h"

#include <algorithm>
#include <array>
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

// Dividing by 255 makes entry 255 repeat entry 0, so an index that wraps from 255 to 0 meets the
// same value twice.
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

// Along a row the phase counter t alternates between two sums: odd t takes
// the row's sine and the column's cosine, even t the row's cosine and the
// column's sine. The row is worked out in a line of its own, then stored.
void DrawPlasmaFrame(const PlasmaTable& S, const PlasmaTable& C, PlasmaPhases& phases,
                     ScreenBuffer frame) {
    constexpr int Width = 256 - FirstDrawn;
    phases.p3 = uint16_t(phases.p3 + 3);
    phases.p4 = uint16_t(phases.p4 - 1);
    // Only the low bytes count: p4 counts down from 16, and the step below 0 gives 65535, whose
    // low byte 255 carries on the sequence.
    const uint8_t p3 = uint8_t(phases.p3), p4 = uint8_t(phases.p4);
    const Frame256 pixels(frame);
    std::array<uint8_t, Width> columnCosine{};
    // Depends on the column and p3 alone, so one pass serves every row. In the first frame p3 is
    // 101 and column 32 reads C[133].
    for (int i = 0; i < Width; ++i) columnCosine[size_t(i)] = C[uint8_t(FirstDrawn + i + p3)];
    std::array<uint8_t, Width> line{};
    for (int y = FirstDrawn; y <= 255; ++y) {
        const uint8_t a = S[uint8_t(255 - p4)];
        const uint8_t b = C[uint8_t(255 - uint8_t(y + p3))];
        const uint8_t rowSine = uint8_t(S[uint8_t(y + p4)] - 1);
        const uint8_t rowCosine = uint8_t(C[uint8_t(y + a)] - 1);
        // Pixel i is drawn with t + i + 1.
        const unsigned firstOdd = (phases.t & 1) ? 1 : 0;
        for (int i = 0; i < Width; ++i) {
            const bool odd = ((unsigned(i) + firstOdd) & 1) == 0;
            const uint8_t v = odd ? uint8_t(rowSine + columnCosine[size_t(i)])
                                  : uint8_t(rowCosine + S[uint8_t(FirstDrawn + i + b)]);
            // Forces the low bit on: 6 and 7 both give 7, and no drawn pixel is ever 0.
            line[size_t(i)] = uint8_t((v & 0xFE) + 1);
        }
        if (uint8_t* row = pixels.PlainRow(uint8_t(y))) {
            std::copy(line.begin(), line.end(), row + FirstDrawn);
        } else {
            for (int i = 0; i < Width; ++i) pixels.PutPixel256(uint8_t(FirstDrawn + i), uint8_t(y), line[size_t(i)]);
        }
        // Width + 1 is 225, an odd step, so t changes parity with each row and the two sums form a
        // chequerboard. Over 224 rows the total is even, so the board stays put from frame to
        // frame.
        phases.t = uint16_t((phases.t + Width + 1) % 256);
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
