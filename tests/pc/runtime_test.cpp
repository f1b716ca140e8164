// Every way out of the program, the heap cap, and the file operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/pc/file_table.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/program.h"
#include "tests/support/scratch_directory.h"

namespace {

using pc::Machine;

std::vector<int> handlerLog;
void FirstHandler() { handlerLog.push_back(1); }
void SecondHandler() { handlerLog.push_back(2); }
// Halts while an exit is already in progress. The handlers still waiting must run, none may run
// again, and 42 must not replace the exit code the program ended with.
void HaltingHandler() {
    handlerLog.push_back(3);
    platform::Halt(42);
}

// Calls `end` from `depth` levels of recursion down, so an exit has to leave several active calls
// and not just the main body.
void Nested(int depth, void (*end)()) {
    if (depth == 0) {
        end();
        return;
    }
    Nested(depth - 1, end);
}

TEST(ProgramRuntime, EveryWayOutRunsEachHandlerOnce) {
    struct Case {
        const char* name;
        void (*end)();
        int exitCode;
    };
    const Case cases[] = {
        {"normal end", [] {}, 0},
        {"halt", [] { platform::Halt(0); }, 0},
        {"halt with code", [] { Nested(5, [] { platform::Halt(1); }); }, 1},
        {"run-time error", [] { Nested(3, [] { platform::RunError(2); }); }, 2},
        {"heap exhausted", [] { platform::GetMem(200000); }, 203},
    };
    for (const Case& c : cases) {
        Machine machine;
        handlerLog.clear();
        // Static, so that the lambda below can use it without a capture. It is assigned separately
        // because a static's initialiser runs just once, in the first case.
        static void (*end)() = nullptr;
        end = c.end;
        const int exitCode = pc::RunProgram(machine, [] {
            platform::AddExitHandler(FirstHandler);
            platform::AddExitHandler(HaltingHandler);
            platform::AddExitHandler(SecondHandler);
            end();
        });
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        // Handlers run in the reverse of their registration: second, halting, first. Each number
        // appearing once shows that the halt inside the chain did not start it over.
        EXPECT_EQ(handlerLog, (std::vector<int>{2, 3, 1})) << c.name;
    }
}

TEST(ProgramRuntime, RunTimeErrorIsReportedOnTheTextScreen) {
    Machine machine;
    EXPECT_EQ(pc::RunProgram(machine, [] { platform::RunError(100); }), 100);
    // The message is read after the program has ended, so the text screen has to outlive the run,
    // as part of the machine.
    EXPECT_NE(pc::TextScreenAsText(machine).find("Runtime error 100"), std::string::npos);
}

TEST(ProgramRuntime, HeapIsCappedAt180000Bytes) {
    Machine machine;
    EXPECT_EQ(pc::RunProgram(machine,
                             [] {
                                 // 100000 and 80000 bytes fill the 180000 exactly, so reaching the
                                 // cap is allowed.
                                 void* a = platform::GetMem(100000);
                                 void* b = platform::GetMem(80000);
                                 platform::FreeMem(b, 80000);
                                 b = platform::GetMem(80000);  // fits again after the free
                                 platform::FreeMem(a, 100000);
                                 platform::FreeMem(b, 80000);
                                 // Fits if both earlier blocks have been given back in full and
                                 // can serve as one piece. The program may also end with this
                                 // block still allocated.
                                 platform::GetMem(180000);
                             }),
              0);
    Machine full;
    EXPECT_EQ(pc::RunProgram(full,
                             [] {
                                 platform::GetMem(180000);
                                 // One byte beyond a full heap ends the program with run-time
                                 // error 203.
                                 platform::GetMem(1);
                             }),
              203);
}

class Files : public ::testing::Test {
protected:
    // Runs before each test, on a fixture and scratch folder of its own. Each byte of the file is
    // the digit of its offset, so what a read returns shows where it started. The mixed-case name
    // matters to the lookup test.
    void SetUp() override {
        directory = scratch.path();
        std::ofstream(directory / "Ten.Dat", std::ios::binary) << "0123456789";
        config.dataDirectory = directory.string();
    }
    tarnvale_test::ScratchDirectory scratch{"tarnvale-files"};
    std::filesystem::path directory;
    pc::MachineConfig config;
};

TEST_F(Files, NamesAreFoundWithoutRegardToCase) {
    Machine machine(config);
    for (const char* name : {"Ten.Dat", "TEN.DAT", "ten.dat"}) {
        platform::FileHandle handle = 0;
        EXPECT_EQ(platform::OpenFile(name, handle), platform::DosError::None) << name;
        EXPECT_EQ(platform::CloseFile(handle), platform::DosError::None);
    }
    // A name with a folder in it, or an empty one, gets the same answer as a file that does not
    // exist.
    for (const char* name : {"missing.dat", "../Ten.Dat", "sub/Ten.Dat", ""}) {
        // A value no open has set, to show that a failed open leaves the caller's handle alone.
        platform::FileHandle handle = 77;
        EXPECT_EQ(platform::OpenFile(name, handle), platform::DosError::FileNotFound) << name;
        EXPECT_EQ(handle, 77);
    }
}

TEST_F(Files, ShortReadsFillOnlyWhatArrived) {
    Machine machine(config);
    platform::FileHandle handle = 0;
    ASSERT_EQ(platform::OpenFile("ten.dat", handle), 0);
    // From offset 6 four bytes remain, so the read of six below comes up short, which is reported
    // through the count and not as an error.
    ASSERT_EQ(platform::SeekFile(handle, 6), 0);
    uint8_t buffer[8];
    // Filled with a marker that is not in the file, so bytes the read did not write can be told
    // apart.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    uint32_t got = 99;
    EXPECT_EQ(platform::ReadFile(handle, buffer, 6, got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, buffer + 4), "6789");
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[6], 0xEE);  // never past destination + count
    ASSERT_EQ(platform::SeekFile(handle, 8), 0);
    // Starts at the segment's last offset, so the second of the two bytes has to go to offset 0.
    EXPECT_EQ(platform::ReadFileFar(handle, 0x5000, 0xFFFF, 2, got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(platform::PeekByte(0x5000, 0xFFFF), '8');
    EXPECT_EQ(platform::PeekByte(0x5000, 0x0000), '9');  // the far read wraps in its segment
    EXPECT_EQ(platform::CloseFile(handle), 0);
    EXPECT_EQ(platform::CloseFile(handle), platform::DosError::InvalidHandle);
    EXPECT_EQ(platform::ReadFile(handle, buffer, 1, got), platform::DosError::InvalidHandle);
}

TEST_F(Files, CheckedFormsStopWithTheirRunTimeError) {
    struct Case {
        const char* name;
        void (*body)();
        int exitCode;
    };
    // Run-time error 2 stands for a file not found, 100 for a read that got fewer bytes than
    // asked, and 103 for a handle that is not open.
    const Case cases[] = {
        {"missing", [] { platform::OpenFileChecked("nothere.dat"); }, 2},
        {"short",
         [] {
             const auto handle = platform::OpenFileChecked("ten.dat");
             // One byte more than the file holds.
             uint8_t buffer[11];
             platform::ReadFileChecked(handle, buffer, sizeof buffer);
         },
         100},
        {"short far",
         [] {
             const auto handle = platform::OpenFileChecked("ten.dat");
             // Five bytes remain after the seek and six are asked for, so the far form must stop
             // in the same way.
             platform::SeekFileChecked(handle, 5);
             platform::ReadFileFarChecked(handle, 0x5000, 0, 6);
         },
         100},
        {"closed twice",
         [] {
             const auto handle = platform::OpenFileChecked("ten.dat");
             platform::CloseFileChecked(handle);
             platform::CloseFileChecked(handle);
         },
         103},
        {"exact",
         [] {
             // Reading up to the very end of the file is not a short read; this is the boundary
             // next to the 11-byte case.
             const auto handle = platform::OpenFileChecked("ten.dat");
             uint8_t buffer[10];
             platform::ReadFileChecked(handle, buffer, sizeof buffer);
             platform::CloseFileChecked(handle);
         },
         0},
    };
    for (const Case& c : cases) {
        // A new machine for each case, since a program stopped by an error never reaches its own
        // close.
        Machine machine(config);
        EXPECT_EQ(pc::RunProgram(machine, c.body), c.exitCode) << c.name;
    }
}

}  // namespace
