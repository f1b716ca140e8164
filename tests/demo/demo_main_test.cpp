// The start-up, its failures, and the normal end, on a sound engine of the test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "demo/demo_main.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/power_on.h"
#include "platform/pc/program_runtime.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/support/scratch_directory.h"

namespace {

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        fake_engine::Reset();
        fake_engine::Get().songEndsAtOnce = true;
        directory = scratch.path();
        std::ofstream(directory / "MUSIC.DAT") << "stand-in";
    }
    tarnvale_test::ScratchDirectory scratch{"tarnvale-demo"};

    int Run() {
        pc::MachineConfig config;
        config.dataDirectory = directory.string();
        config.profile = pc::CostProfile::Unlimited;
        pc::Machine machine(config);
        FakeBoard board(machine);
        powerOnKeyboardVector = platform::GetInterruptVector(9);
        const int exitCode = pc::RunProgram(machine, DemoMain);
        screen = pc::TextScreenAsText(machine);
        keyboardVector = platform::GetInterruptVector(9);
        return exitCode;
    }
    int Calls(const std::string& name) const {
        const auto& calls = fake_engine::Get().calls;
        return int(std::count(calls.begin(), calls.end(), name));
    }

    std::filesystem::path directory;
    std::string screen;
    platform::FarPointer keyboardVector, powerOnKeyboardVector;
};

TEST_F(DemoRun, EveryEngineErrorEndsWithItsMessage) {
    for (const ResultMessage& row : EngineErrorTable) {
        SetUp();
        fake_engine::Get().driverResult = uint8_t(row.result);
        EXPECT_EQ(Run(), FailureExitCode) << row.message;
        EXPECT_EQ(screen, std::string("\n") + row.message + "\n");
        EXPECT_EQ(Calls("LoadSongModule 67274"), 0);
        EXPECT_EQ(Calls("UnloadSoundDriver"), 0);  // no exit handler yet
    }
}

TEST_F(DemoRun, EveryModuleErrorEndsWithItsMessageAndUnloadsTheDriver) {
    for (const ResultMessage& row : ModuleErrorTable) {
        SetUp();
        fake_engine::Get().moduleResult = row.result;
        EXPECT_EQ(Run(), FailureExitCode) << row.message;
        EXPECT_EQ(screen, std::string("\n") + row.message + "\n");
        EXPECT_EQ(Calls("StartMixer"), 0);
        EXPECT_EQ(fake_engine::Get().unloads, 1);
    }
}

TEST_F(DemoRun, MissingMusicFileEndsTheProgram) {
    std::filesystem::remove(directory / "MUSIC.DAT");
    EXPECT_EQ(Run(), FailureExitCode);
    EXPECT_EQ(screen, "\nMUSIC.DAT is missing!\n");
    EXPECT_EQ(Calls("LoadSongModule 67274"), 0);
    EXPECT_EQ(fake_engine::Get().unloads, 1);
}

TEST_F(DemoRun, UnlistedResultsLetTheStartUpGoOn) {
    for (uint8_t driverResult : {0, 5, 13, 255}) {
        for (uint16_t moduleResult : {0, 7, 1000}) {
            SetUp();
            fake_engine::Get().driverResult = driverResult;
            fake_engine::Get().moduleResult = moduleResult;
            EXPECT_EQ(Run(), 0);
            EXPECT_EQ(Calls("StartSong"), 1);
        }
    }
}

TEST_F(DemoRun, ChannelCountComesFromTheHeader) {
    for (uint8_t used : {0, 1, 17, 32}) {
        SetUp();
        fake_engine::Get().usedChannels = used;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(fake_engine::Get().mixerChannels, used);
    }
}

TEST_F(DemoRun, NormalEndStopsTheEngineInOrderAndUnloadsOnce) {
    EXPECT_EQ(Run(), 0);
    const auto& calls = fake_engine::Get().calls;
    const std::vector<std::string> expected = {
        "LoadSoundDriver MUSIC.DAT", "ExpandedMemoryPresent", "LoadSongModule 67274",
        "StartMixer", "StartSong", "StopSong", "StopMixer", "FreeSongModule",
        "UnloadSoundDriver", "UnloadSoundDriver"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(fake_engine::Get().unloads, 1);
    EXPECT_EQ(keyboardVector, powerOnKeyboardVector);
    EXPECT_EQ(screen, "");  // the start-up text mode, cleared
}

}  // namespace
