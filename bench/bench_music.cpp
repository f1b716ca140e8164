// What composing and synthesising MUSIC.DAT costs at build time.
#include <benchmark/benchmark.h>

#include "tools/music/instruments.h"
#include "tools/music/music_dat.h"
#include "tools/music/song.h"

namespace {

// Times the instrument synthesis alone and the building of the whole file, each result made afresh
// per iteration and handed to DoNotOptimize so the compiler cannot discard it.
void BM_SynthesiseInstruments(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(music::InstrumentSet());
}
BENCHMARK(BM_SynthesiseInstruments)->Unit(benchmark::kMillisecond);

void BM_BuildMusicDat(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(music::BuildMusicDat());
}
BENCHMARK(BM_BuildMusicDat)->Unit(benchmark::kMillisecond);

}  // namespace
