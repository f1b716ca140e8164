// The display's scan-out into a snapshot, the window's conversion through the
// DAC, and a full-frame copy into the video window.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host/picture/frame_scaler.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "tests/vga/vga_modes.h"

namespace {

pc::MachineConfig Unlimited() {
    pc::MachineConfig config;
    config.profile = pc::CostProfile::Unlimited;
    return config;
}

// The pattern wraps modulo 256, and i >> 8 shifts it by one for each 256-byte block: byte 256
// gives 3328 + 1, stored as 1, where byte 0 holds 0. The segment is the graphics window, so the
// video mode has to be set first.
void FillScreen(uint32_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + (i >> 8));
    platform::WriteBytes(0xA000, 0, data.data(), bytes);
}

// The machine must exist before setMode runs, and the fill follows the mode set. Passing 0 for
// bytes skips the fill and scans the screen as the mode set leaves it.
void Snapshot(benchmark::State& state, void (*setMode)(), uint32_t bytes) {
    pc::Machine machine(Unlimited());
    setMode();
    if (bytes) FillScreen(bytes);
    pc::DisplayFrame snapshot;
    for (auto _ : state) {
        machine.vga().Scan(snapshot);
        benchmark::DoNotOptimize(snapshot.pixels.data());
    }
    // Read after the loop because the scan is what gives the frame its size.
    state.SetLabel(std::to_string(snapshot.width) + "x" + std::to_string(snapshot.height));
    // Items are pixels, 64,000 per iteration at 320x200; the cast comes first so that the whole
    // product is computed in 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * snapshot.width * snapshot.height);
}

void BM_Snapshot320x200(benchmark::State& state) {
    Snapshot(state, [] { platform::BiosSetVideoMode(0x13); }, 64000);
}
// 360 pixels over four planes are 90 bytes a row, and 480 rows make 43,200.
void BM_Snapshot360x480(benchmark::State& state) {
    // All four planes take the same bytes: every pixel is set.
    Snapshot(state, vga_test::PlanarMode, 43200);
}
void BM_Snapshot256x256(benchmark::State& state) { Snapshot(state, vga_test::Mode256, 65536); }
void BM_SnapshotText720x400(benchmark::State& state) {
    Snapshot(state, [] { platform::BiosSetVideoMode(3); }, 0);
}

void BM_ToArgb320x200(benchmark::State& state) {
    pc::Machine machine(Unlimited());
    platform::BiosSetVideoMode(0x13);
    FillScreen(64000);
    pc::DisplayFrame snapshot;
    // Scanned once, ahead of the loop, so that only the conversion is timed.
    machine.vga().Scan(snapshot);
    std::vector<uint32_t> argb;
    for (auto _ : state) {
        host::ToArgb(snapshot, argb);
        benchmark::DoNotOptimize(argb.data());
    }
}

// The window's drawing of a mode 13h frame at 3x (960x720), plain
// (state.range(0) 0) and with the CRT look (1).
void BM_WindowFrame320x200At3x(benchmark::State& state) {
    pc::Machine machine(Unlimited());
    platform::BiosSetVideoMode(0x13);
    FillScreen(64000);
    pc::DisplayFrame snapshot;
    machine.vga().Scan(snapshot);
    constexpr int Width = 960, Height = 720;
    host::FrameScaler scaler(Width, Height, state.range(0) != 0);
    std::vector<uint32_t> out(size_t(Width) * Height);
    for (auto _ : state) {
        // The last argument is the row pitch in bytes: 960 pixels of 4 bytes, 3,840.
        scaler.ToBgr0(snapshot, reinterpret_cast<uint8_t*>(out.data()), Width * 4);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FullFrameCopyToMode13(benchmark::State& state) {
    pc::Machine machine(Unlimited());
    platform::BiosSetVideoMode(0x13);
    platform::Segment buffer = 0;
    // The size is in 16-byte paragraphs: 4,096 of them are 65,536 bytes, enough for the 64,000
    // that 16,000 dwords move.
    platform::AllocateMemory(4096, buffer);
    for (auto _ : state) platform::MoveDwords(buffer, 0, 0xA000, 0, 16000);
    state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}

}  // namespace

BENCHMARK(BM_Snapshot320x200);
BENCHMARK(BM_Snapshot360x480);
BENCHMARK(BM_Snapshot256x256);
BENCHMARK(BM_SnapshotText720x400);
BENCHMARK(BM_ToArgb320x200);
BENCHMARK(BM_WindowFrame320x200At3x)->Arg(0)->Arg(1);
BENCHMARK(BM_FullFrameCopyToMode13);
