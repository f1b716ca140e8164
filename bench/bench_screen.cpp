// The frame primitives on an off-screen buffer and on the video window, and
// the per-pixel paths that the effects call in their inner loops.
#include <benchmark/benchmark.h>

#include "platform/pc/machine.h"
#include "screen/screen.h"

namespace {

// Times clearing, copying and the pixel and line calls on freshly allocated buffers. Each
// benchmark holds one Buffers object, whose machine member is constructed before the constructor
// body sets up the screen layer and allocates from it. For clearing and copying, argument 1
// selects the visible screen and 0 an off-screen buffer.
struct Buffers {
    Buffers() {
        InitScreenLayer();
        AllocScreen(first);
        AllocScreen(second);
    }
    pc::Machine machine;
    ScreenBuffer first = 0, second = 0;
};

void BM_ClearScreen(benchmark::State& state) {
    Buffers b;
    const ScreenBuffer target = state.range(0) ? VisibleScreen : b.first;
    for (auto _ : state) ClearScreen(uint8_t(state.iterations()), target);
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes);
}
BENCHMARK(BM_ClearScreen)->ArgName("visible")->Arg(0)->Arg(1);

void BM_CopyScreen(benchmark::State& state) {
    Buffers b;
    const ScreenBuffer target = state.range(0) ? VisibleScreen : b.second;
    for (auto _ : state) CopyScreen(b.first, target);
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes);
}
BENCHMARK(BM_CopyScreen)->ArgName("visible")->Arg(0)->Arg(1);

void BM_PutPixel(benchmark::State& state) {
    Buffers b;
    int16_t x = 0;
    for (auto _ : state) {
        // With x kept in 0 to 255, y stays in 0 to 31: x 200 plots at y 25.
        PutPixel(x, int16_t(x >> 3), 7, b.first);
        x = int16_t((x + 1) & 0xFF);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PutPixel);

void BM_DrawLine(benchmark::State& state) {
    Buffers b;
    int16_t end = 0;
    for (auto _ : state) {
        // End points vary the length and slope: end 250 draws to (250, 50).
        DrawLine(160, 100, int16_t(end % 320), int16_t(end % 200), 7, b.first);
        ++end;
    }
}
BENCHMARK(BM_DrawLine);

}  // namespace
