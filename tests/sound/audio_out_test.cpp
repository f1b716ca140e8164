// --audio-out: the WAV file holds what the card played, in the card's own
// format, and appears under its name only once complete.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/host.h"
#include "sound_test_support.h"
#include "tests/support/devices_and_pipes.h"

namespace {

using namespace soundtest;
using sound::CardKind;

// Runs the host's Main inside the test process with a small program that plays a module, then
// takes the resulting WAV apart and checks it against what that run noted. The global `program`
// carries data both ways: a test puts the card setup in it before calling RunTarnvale, and
// PlayTwoSeconds writes back the start and stop times and the directory's file names. SetUp has to
// come first, as it writes the module's file and clears that global. Files are parsed by ReadWav,
// while the pipe test compares raw bytes.
struct WavFile {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint32_t riffSize = 0;
    std::vector<uint8_t> data;
};

// The lowest byte comes first: 22 56 00 00 (hex) gives 0x5622, a rate of 22050. Nothing checks the
// range, so at + width must lie within bytes, and width must be at most 4.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

// Expects the plain 44-byte header with the samples right behind it. A shorter file fails the test
// and gives an all-zero WavFile; a wrong tag also fails it, but parsing goes on.
WavFile ReadWav(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadHostFile(path);
    WavFile wav;
    if (bytes.size() < 44) {
        ADD_FAILURE() << path << " is too short for a WAV file";
        return wav;
    }
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    wav.riffSize = LittleEndian(bytes, 4, 4);
    wav.format = uint16_t(LittleEndian(bytes, 20, 2));
    wav.channels = uint16_t(LittleEndian(bytes, 22, 2));
    wav.rate = LittleEndian(bytes, 24, 4);
    wav.byteRate = LittleEndian(bytes, 28, 4);
    wav.blockAlign = uint16_t(LittleEndian(bytes, 32, 2));
    wav.bits = uint16_t(LittleEndian(bytes, 34, 2));
    // The data size must cover everything after the header, so a streamed WAV with its
    // unknown-length sizes would fail here.
    EXPECT_EQ(LittleEndian(bytes, 40, 4), bytes.size() - 44);
    wav.data.assign(bytes.begin() + 44, bytes.end());
    return wav;
}

// A directory iterator has no fixed order; sorting lets the tests compare whole lists.
std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The program the host runs: plays the module for two seconds of virtual time.
struct ProgramRun {
    EngineSetup setup;
    fs::path directory;
    uint64_t mixerStart = 0;
    uint64_t mixerStop = 0;
    uint32_t rate = 0;
    std::vector<std::string> filesWhilePlaying;
};
// PlayTwoSeconds takes no arguments and returns nothing, so its input and its results pass through
// this global.
ProgramRun program;

void PlayTwoSeconds() {
    pc::Machine& machine = pc::Machine::Current();
    // Noted before the engine starts, as mixerStop is before it stops: EachCardWritesItsOwnFormat
    // expects exactly the frames between the two.
    program.mixerStart = machine.Now();
    const StartedEngine started = StartEngine(program.setup);
    program.rate = started.mixerRate;
    machine.IdleUntil(machine.Now() + 2000 * pc::NanosecondsPerMillisecond);
    // Listed before StopEngine, while the output is still being written.
    program.filesWhilePlaying = FilesIn(program.directory);
    program.mixerStop = machine.Now();
    StopEngine();
}

int RunTarnvale(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"tarnvale", "--headless", "--data", program.directory.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // These pointers lead into the strings of `arguments`, which must not change or go away until
    // Main returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // Standard output is caught and dropped; standard error is left for the tests that check it.
    testing::internal::CaptureStdout();
    const int exitCode = host::Main(int(argv.size()), argv.data(), PlayTwoSeconds);
    testing::internal::GetCapturedStdout();
    return exitCode;
}

class AudioOutTest : public testing::Test {
protected:
    void SetUp() override {
        WriteHostFile(directory_.path() / "MUSIC.DAT", MusicDat(ModuleBytes(MenuModule)));
        // Clears the setup and results of the test before; a mixerStart still at 0 then shows that
        // the program did not run.
        program = ProgramRun{};
        program.directory = directory_.path();
    }
    fs::path WavPath() const { return directory_.path() / "played.wav"; }

    ScratchDirectory directory_;
};

TEST_F(AudioOutTest, EachCardWritesItsOwnFormat) {
    const struct {
        CardKind card;
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
    } cases[] = {
        {CardKind::GravisUltrasound, 2, 16, 44100}, {CardKind::SoundBlaster10, 1, 8, 22050},
        {CardKind::SoundBlaster20, 1, 8, 44100},    {CardKind::SoundBlasterPro, 2, 8, 22050},
        {CardKind::SoundBlaster16, 2, 16, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.card));
        program.setup = {.card = c.card};
        ASSERT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
        const WavFile wav = ReadWav(WavPath());
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.bits, c.bits);
        EXPECT_EQ(wav.rate, c.rate);
        // Bytes for one sample on every channel: 2 * 16 / 8 = 4 for the SoundBlaster 16, so 44100
        // * 4 = 176400 bytes a second.
        const uint32_t frameBytes = c.channels * c.bits / 8u;
        EXPECT_EQ(wav.blockAlign, frameBytes);
        EXPECT_EQ(wav.byteRate, c.rate * frameBytes);
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
        EXPECT_EQ(wav.riffSize, 36 + wav.data.size());
        // Every frame from the mixer's start to its stop.
        EXPECT_EQ(wav.data.size(), FramesAt(program.mixerStart, program.mixerStop, c.rate) * frameBytes);
        const std::vector<int32_t> values = CardSampleValues(wav.data, c.bits);
        // More than a quarter of the values must be clearly off zero, or a silent file of the
        // right length would pass.
        EXPECT_GT(std::count_if(values.begin(), values.end(), [](int32_t v) { return std::abs(v) > 2; }),
                  ptrdiff_t(values.size() / 4));
        // Otherwise the next card's check could read this card's file.
        fs::remove(WavPath());
    }
}

TEST_F(AudioOutTest, TheFileAppearsUnderItsNameOnlyWhenComplete) {
    program.setup = {.card = CardKind::SoundBlasterPro};
    ASSERT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
    ASSERT_EQ(program.filesWhilePlaying.size(), 2u);
    EXPECT_EQ(program.filesWhilePlaying[0], "MUSIC.DAT");
    // Only the start of the temporary name is fixed; what follows the last dot is left open.
    EXPECT_EQ(program.filesWhilePlaying[1].rfind("played.wav.", 0), 0u) << program.filesWhilePlaying[1];
    EXPECT_EQ(FilesIn(directory_.path()), (std::vector<std::string>{"MUSIC.DAT", "played.wav"}));
}

TEST_F(AudioOutTest, TheSameRunWritesTheSameBytes) {
    program.setup = {.card = CardKind::SoundBlaster16};
    ASSERT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
    const std::vector<uint8_t> first = ReadHostFile(WavPath());
    // The second run also has to replace the file already there.
    ASSERT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
    EXPECT_EQ(ReadHostFile(WavPath()), first);
}

TEST_F(AudioOutTest, NoFileWhenNothingWasPlayed) {
    program.setup = {.card = CardKind::SoundBlaster10, .dma = 5};  // the driver does not load
    testing::internal::CaptureStderr();
    // Playing nothing is no error: exit code 0, a message, and no file left, not even a temporary
    // one.
    EXPECT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no sound was played"), std::string::npos);
    EXPECT_EQ(FilesIn(directory_.path()), (std::vector<std::string>{"MUSIC.DAT"}));
}

TEST_F(AudioOutTest, AFileThatCannotBeWrittenIsAnErrorBeforeTheStart) {
    testing::internal::CaptureStderr();
    // The folder "missing" does not exist, so the output cannot be created.
    EXPECT_EQ(RunTarnvale({"--audio-out", (directory_.path() / "missing" / "x.wav").string()}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    EXPECT_EQ(program.mixerStart, 0u);  // the program never ran
}

// Into a pipe the WAV is streamed: its header first, with the unknown-length
// sizes, then the same samples a file gets.
TEST_F(AudioOutTest, APipeGetsAStreamedWav) {
    program.setup = {.card = CardKind::SoundBlaster16};
    ASSERT_EQ(RunTarnvale({"--audio-out", WavPath().string()}), 0);
    const std::vector<uint8_t> file = ReadHostFile(WavPath());
    // Removed so that the listing at the end shows only what the pipe run leaves.
    fs::remove(WavPath());

    // The reader has to be there before the run, since opening a pipe for writing normally waits
    // for one.
    tarnvale_test::FifoReader reader(directory_.path() / "pipe");
    ASSERT_TRUE(reader.made());
    ASSERT_EQ(RunTarnvale({"--audio-out", reader.path().string()}), 0);
    const std::string& streamed = reader.Bytes();
    const std::vector<uint8_t> bytes(streamed.begin(), streamed.end());
    ASSERT_EQ(bytes.size(), file.size());
    EXPECT_EQ(LittleEndian(bytes, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(LittleEndian(bytes, 40, 4), 0xFFFFFFFFu);
    // Bytes 8 to 39 lie between the two size fields, the only places where the outputs may differ.
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 40, file.begin() + 8));  // the format
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), file.begin() + 44));       // the samples
    // The pipe must still be a pipe, not replaced by a finished file of the same name.
    EXPECT_TRUE(tarnvale_test::IsFifo(reader.path()));
    EXPECT_EQ(FilesIn(directory_.path()), (std::vector<std::string>{"MUSIC.DAT", "pipe"}));
}

TEST_F(AudioOutTest, AFullDeviceIsOneLineAndExitCodeOne) {
    const fs::path device = tarnvale_test::MakeFullDevice(directory_.path());
    if (device.empty()) GTEST_SKIP() << "making a device node needs root";
    program.setup = {.card = CardKind::SoundBlaster16};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunTarnvale({"--audio-out", device.string()}), 1);
    // Compared whole, so a second message would fail too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarnvale: cannot write '" + device.string() + "': No space left on device\n");
    EXPECT_TRUE(tarnvale_test::IsFullDevice(device));
    EXPECT_EQ(FilesIn(directory_.path()), (std::vector<std::string>{"MUSIC.DAT", "full"}));
}

}  // namespace
