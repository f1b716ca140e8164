// Every way the driver or the module fails to load gives its result code from
// the program's two tables, and leaves no memory taken.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/pc/dos_memory.h"
#include "platform/pc/file_table.h"
#include "sound_test_support.h"

namespace {

using namespace soundtest;
using sound::CardKind;

// One way to fail. The defaults describe a load that succeeds, with an unspoiled file, expanded
// memory, the most conventional memory and a working output, so a case names just what it breaks
// and the result it expects.
struct FailureCase {
    const char* name;
    // Does nothing by default; an empty std::function would throw when the loop calls it.
    std::function<void(std::vector<uint8_t>& musicDat)> spoilFile = [](std::vector<uint8_t>&) {};
    EngineSetup setup = {};
    bool expandedMemory = true;
    uint32_t conventionalKB = pc::MaxConventionalKB;
    bool outputOpens = true;
    uint8_t driverResult = 0;
    // Compared only in the cases whose driverResult is 0.
    uint16_t moduleResult = 0;
};

std::vector<uint8_t> RandomBytes(size_t count) {
    // The seed is fixed and the standard defines this generator's output, so the bytes are the
    // same on each run.
    std::mt19937 generator(1994);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = uint8_t(generator());
    return bytes;
}

void ReplaceModule(std::vector<uint8_t>& musicDat, const std::vector<uint8_t>& module) {
    // Cuts the file where the module begins and keeps the driver images in front of it.
    musicDat.resize(sound::ModuleOffset);
    musicDat.insert(musicDat.end(), module.begin(), module.end());
}

TEST(SoundEngineFailures, EachFailureGivesItsResult) {
    const std::vector<uint8_t> menu = ModuleBytes(MenuModule);
    const uint32_t sb16 = SlotOf(CardKind::SoundBlaster16).offset;
    // Driver results: 10 for an invalid header, 11 for a file that ends too soon, 4 for a DMA
    // channel the card does not take, 9 and 8 for conventional memory that runs out at the image
    // or, with 4 KB more, at the mixing buffers, and 6 for the output. Offsets count from the
    // SoundBlaster 16 slot: byte 3 lies in the signature, byte 10 is the card number, and a cut at
    // 10000 leaves the header whole but not the image.
    const FailureCase cases[] = {
        {.name = "wrong identification string",
         .spoilFile = [sb16](std::vector<uint8_t>& f) { f[sb16 + 3] = 'X'; },
         .driverResult = 10},
        {.name = "unknown card in the image",
         .spoilFile = [sb16](std::vector<uint8_t>& f) { f[sb16 + 10] = 9; },
         .driverResult = 10},
        {.name = "file ends inside the image",
         .spoilFile = [sb16](std::vector<uint8_t>& f) { f.resize(sb16 + 10000); },
         .driverResult = 11},
        {.name = "file ends inside the image's header",
         .spoilFile = [sb16](std::vector<uint8_t>& f) { f.resize(sb16 + 20); },
         .driverResult = 11},
        {.name = "file ends before the image",
         .spoilFile = [sb16](std::vector<uint8_t>& f) { f.resize(sb16); },
         .driverResult = 11},
        {.name = "missing file", .spoilFile = [](std::vector<uint8_t>& f) { f.clear(); }, .driverResult = 11},
        {.name = "DMA 5 on a SoundBlaster 1.0",
         .setup = {.card = CardKind::SoundBlaster10, .dma = 5},
         .driverResult = 4},
        {.name = "DMA 2 on a Gravis Ultrasound",
         .setup = {.card = CardKind::GravisUltrasound, .dma = 2},
         .driverResult = 4},
        {.name = "DMA 7 on a SoundBlaster Pro",
         .setup = {.card = CardKind::SoundBlasterPro, .dma = 7},
         .driverResult = 4},
        {.name = "DMA 8 on a SoundBlaster 16", .setup = {.dma = 8}, .driverResult = 4},
        {.name = "too little conventional memory for the image",
         .setup = {.card = CardKind::GravisUltrasound},
         .conventionalKB = 11,
         .driverResult = 9},
        {.name = "too little conventional memory for the mixing buffers",
         .setup = {.card = CardKind::GravisUltrasound},
         .conventionalKB = 15,
         .driverResult = 8},
        {.name = "the host's output cannot be opened", .outputOpens = false, .driverResult = 6},
        {.name = "random bytes as the module",
         .spoilFile = [](std::vector<uint8_t>& f) { ReplaceModule(f, RandomBytes(50000)); },
         .moduleResult = 3},
        {.name = "a real module cut inside its header",
         .spoilFile = [&menu](std::vector<uint8_t>& f) {
             // These 200 bytes still identify the module, so the result is 1 for a module cut
             // short and not 3 for something that is no module.
             ReplaceModule(f, std::vector<uint8_t>(menu.begin(), menu.begin() + 200));
         },
         .moduleResult = 1},
        {.name = "no module at all",
         .spoilFile = [](std::vector<uint8_t>& f) { f.resize(sound::ModuleOffset); },
         .moduleResult = 3},
        {.name = "a module larger than all the machine's memory, refused before it is read",
         .spoilFile = [](std::vector<uint8_t>& f) { ReplaceModule(f, std::vector<uint8_t>(5 << 20, 0)); },
         .moduleResult = 4},
        {.name = "no expanded memory, too little conventional memory for the module",
         .expandedMemory = false,
         .conventionalKB = 100,
         .moduleResult = 4},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the machine and so destroyed after it.
        ScratchDirectory directory;
        std::vector<uint8_t> musicDat = MusicDat(menu);
        c.spoilFile(musicDat);
        // Emptied contents stand for a missing file: nothing is written, rather than a file of no
        // bytes.
        if (!musicDat.empty()) WriteHostFile(directory.path() / "MUSIC.DAT", musicDat);

        pc::Machine machine({.expandedMemory = c.expandedMemory,
                             .conventionalKB = c.conventionalKB,
                             .dataDirectory = directory.path().string()});
        if (!c.outputOpens) InstallManualOutput(machine, false);
        // Taken once the machine is set up and before anything is loaded, so the counts at the end
        // must match exactly, whichever step failed.
        const uint32_t freeBefore = machine.dosMemory().FreeParagraphs();
        const uint32_t expandedBefore = machine.expandedMemory().FreePages();

        const StartedEngine started = LoadDriverAndModule(c.setup);
        EXPECT_EQ(started.driverResult, c.driverResult);
        if (c.driverResult == 0) {
            EXPECT_EQ(started.moduleResult, c.moduleResult);
        }
        // What the program does next: the exit handler unloads the driver.
        platform::UnloadSoundDriver();
        // Both calls run in every case, so they have to accept a driver or a module that did not
        // load.
        platform::FreeSongModule();
        EXPECT_EQ(machine.dosMemory().FreeParagraphs(), freeBefore);
        EXPECT_EQ(machine.expandedMemory().FreePages(), expandedBefore);
        // A file opened by a load that then failed has to be closed as well.
        EXPECT_EQ(machine.files().OpenCount(), 0u);
    }
}

}  // namespace
