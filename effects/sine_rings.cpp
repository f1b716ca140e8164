#include "effects/sine_rings.h"

#include <array>
#include <cmath>
#include <numbers>

#include "demo/music_sync.h"
#include "engine/draw_target.h"
#include "platform/timer.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

constexpr int QuarterWidth = 81;    // columns 0..80
constexpr int QuarterHeight = 101;  // rows 0..100
constexpr int RampLength = 64;

double RoundHalfToEven(double v) {
    const double below = std::floor(v);
    const double rest = v - below;
    if (rest > 0.5) return below + 1;
    if (rest < 0.5) return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// The eight mirrored places of one computed pixel, in the order they are written.
class SymmetricPlotter {
public:
    explicit SymmetricPlotter(ScreenBuffer buffer) : target_(engine::TargetOf(buffer)) {}
    void Plot(int16_t x, int16_t y, uint8_t colour) const {
        const uint16_t upper = uint16_t(y * ScreenWidth);
        const uint16_t lower = uint16_t((ScreenHeight - y) * ScreenWidth);
        for (uint16_t row : {upper, lower}) {
            Put(uint16_t(row + x), colour);
            Put(uint16_t(row + 160 - x), colour);
            Put(uint16_t(row + 160 + x), colour);
            Put(uint16_t(row + 320 - x), colour);
        }
    }

private:
    void Put(uint16_t offset, uint8_t colour) const {
        if (target_.plain) {
            target_.plain[offset] = colour;
        } else {
            platform::PokeByte(target_.segment, offset, colour);
        }
    }
    engine::DrawTarget target_;
};

// Rising and falling green, then rising and falling blue; entries 63, 126 and
// 189 are shared by two ramps.
void SetRingPalette() {
    for (int i = 0; i < RampLength; ++i) {
        const uint8_t up = uint8_t(i), down = uint8_t(MaxIntensity - i);
        SetColor(uint8_t(i), 0, up, 0);
        SetColor(uint8_t(i + 63), 0, down, 0);
        SetColor(uint8_t(i + 126), 0, 0, up);
        SetColor(uint8_t(i + 189), 0, 0, down);
    }
}

// Delay takes at most 32767 ms at once.
void Pause(uint16_t milliseconds) {
    while (milliseconds > 0) {
        const uint16_t part = milliseconds > 32767 ? 32767 : milliseconds;
        platform::Delay(int16_t(part));
        milliseconds = uint16_t(milliseconds - part);
    }
}

}  // namespace

RingTable MakeRingTable() {
    RingTable table{};
    for (int k = 0; k < 256; ++k) {
        const auto n = int(RoundHalfToEven(128 * std::cos(2 * std::numbers::pi * k / 255)));
        table[k] = uint8_t(n + 64);
    }
    return table;
}

void PlotSymmetric8(int16_t x, int16_t y, uint8_t colour, ScreenBuffer buffer) {
    SymmetricPlotter(buffer).Plot(x, y, colour);
}

// Into host memory a quarter row goes to its four places at once. Within a
// row the places that meet get the same colour, so only the order of the
// rows matters: the place right of a row's end is the next row's start.
void MirrorQuarterRow(const std::array<uint8_t, QuarterWidth>& line, uint16_t row, uint8_t* frame) {
    for (int x = 0; x < QuarterWidth; ++x) {
        const uint8_t colour = line[size_t(x)];
        frame[uint16_t(row + x)] = colour;
        frame[uint16_t(row + 160 - x)] = colour;
        frame[uint16_t(row + 160 + x)] = colour;
        frame[uint16_t(row + 320 - x)] = colour;
    }
}

void DrawRingFrame(const RingTable& table, RingPhases& phases, ScreenBuffer frame) {
    phases.p = uint16_t(phases.p + 2);
    phases.q = uint16_t(phases.q - 2);
    const SymmetricPlotter plotter(frame);
    uint8_t* plain = engine::TargetOf(frame).plain;
    const uint8_t u = table[phases.q & 0xFF];
    std::array<uint8_t, QuarterWidth> line{};
    for (int y = 0; y < QuarterHeight; ++y) {
        const uint8_t w = table[(y + phases.p) & 0xFF];
        const uint8_t rowPart = table[(y + u) & 0xFF];
        for (int x = 0; x < QuarterWidth; ++x) line[size_t(x)] = uint8_t(rowPart + table[(x + w) & 0xFF] + 1);
        if (plain) {
            MirrorQuarterRow(line, uint16_t(y * ScreenWidth), plain);
            MirrorQuarterRow(line, uint16_t((ScreenHeight - y) * ScreenWidth), plain);
            continue;
        }
        for (int x = 0; x < QuarterWidth; ++x) plotter.Plot(int16_t(x), int16_t(y), line[size_t(x)]);
    }
}

void SineRings() {
    ClearScreen(0, VisibleScreen);
    BlackPalette();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    ClearScreen(0, frame);
    do {
        if (EscapeFlag != 0) return;
    } while (!MusicReached(12, 0));
    if (EscapeFlag != 0) return;

    uint16_t pause = 1;
    SetRingPalette();
    const RingTable table = MakeRingTable();
    RingPhases phases;

    do {
        DrawRingFrame(table, phases, frame);
        CopyScreen(frame, VisibleScreen);
        if (EscapeFlag != 0) return;
    } while (!MusicReached(19, 0));

    // Its end lies before (19, 0): as the positions stand, one frame.
    do {
        DrawRingFrame(table, phases, frame);
        CopyScreen(frame, VisibleScreen);
        Pause(pause);
        pause = NextPause(pause);
        if (EscapeFlag != 0) return;
    } while (!MusicReached(16, 0));

    FreeScreen(frame);
}
