// The effects' reads of tarnvale.dat and sphere.pal on arbitrary files: the
// whole show against a sound engine whose song ends at once, so that every
// effect reads its pictures and palettes, draws a frame and moves on.
//
// An input is: 4 bytes, the archive's length (bit 31: no file, bit 30: a
// folder in its place); 2 bytes, the palette file's length, with the same two
// flags in bits 15 and 14; then the bytes both files repeat to their length.
// The show must end with one of its own exit codes and the keyboard vector
// it found at the start.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "demo/demo_main.h"
#include "platform/interrupts.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t MaxArchiveBytes = 800000;

void MakeDataFile(const fuzz::fs::path& path, bool missing, bool folder, uint32_t length, const uint8_t* pattern,
                  size_t patternSize, size_t start) {
    std::error_code ignored;
    fuzz::fs::remove_all(path, ignored);
    if (missing) return;
    if (folder) {
        fuzz::fs::create_directory(path);
        return;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(length + patternSize);
    if (patternSize > 0) {
        start %= patternSize;
        bytes.insert(bytes.end(), pattern + start, pattern + patternSize);
        while (bytes.size() < length) bytes.insert(bytes.end(), pattern, pattern + patternSize);
    }
    bytes.resize(length, 0);
    fuzz::WriteFile(path, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint32_t archive = in.Take(4);
    const uint32_t palette = in.Take(2);
    const fuzz::fs::path& folder = fuzz::ScratchFolder();
    MakeDataFile(folder / "tarnvale.dat", archive >> 31, (archive >> 30) & 1, (archive & 0x3FFFFFFF) % MaxArchiveBytes,
                 in.rest(), in.restSize(), 0);
    MakeDataFile(folder / "sphere.pal", palette >> 15, (palette >> 14) & 1, palette & 0x3FFF, in.rest(),
                 in.restSize(), 7);
    if (!fuzz::fs::exists(folder / "MUSIC.DAT")) {
        const uint8_t standIn[] = "stand-in";
        fuzz::WriteFile(folder / "MUSIC.DAT", standIn, sizeof standIn);
    }

    fake_engine::Reset();
    fake_engine::Get().songEndsAtOnce = true;
    pc::Machine machine({.profile = pc::CostProfile::Unlimited, .dataDirectory = folder.string()});
    FakeBoard board(machine);
    const platform::FarPointer keyboardVector = platform::GetInterruptVector(9);
    const int exitCode = pc::RunProgram(machine, DemoMain);
    if (exitCode != 0 && exitCode != 1 && exitCode != 2 && exitCode != 100) __builtin_trap();
    if (!(platform::GetInterruptVector(9) == keyboardVector)) __builtin_trap();
    return 0;
}
