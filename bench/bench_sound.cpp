// Headless rendering of a whole module against real time: the module's length
// divided by the time it takes to play it in step with the virtual clock
// (the "x_real_time" counter: how many times faster than real time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/sound/card_output.h"
#include "platform/sound/driver_image_io.h"
#include "platform/sound/position.h"
#include "platform/sound_engine.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// An XM module of Debian's powermanga-data.
constexpr const char* ModulePath = "/usr/share/games/powermanga/sounds/music_menu.zik";
constexpr uint64_t Millisecond = pc::NanosecondsPerMillisecond;

// A MUSIC.DAT with the five driver images and the module, in a directory of its own.
fs::path MusicDatDirectory() {
    static const fs::path directory = [] {
        std::ifstream in(ModulePath, std::ios::binary);
        const std::vector<char> module{std::istreambuf_iterator<char>(in), {}};
        // Lives as long as the benchmark process; removed at its exit.
        static const tarnvale_test::ScratchDirectory scratch("tarnvale-bench-sound");
        const fs::path path = scratch.path();
        std::ofstream out(path / "MUSIC.DAT", std::ios::binary);
        for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
            const std::vector<uint8_t> image = sound::MakeDriverImage(slot);
            out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        out.write(module.data(), std::streamsize(module.size()));
        return path;
    }();
    return directory;
}

// Loads the card's driver and the module and starts them; false on failure.
bool StartMusic(sound::CardKind card) {
    uint32_t offset = 0;
    for (const sound::DriverImageSlot& slot : sound::DriverImageSlots) {
        if (slot.card == card) offset = slot.offset;
    }
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = 1;
    if (platform::LoadSoundDriver("MUSIC.DAT", offset, 45, 4096, port, irq, dma) != 0) return false;
    platform::FileHandle file = 0;
    if (platform::OpenFile("MUSIC.DAT", file) != 0) return false;
    uint16_t useExpandedMemory = 1;
    platform::ModuleHeaderRecord header{};
    const uint16_t result = platform::LoadSongModule(file, sound::ModuleOffset, useExpandedMemory, header);
    platform::CloseFile(file);
    if (result != 0) return false;
    uint16_t channels = 0;
    for (int slot = 0; slot < 32; ++slot) channels += header[platform::ModuleHeaderChannelBytes + slot] != 255;
    platform::StartMixer(channels, 0);
    platform::StartSong();
    return true;
}

void StopMusic() {
    platform::StopSong();
    platform::StopMixer();
    platform::FreeSongModule();
    platform::UnloadSoundDriver();
}

// Plays the module on `card` once per iteration, letting `play` move the
// clock on, and reports how many times faster than real time that ran.
template <typename Play>
void MeasureAgainstRealTime(benchmark::State& state, Play play) {
    const auto card = sound::CardKind(state.range(0));
    double musicSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        pc::Machine machine({.profile = pc::CostProfile::Unlimited, .dataDirectory = MusicDatDirectory().string()});
        if (!StartMusic(card)) {
            state.SkipWithError("the module did not load (is powermanga-data installed?)");
            return;
        }
        const uint64_t start = machine.Now();
        play(machine, start);
        musicSeconds += double(machine.Now() - start) / 1e9;
        StopMusic();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["x_real_time"] = musicSeconds / wallSeconds;
}

// The clock runs on in steps of 20 ms, as a program that draws frames and
// looks at the position once per frame.
void BM_WholeModuleFrameByFrame(benchmark::State& state) {
    MeasureAgainstRealTime(state, [](pc::Machine& machine, uint64_t) {
        while (sound::PositionNow(machine).order != 255) machine.IdleUntil(machine.Now() + 20 * Millisecond);
    });
}
BENCHMARK(BM_WholeModuleFrameByFrame)
    ->Arg(int(sound::CardKind::SoundBlaster16))
    ->Arg(int(sound::CardKind::SoundBlaster10))
    ->Arg(int(sound::CardKind::GravisUltrasound))
    ->Unit(benchmark::kMillisecond);

// A plain wait: nothing but position queries, each costing its 2 us of
// virtual time, for the first 20 seconds of the module.
void BM_BusyWaitOnThePosition(benchmark::State& state) {
    MeasureAgainstRealTime(state, [](pc::Machine& machine, uint64_t start) {
        while (machine.Now() - start < 20'000 * Millisecond) benchmark::DoNotOptimize(platform::PlayingOrder(255));
    });
}
BENCHMARK(BM_BusyWaitOnThePosition)
    ->Arg(int(sound::CardKind::SoundBlaster16))
    ->Arg(int(sound::CardKind::SoundBlaster10))
    ->Unit(benchmark::kMillisecond);

// The card's samples from a mixer block of floats, 16-bit stereo and 8-bit mono.
void BM_QuantiseSamples(benchmark::State& state) {
    const sound::OutputFormat format{44100, uint8_t(state.range(0) == 16 ? 2 : 1), uint8_t(state.range(0))};
    std::vector<float> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int(i * 7919 % 4001) - 2000) / 1700.0f;
    std::vector<uint8_t> out(samples.size() * 2);
    for (auto _ : state) {
        sound::QuantiseSamples(samples, format, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
}
BENCHMARK(BM_QuantiseSamples)->Arg(16)->Arg(8);

}  // namespace
