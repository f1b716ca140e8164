// The out-of-memory exit, through a DOS arena too small for the buffers.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "screen/screen.h"

namespace {

// Runs small programs on machines with little conventional memory until AllocScreen is refused,
// then looks at what the exit left behind: exit code, video mode, text on the screen and freed
// blocks. RecordCleanup, installed as the cleanup callback, stores what it sees in the shared
// cleanup record, which the test empties before each run and reads after it.
struct CleanupRecord {
    int calls = 0;
    uint8_t videoMode = 0;
    std::string screenText;
};
CleanupRecord cleanup;

void RecordCleanup() {
    ++cleanup.calls;
    cleanup.videoMode = platform::BiosVideoMode();
    cleanup.screenText = pc::TextScreenAsText(pc::Machine::Current());
}

TEST(OutOfMemoryExit, EndsInTextModeWithTwoLinesAndExitCodeOne) {
    struct Case {
        uint32_t conventionalKB;
        int buffersThatFit;
        bool withCleanup;
    };
    // A buffer takes 64 KB, so 200 KB holds three (192 KB), 100 KB holds one and 63 KB none.
    const Case cases[] = {{0, 0, true}, {63, 0, true}, {100, 1, true}, {200, 3, true}, {100, 1, false}};
    for (const Case& c : cases) {
        pc::MachineConfig config;
        config.conventionalKB = c.conventionalKB;
        pc::Machine machine(config);
        cleanup = {};
        // The program is a lambda without captures, so it shares these with the test as statics.
        // They outlive a case and are therefore set again for the next one.
        static int allocated;
        static bool withCleanup;
        static ScreenBuffer handle;
        allocated = 0;
        withCleanup = c.withCleanup;
        const int exitCode = pc::RunProgram(machine, [] {
            InitScreenLayer();
            SetOutOfMemoryCleanup(withCleanup ? RecordCleanup : nullptr);
            SetVideoMode(0x13);
            for (;;) {
                // Set anew before each call; otherwise the handle of the last successful
                // allocation would hide whether the refused call wrote to it.
                handle = 0x1234;
                AllocScreen(handle);
                // Not reached by the refused call, so this counts successes. The limit of 10 ends
                // the loop should no refusal come.
                ++allocated;
                if (allocated == 10) return;
            }
        });
        const std::string name = std::to_string(c.conventionalKB) + " KB";
        EXPECT_EQ(exitCode, OutOfMemoryExitCode) << name;
        EXPECT_EQ(OutOfMemoryExitCode, 1);
        EXPECT_EQ(allocated, c.buffersThatFit) << name;
        EXPECT_EQ(platform::BiosVideoMode(), 3) << name;
        EXPECT_EQ(pc::TextScreenAsText(machine), "Could not allocate enough memory\nProgram ending...\n")
            << name;
        // The refused handle variable is never written.
        EXPECT_EQ(handle, 0x1234) << name;
        // The cleanup runs once, back in text mode, before the message is written.
        EXPECT_EQ(cleanup.calls, c.withCleanup ? 1 : 0) << name;
        if (c.withCleanup) {
            EXPECT_EQ(cleanup.videoMode, 3) << name;
            EXPECT_EQ(cleanup.screenText, "") << name;
        }
    }
}

TEST(OutOfMemoryExit, ReleasesTheBuffersInTheTableBeforeEnding) {
    pc::MachineConfig config;
    config.conventionalKB = 100;
    pc::Machine machine(config);
    const int exitCode = pc::RunProgram(machine, [] {
        InitScreenLayer();
        SetOutOfMemoryCleanup(nullptr);
        AllocScreen(ScreenSlots[2]);
        ScreenBuffer more = 0;
        AllocScreen(more);
    });
    EXPECT_EQ(exitCode, OutOfMemoryExitCode);
    platform::Segment again = 0;
    // With the 64 KB block still held, only 36 of the 100 KB would remain and this request would
    // be refused.
    EXPECT_TRUE(platform::AllocateMemory(BufferBytes / 16, again)) << "slot 3's block was given back";
}

}  // namespace
