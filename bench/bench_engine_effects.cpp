// One frame of each effect on the 3D engine, in host time, on the emulated PC
// with its default bus costs: the effect runs as in the show, and its frame
// loop is the benchmark loop (each frame asks for the music position once,
// and the music stays put until enough frames have been timed).
#include <benchmark/benchmark.h>

#include "demo/music_sync.h"
#include "effects/additive_fans.h"
#include "effects/chequered_sphere.h"
#include "effects/effect_globals.h"
#include "effects/smoke.h"
#include "effects/torus_over_picture.h"
#include "effects/triangle_tunnel.h"
#include "engine/transform.h"
#include "platform/bios.h"
#include "platform/pc/machine.h"
#include "screen/screen.h"
#include "tests/demo/fake_sound_engine.h"

namespace {

// Runs `effect` with the music at `playing` for as many frames as the
// benchmark asks, then at `done`, past every position the effect waits for.
void TimeFrames(benchmark::State& state, void (*effect)(), uint8_t playing, uint8_t done,
                void (*prepare)() = nullptr) {
    pc::MachineConfig config;
    config.dataDirectory = TARNVALE_DATA;
    pc::Machine machine(config);
    platform::BiosSetVideoMode(0x13);
    fake_engine::Reset();
    EscapeFlag = 0;
    ResetEffectGlobals();
    BuildTrigTables(10);
    if (prepare) prepare();
    fake_engine::Get().order = playing;
    fake_engine::Get().onOrderQuery = [&](int) {
        if (fake_engine::Get().order != done && !state.KeepRunning()) fake_engine::Get().order = done;
    };
    effect();
}

void WithAPicture() { AllocScreen(BackgroundPicture); }

void BM_TunnelFrame(benchmark::State& state) { TimeFrames(state, TriangleTunnel, 19, 24); }
void BM_TorusFrame(benchmark::State& state) { TimeFrames(state, TorusOverPicture, 24, 27); }
void BM_SphereFrame(benchmark::State& state) { TimeFrames(state, ChequeredSphere, 27, 30, WithAPicture); }
void BM_SmokeFrame(benchmark::State& state) { TimeFrames(state, Smoke, 35, 42); }
void BM_FansFrame(benchmark::State& state) { TimeFrames(state, AdditiveFans, 48, 53); }

BENCHMARK(BM_TunnelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorusFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmokeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FansFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
