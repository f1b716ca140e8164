// One plasma frame (drawn into its 256x256 buffer and copied to the screen)
// and one plot of the opening's window into the planar screen, in host time.
#include <benchmark/benchmark.h>

#include "effects/opening_sequence.h"
#include "effects/plasma256.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "screen/mode256.h"
#include "screen/planar_mode.h"
#include "screen/screen.h"

namespace {

// Times two drawing paths under either cost profile: benchmark argument 0 selects Isa and 1
// Unlimited. Video mode, buffers and source data are prepared before the loop, leaving only
// drawing and copying in the measured time.
pc::MachineConfig WithProfile(int64_t unlimited) {
    pc::MachineConfig config;
    config.profile = unlimited ? pc::CostProfile::Unlimited : pc::CostProfile::Isa;
    return config;
}

void BM_PlasmaFrame(benchmark::State& state) {
    pc::Machine machine{WithProfile(state.range(0))};
    Mode256();
    ScreenBuffer frame = 0;
    AllocScreen(frame);
    ClearScreen(0, frame);
    const PlasmaTable sine = MakePlasmaSine(), cosine = MakePlasmaCosine();
    PlasmaPhases phases;
    for (auto _ : state) {
        DrawPlasmaFrame(sine, cosine, phases, frame);
        CopyScreen(frame, VisibleScreen);
    }
    // Counts 224 x 224 = 50176 pixels a frame, fewer than the 65536 of the 256x256 buffer.
    state.SetItemsProcessed(int64_t(state.iterations()) * 224 * 224);
}
BENCHMARK(BM_PlasmaFrame)->ArgName("unlimited")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlotPlanarWindow(benchmark::State& state) {
    pc::Machine machine{WithProfile(state.range(0))};
    PlanarMode();
    ScreenBuffer picture = 0;
    AllocScreen(picture);
    // Bytes cycle through 14, 15 and 16, so neighbours always differ. The 16-bit offset reaches
    // every byte only while FrameBytes is at most 65536.
    for (uint32_t i = 0; i < FrameBytes; ++i) platform::PokeByte(picture, uint16_t(i), uint8_t(14 + i % 3));
    for (auto _ : state) PlotPlanarWindow(picture);
    state.SetItemsProcessed(int64_t(state.iterations()) * FrameBytes);
}
BENCHMARK(BM_PlotPlanarWindow)->ArgName("unlimited")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
