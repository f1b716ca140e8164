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
#include "platform/pc/vga.h"
#include "tests/demo/fake_board.h"
#include "tests/demo/fake_sound_engine.h"
#include "tests/support/scratch_directory.h"

namespace {

// Runs the whole demo program on an emulated machine and checks what it leaves behind: exit code,
// screen text, video mode, keyboard vector and the engine calls made. SetUp resets the fake engine
// and writes both data files, a test then changes one condition, and Run plays the program from
// start to end and copies the machine's final state into the fixture. The fake engine's state is
// shared and outlives a run, so tests that loop over cases call SetUp again before each one.
constexpr uint32_t ArchiveBytes = 775168;
// The opening's first picture, the one read that stops the program, ends here.
constexpr uint32_t FirstPictureEnd = 322304;

class DemoRun : public ::testing::Test {
protected:
    // gtest calls this once before each test body, and the loops call it again. It rewrites the
    // files a case removed or shortened, but leaves escWhenShowing and profile as they were.
    void SetUp() override {
        fake_engine::Reset();
        // Order 255 is reported once the song has started, so waits for a music position end
        // without a test having to move the music on.
        fake_engine::Get().songEndsAtOnce = true;
        directory = scratch.path();
        std::ofstream(directory / "MUSIC.DAT") << "stand-in";
        WritePictureArchive(ArchiveBytes);
    }
    // tarnvale.dat of `bytes` zero bytes: pictures that light nothing.
    void WritePictureArchive(uint32_t bytes) {
        std::ofstream(directory / "tarnvale.dat", std::ios::binary) << std::string(bytes, '\0');
    }
    tarnvale_test::ScratchDirectory scratch{"tarnvale-demo"};

    // The machine lives only inside this call, so whatever the tests compare afterwards has to be
    // copied into members before it returns.
    int Run() {
        pc::MachineConfig config;
        config.dataDirectory = directory.string();
        config.profile = profile;
        pc::Machine machine(config);
        FakeBoard board(machine);
        if (escWhenShowing) {
            machine.vga().SetFrameSink([&](const pc::DisplayFrame& shown) {
                // Once the key code is set, later frames return here, so the keyboard interrupt is
                // raised once per run. The code goes into the port before the interrupt, so that a
                // handler reading port 60h finds Esc there.
                if (shown.width != escWhenShowing || board.keyboardData == EscapeMakeCode) return;
                board.keyboardData = EscapeMakeCode;
                machine.RaiseIrq(1);
            });
        }
        // Read before the program starts, as the reference for whether its keyboard hook was
        // removed again.
        powerOnKeyboardVector = platform::GetInterruptVector(9);
        const int exitCode = pc::RunProgram(machine, DemoMain);
        // The sink holds references to the board, which is destroyed before the machine; clearing
        // it leaves no callback pointing at a dead object.
        machine.vga().SetFrameSink(nullptr);
        screen = pc::TextScreenAsText(machine);
        videoMode = platform::BiosVideoMode();
        keyboardVector = platform::GetInterruptVector(9);
        return exitCode;
    }
    // Counts exact matches of the recorded text, arguments included: a module load counts under
    // "LoadSongModule 67274", not under the bare name.
    int Calls(const std::string& name) const {
        const auto& calls = fake_engine::Get().calls;
        return int(std::count(calls.begin(), calls.end(), name));
    }

    static constexpr uint8_t EscapeMakeCode = 1;
    // Esc is pressed at the first displayed frame of this width (0: never).
    int escWhenShowing = 0;
    pc::CostProfile profile = pc::CostProfile::Unlimited;
    std::filesystem::path directory;
    std::string screen;
    uint8_t videoMode = 0;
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
    // The fake driver loads without reading the file, so by the time the missing file is noticed
    // there is a driver to unload.
    EXPECT_EQ(fake_engine::Get().unloads, 1);
}

TEST_F(DemoRun, UnlistedResultsLetTheStartUpGoOn) {
    for (uint8_t driverResult : {0, 5, 13, 255}) {
        for (uint16_t moduleResult : {0, 7, 1000}) {
            // Four driver results by three module results give twelve full runs, each needing a
            // fresh call list for the count of one StartSong to hold.
            SetUp();
            fake_engine::Get().driverResult = driverResult;
            fake_engine::Get().moduleResult = moduleResult;
            EXPECT_EQ(Run(), 0);
            EXPECT_EQ(Calls("StartSong"), 1);
        }
    }
}

TEST_F(DemoRun, ChannelCountComesFromTheHeader) {
    // 0 and 32 are the two ends of the header's slot range. The fake's mixerChannels starts at
    // 0xFFFF, so the 0 case cannot pass unless StartMixer was called.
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
    // UnloadSoundDriver is called twice, but the second call finds no driver loaded, which is why
    // unloads below is still 1.
    const std::vector<std::string> expected = {
        "LoadSoundDriver MUSIC.DAT", "ExpandedMemoryPresent", "LoadSongModule 67274",
        "StartMixer", "StartSong", "StopSong", "StopMixer", "FreeSongModule",
        "UnloadSoundDriver", "UnloadSoundDriver"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(fake_engine::Get().unloads, 1);
    EXPECT_EQ(keyboardVector, powerOnKeyboardVector);
    EXPECT_EQ(screen, "");  // the start-up text mode, cleared
}

TEST_F(DemoRun, UnreadableFirstLinePictureIsARunTimeError) {
    struct Case {
        const char* name;
        int64_t archiveBytes;  // -1: no archive
        int exitCode;
    };
    // The last two cases sit either side of the limit: 322303 bytes end in error 100, while 322304
    // run to exit code 0 although the full archive has 775168.
    const Case cases[] = {
        {"missing", -1, 2},
        {"cut one byte short of picture 1", FirstPictureEnd - 1, 100},
        {"ends with picture 1", FirstPictureEnd, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.archiveBytes < 0) {
            std::filesystem::remove(directory / "tarnvale.dat");
        } else {
            // Opening the file for output truncates it, so the full-size archive SetUp has just
            // written shrinks to this case's length.
            WritePictureArchive(uint32_t(c.archiveBytes));
        }
        EXPECT_EQ(Run(), c.exitCode) << c.name;
        EXPECT_EQ(keyboardVector, powerOnKeyboardVector) << c.name;
        EXPECT_EQ(fake_engine::Get().unloads, 1) << c.name;
        EXPECT_EQ(screen, c.exitCode ? "Runtime error " + std::to_string(c.exitCode) + "\n" : "")
            << c.name;
        EXPECT_EQ(videoMode, 3) << c.name;
    }
}

// Esc while the opening waits for its first position, and while the plasma
// runs: the show ends through AbortIfEscaped, back in the start-up text mode.
TEST_F(DemoRun, EscInTheTweakedModesEndsTheShowInTextMode) {
    struct Case {
        const char* name;
        int width;
        uint8_t order, row;  // where the music stays: before the effect's end, past those before it
    };
    const Case cases[] = {{"opening", 360, 0, 0}, {"plasma", 256, 34, 0}};
    for (const Case& c : cases) {
        SetUp();
        // Undoes SetUp's choice: with order 255 reported, the show would run past the effect
        // instead of staying in it until Esc comes.
        fake_engine::Get().songEndsAtOnce = false;
        fake_engine::Get().order = c.order;
        fake_engine::Get().row = c.row;
        escWhenShowing = c.width;
        profile = pc::CostProfile::Isa;  // frames that take time, so that they are displayed
        EXPECT_EQ(Run(), 0) << c.name;
        EXPECT_EQ(videoMode, 3) << c.name;
        EXPECT_EQ(screen, "") << c.name;
        EXPECT_EQ(keyboardVector, powerOnKeyboardVector) << c.name;
        // The escape path must stop the song as well, and exactly once.
        EXPECT_EQ(Calls("StopSong"), 1) << c.name;
        EXPECT_EQ(fake_engine::Get().unloads, 1) << c.name;
    }
}

}  // namespace
