// Host time of one frame of each picture effect on the emulated PC (default
// costs): the title's whole fan on the display, a stretched-picture frame, a
// ring frame and a sprite step, each with its copy to the display.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "effects/bouncing_sprite.h"
#include "effects/sine_rings.h"
#include "effects/stretched_picture.h"
#include "effects/title_wipe.h"
#include "engine/lines.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"

namespace {

ScreenBuffer PatternBuffer(uint32_t seed) {
    ScreenBuffer buffer = 0;
    AllocScreen(buffer);
    uint8_t* bytes = platform::PlainMemory(buffer);
    for (uint32_t i = 0; i < BufferBytes; ++i) bytes[i] = uint8_t(i * 7 + seed + (i >> 9));
    return buffer;
}

void BM_TitleFanOnTheDisplay(benchmark::State& state) {
    pc::Machine machine;
    SetVideoMode(0x13);
    for (auto _ : state) DrawFan(VisibleScreen);
}
BENCHMARK(BM_TitleFanOnTheDisplay)->Unit(benchmark::kMicrosecond);

void BM_TitleFanOffScreen(benchmark::State& state) {
    pc::Machine machine;
    const ScreenBuffer buffer = PatternBuffer(1);
    for (auto _ : state) DrawFan(buffer);
}
BENCHMARK(BM_TitleFanOffScreen)->Unit(benchmark::kMicrosecond);

void BM_StretchedPictureFrame(benchmark::State& state) {
    pc::Machine machine;
    SetVideoMode(0x13);
    const ScreenBuffer picture = PatternBuffer(2), frame = PatternBuffer(3);
    BouncingCoordinate cx{160, 5}, cy{100, 5};
    for (auto _ : state) {
        DrawStretchedFrame(cx.position, cy.position, picture, frame);
        cx.Move(10, 310);
        cy.Move(10, 190);
        CopyScreen(frame, VisibleScreen);
    }
}
BENCHMARK(BM_StretchedPictureFrame)->Unit(benchmark::kMicrosecond);

void BM_SineRingsFrame(benchmark::State& state) {
    pc::Machine machine;
    SetVideoMode(0x13);
    const ScreenBuffer frame = PatternBuffer(4);
    const RingTable table = MakeRingTable();
    RingPhases phases;
    for (auto _ : state) {
        DrawRingFrame(table, phases, frame);
        CopyScreen(frame, VisibleScreen);
    }
}
BENCHMARK(BM_SineRingsFrame)->Unit(benchmark::kMicrosecond);

// The step without its 5 ms wait, with and without the brightening of the DAC.
void BM_BouncingSpriteStep(benchmark::State& state) {
    pc::Machine machine;
    SetVideoMode(0x13);
    const std::array<ScreenBuffer, 3> buffers = {PatternBuffer(5), PatternBuffer(6), PatternBuffer(7)};
    std::array<uint8_t, 1024> sprite{};
    for (int i = 0; i < 1024; ++i) sprite[i] = uint8_t(i % 5 == 0 ? 0 : i);
    Real48 t;
    int k = 0;
    const bool brighten = state.range(0) != 0;
    for (auto _ : state) {
        const SpriteCorner corner = SpriteCornerAt(t);
        PutSprite(corner.x, corner.y, 32, 32, sprite.data(), 0, buffers[k]);
        t += SpriteTimeStep;
        k = (k + 1) % 3;
        CopyScreen(buffers[k], VisibleScreen);
        if (brighten) BrightenStep();
    }
}
BENCHMARK(BM_BouncingSpriteStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
