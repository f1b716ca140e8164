// The whole show, headless, as a user runs it: the program, its data files,
// snapshots and the trace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/x_session.h"
#include "tests/show/indexed_png.h"
#include "tests/show/show_run.h"
#include "tests/support/scratch_directory.h"

namespace {

using show::Lines;

namespace fs = std::filesystem;

// Seconds of virtual time after which a run that is cut short presses ESC.
const std::string EscapeAt = "20";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs tarnvale headless on the generated data; returns its exit code.
int RunShow(const std::string& arguments, const fs::path& directory) {
    fs::create_directories(directory);
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --data " +
                                TARNVALE_DATA + " " + arguments + " > " +
                                (directory / "stdout.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Show : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new tarnvale_test::ScratchDirectory("tarnvale-show");
        root = scratch->path();
        // Snapshots inside each closing picture, after its fade-in has ended.
        exitCode = RunShow("--answers 1,1,1,1 --snapshot 56:0,59:0,62:0 --snapshot-dir " +
                               (root / "first").string() + " --trace " +
                               (root / "first" / "trace.tsv").string() + " --audio-out " +
                               (root / "first" / "card.wav").string(),
                           root / "first");
    }
    static void TearDownTestSuite() { delete scratch; }

    static tarnvale_test::ScratchDirectory* scratch;
    static fs::path root;
    static int exitCode;
};
tarnvale_test::ScratchDirectory* Show::scratch = nullptr;
fs::path Show::root;
int Show::exitCode = -1;

TEST_F(Show, PlaysToItsEndWithExitCodeZero) {
    EXPECT_EQ(exitCode, 0) << ReadFile(root / "first" / "stdout.txt");
}

TEST_F(Show, ClosingPicturesAreThePicturesOfTheArchive) {
    const std::string archive = ReadFile(fs::path(TARNVALE_DATA) / "tarnvale.dat");
    ASSERT_EQ(archive.size(), 775168u);
    const std::array<uint32_t, 3> paletteOffsets = {515072, 645632, 710400};
    for (int k = 1; k <= 3; ++k) {
        IndexedPng snapshot;
        const fs::path path = root / "first" / ("snap-" + std::to_string(k) + ".png");
        ASSERT_TRUE(ReadIndexedPng(path.string(), snapshot)) << path;
        ASSERT_EQ(snapshot.width, 320);
        ASSERT_EQ(snapshot.height, 200);
        const uint32_t palette = paletteOffsets[k - 1];
        EXPECT_EQ(std::string(snapshot.indices.begin(), snapshot.indices.end()),
                  archive.substr(palette + 768, 64000))
            << "picture " << k;
        ASSERT_EQ(snapshot.palette.size(), 768u);
        for (int i = 0; i < 768; ++i) {
            const uint8_t v = uint8_t(archive[palette + i]);
            ASSERT_EQ(snapshot.palette[i], uint8_t((v << 2) | (v >> 4))) << "picture " << k << " byte " << i;
        }
    }
}

// The same run gives the same trace, frame for frame; and ESC during the
// closing pictures, which never look at it, changes nothing.
TEST_F(Show, RepeatsExactlyAndIgnoresEscInTheClosingPictures) {
    const fs::path second = root / "second";
    ASSERT_EQ(RunShow("--answers 1,1,1,1 --keys '55:0 Esc; 61:0 Esc' --trace " + (second / "trace.tsv").string(),
                      second),
              0);
    const std::string first = ReadFile(root / "first" / "trace.tsv");
    EXPECT_GT(first.size(), 10000u);
    EXPECT_EQ(first, ReadFile(second / "trace.tsv"));
}

// --from runs ahead unseen: its trace is the run's trace from the first frame
// at or past the moment on, line for line.
TEST_F(Show, FromAMomentShowsWhatARunFromTheStartShowsFromThere) {
    const fs::path from = root / "from";
    ASSERT_EQ(RunShow("--answers 1,1,1,1 --from 27:0 --trace " + (from / "trace.tsv").string(), from), 0)
        << ReadFile(from / "stdout.txt");
    const std::vector<std::string> whole = Lines(ReadFile(root / "first" / "trace.tsv"));
    const std::vector<std::string> part = Lines(ReadFile(from / "trace.tsv"));
    ASSERT_GT(part.size(), 1000u);
    ASSERT_EQ(part[0], whole[0]);  // the header
    size_t first = 1;
    while (first < whole.size() && whole[first].find("\t27\t0\t") == std::string::npos) ++first;
    ASSERT_LT(first, whole.size()) << "the run never reached 27:0";
    EXPECT_TRUE(std::equal(part.begin() + 1, part.end(), whole.begin() + ptrdiff_t(first), whole.end()))
        << "first line from 27:0: " << part[1] << " against " << whole[first];
}

struct Wav {
    uint32_t rate = 0, frameBytes = 0, dataBytes = 0;
    bool valid = false;
    std::string data;
};

// The header of a finished WAV: every chunk size agrees with the file's size.
Wav ReadWav(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        u32(4) != bytes.size() - 8) {
        return wav;
    }
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt ") {
            wav.rate = u32(at + 12);
            wav.frameBytes = uint8_t(bytes[at + 20]) | uint8_t(bytes[at + 21]) << 8;
        } else if (id == "data") {
            wav.dataBytes = u32(at + 4);
            wav.valid = at + 8 + wav.dataBytes == bytes.size() && wav.rate > 0 && wav.frameBytes > 0;
            if (wav.valid) wav.data = bytes.substr(at + 8);
        }
    }
    return wav;
}

double LastTraceMilliseconds(const fs::path& trace) {
    const std::vector<std::string> lines = Lines(ReadFile(trace));
    return lines.size() > 1 ? std::stod(lines.back()) : -1;
}

// Ctrl+C and SIGTERM end a headless run as its own end does: exit code 130 or
// 143, the WAV and the trace complete under their names, the WAV the start of
// the whole run's and as long as the virtual time the run reached (the card
// starts after the questions, at the same moment in every run).
TEST_F(Show, SignalsEndTheRunWithCompleteOutputs) {
    const Wav whole = ReadWav(root / "first" / "card.wav");
    ASSERT_TRUE(whole.valid);
    struct Case {
        int signal;
        int exitCode;
        uintmax_t wavBytes;  // the signal comes once the card has written this much
    };
    // At most 176400 bytes a second (16-bit stereo at 44100 Hz): both are past
    // 5 s of sound, however busy the machine is.
    const Case cases[] = {{SIGINT, 130, 2'000'000}, {SIGTERM, 143, 1'000'000}};
    // The WAV grows under its temporary name beside the final one.
    auto wavWritten = [](const fs::path& directory) {
        uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.path().filename().string().rfind("card.wav", 0) == 0) bytes = std::max(bytes, entry.file_size());
        }
        return bytes;
    };
    const x_session::ScratchDirectory scratch("tarnvale-show-signals");
    std::vector<double> cardStarts;
    double halfBufferMs = 0;
    for (const Case& c : cases) {
        const fs::path directory = scratch.path() / std::to_string(c.signal);
        fs::create_directories(directory);
        x_session::Child show;
        ASSERT_TRUE(show.Start({TARNVALE_PROGRAM, "--headless", "--data", TARNVALE_DATA, "--answers", "1,1,1,1",
                                "--audio-out", (directory / "card.wav").string(), "--trace",
                                (directory / "trace.tsv").string()},
                               (scratch.path() / "stdout.txt").string()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (wavWritten(directory) < c.wavBytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(show.pid, c.signal);
        ASSERT_TRUE(show.Wait(std::chrono::seconds(20)));
        ASSERT_TRUE(WIFEXITED(show.status)) << "ended by signal " << WTERMSIG(show.status);
        EXPECT_EQ(WEXITSTATUS(show.status), c.exitCode);

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"card.wav", "trace.tsv"})) << "a temporary file is left";
        const Wav wav = ReadWav(directory / "card.wav");
        ASSERT_TRUE(wav.valid) << "signal " << c.signal;
        EXPECT_TRUE(wav.data == whole.data.substr(0, wav.data.size())) << "signal " << c.signal;
        const double wavMs = 1000.0 * wav.dataBytes / wav.frameBytes / wav.rate;
        const double endMs = LastTraceMilliseconds(directory / "trace.tsv");
        EXPECT_GT(endMs, 5000) << "signal " << c.signal << " came before the show started";
        EXPECT_LT(endMs, 370000) << "the show ended before signal " << c.signal;
        cardStarts.push_back(endMs - wavMs);
        halfBufferMs = 1000.0 * (4096 / 2 / wav.frameBytes) / wav.rate;
    }
    // Both WAVs end at the last half-buffer the card finished before the
    // virtual clock stopped, and the clock stops at most two frames after the
    // last traced one (a long copy to the screen can carry it past a retrace
    // before the end is taken). The demo's mixing buffer is 4096 bytes.
    ASSERT_EQ(cardStarts.size(), 2u);
    EXPECT_GT(cardStarts[0], 0);
    EXPECT_NEAR(cardStarts[0], cardStarts[1], 2 * 14.3 + halfBufferMs);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every output is complete under its name or absent, with nothing left beside
// it, however the run ends. A pipe that nobody reads holds the program still
// at a known point: the trace's writes once the pipe is full, or a snapshot
// written into a pipe, whose opening waits for a reader.
class OutputRule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(Pipe().c_str(), 0600), 0); }
    fs::path Pipe() const { return scratch.path() / "pipe"; }
    std::vector<std::string> Run(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {TARNVALE_PROGRAM, "--headless", "--data", TARNVALE_DATA,
                                              "--answers", "1,1,1,1", "--audio-out", Out("card.wav"),
                                              "--record", Out("show.mp4"), "--record-size", "320x240"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    std::string Out(const std::string& name) const { return (scratch.path() / "out" / name).string(); }

    const x_session::ScratchDirectory scratch{"tarnvale-output-rule"};
};

// A second Ctrl+C ends the run at once: the outputs under way are removed.
TEST_F(OutputRule, ASecondCtrlCLeavesNoTemporaryFile) {
    fs::create_directories(scratch.path() / "out");
    // Read end first, never read from: the trace fills the pipe and the run stops in a write.
    const int reader = ::open(Pipe().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    x_session::Child show;
    ASSERT_TRUE(show.Start(Run({"--trace", Pipe().string()}), (scratch.path() / "stdout.txt").string()));
    auto count = [&] { return Names(scratch.path() / "out").size(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(count(), 2u) << "the temporary files of the WAV and the video";
    // The trace's pipe is full once the card's sound stops growing.
    auto written = [&] {
        uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(scratch.path() / "out")) bytes += entry.file_size();
        return bytes;
    };
    for (uintmax_t before = 0, unchanged = 0; unchanged < 3 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uintmax_t now = written();
        unchanged = now == before && now > 0 ? unchanged + 1 : 0;
        before = now;
    }
    ::kill(show.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taken as the first
    ::kill(show.pid, SIGINT);
    ASSERT_TRUE(show.Wait(std::chrono::seconds(20)));
    ::close(reader);
    ASSERT_TRUE(WIFEXITED(show.status)) << "ended by signal " << WTERMSIG(show.status);
    EXPECT_EQ(WEXITSTATUS(show.status), 130);
    EXPECT_EQ(Names(scratch.path() / "out"), std::vector<std::string>{}) << "a temporary file is left";
}

// After the run, while its outputs are completed (here the snapshots' list,
// a pipe whose opening waits for a reader), a second Ctrl+C still ends the
// process at once; the outputs completed before it keep their names.
TEST_F(OutputRule, ASecondCtrlCEndsTheCompletionOfTheOutputsAtOnce) {
    fs::create_directories(scratch.path() / "out");
    fs::create_directories(scratch.path() / "shots");
    const fs::path list = scratch.path() / "shots" / "snapshots.tsv";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    x_session::Child show;
    ASSERT_TRUE(show.Start(Run({"--keys", "1:0 Esc", "--snapshot", "0:10", "--snapshot-dir", (scratch.path() / "shots").string()}),
                           (scratch.path() / "stdout.txt").string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Names(scratch.path() / "out") != std::vector<std::string>{"card.wav", "show.mp4"} &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Names(scratch.path() / "out"), (std::vector<std::string>{"card.wav", "show.mp4"}));
    ::kill(show.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(show.pid, SIGINT);
    const bool endedAtOnce = show.Wait(std::chrono::seconds(10));
    if (!endedAtOnce) ReadFile(list);  // lets it go on, so that it ends
    ASSERT_TRUE(endedAtOnce) << "the second Ctrl+C waited for the outputs";
    ASSERT_TRUE(WIFEXITED(show.status)) << "ended by signal " << WTERMSIG(show.status);
    EXPECT_EQ(WEXITSTATUS(show.status), 130);
    EXPECT_TRUE(ReadWav(scratch.path() / "out" / "card.wav").valid);
    EXPECT_EQ(Names(scratch.path() / "shots"), (std::vector<std::string>{"snap-1.png", "snapshots.tsv"}));
}

// A signal before the recording's first frame (here while --from runs ahead
// to its moment, stopped on a snapshot at 0.2 s written into the pipe): no
// video, no WAV (the card has not started), the trace complete and empty.
TEST_F(OutputRule, ASignalBeforeTheFirstFrameKeepsNoRecording) {
    fs::create_directories(scratch.path() / "out");
    fs::create_directories(scratch.path() / "shots");
    ASSERT_EQ(::mkfifo((scratch.path() / "shots" / "snap-1.png").c_str(), 0600), 0);
    x_session::Child show;
    ASSERT_TRUE(show.Start(Run({"--from", "62:0", "--trace", Out("trace.tsv"), "--snapshot", "t=0.2", "--snapshot-dir",
                                (scratch.path() / "shots").string()}),
                           (scratch.path() / "stdout.txt").string()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(show.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The snapshot's pipe read to its end lets the run go on, and end.
    const std::string snapshot = ReadFile(scratch.path() / "shots" / "snap-1.png");
    ASSERT_TRUE(show.Wait(std::chrono::seconds(20)));
    ASSERT_TRUE(WIFEXITED(show.status)) << "ended by signal " << WTERMSIG(show.status);
    EXPECT_EQ(WEXITSTATUS(show.status), 143);
    EXPECT_EQ(snapshot.substr(1, 3), "PNG");
    EXPECT_EQ(Names(scratch.path() / "out"), std::vector<std::string>{"trace.tsv"});
    EXPECT_EQ(Lines(ReadFile(scratch.path() / "out" / "trace.tsv")).size(), 1u) << "only the header";
}

TEST_F(Show, EndsInTextModeWithNothingOnTheScreen) {
    EXPECT_EQ(ReadFile(root / "first" / "stdout.txt"), "");
}

// Busy waits skipped or run step by step: the same trace and the same sound,
// for two cards. The run is cut short by ESC once the show is under way.
TEST_F(Show, SkippedWaitsGiveTheTraceAndSoundOfTheStepByStepRun) {
    const struct {
        std::string card, mixing;
    } cases[] = {{"5", "card"}, {"4", "card"}, {"5", "modern"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("card " + c.card + ", " + c.mixing + " mixing");
        std::string outputs[2];
        for (const bool stepByStep : {false, true}) {
            const fs::path directory =
                root / ("waits-" + c.card + "-" + c.mixing + (stepByStep ? "-stepped" : "-skipped"));
            ASSERT_EQ(RunShow("--answers " + c.card + ",2,3,1 --mixing " + c.mixing + " --keys 't=" + EscapeAt +
                                  " Esc' --trace " + (directory / "trace.tsv").string() + " --audio-out " +
                                  (directory / "sound.wav").string() + (stepByStep ? " --step-by-step" : ""),
                              directory),
                      0)
                << ReadFile(directory / "stdout.txt");
            outputs[stepByStep] = ReadFile(directory / "trace.tsv") + ReadFile(directory / "sound.wav");
        }
        EXPECT_GT(outputs[0].size(), 100000u);
        EXPECT_TRUE(outputs[0] == outputs[1]) << "the skipped run differs from the step-by-step one";
    }
}

// The card's samples do not depend on how fast its render thread runs: two
// runs side by side for each mixing, with every core kept busy by this
// process, write the same WAV.
TEST_F(Show, TwoRunsOnABusyMachineWriteTheSameSound) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        load.emplace_back([&] {
            volatile uint64_t spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    const std::string mixings[] = {"card", "card", "modern", "modern"};
    int exitCodes[4] = {-1, -1, -1, -1};
    const auto directory = [&](int run) { return root / ("busy-" + std::to_string(run)); };
    std::vector<std::thread> runs;
    for (int run = 0; run < 4; ++run) {
        runs.emplace_back([&, run] {
            exitCodes[run] = RunShow("--answers 5,2,3,1 --mixing " + mixings[run] + " --keys 't=" + EscapeAt +
                                         " Esc' --audio-out " + (directory(run) / "sound.wav").string(),
                                     directory(run));
        });
    }
    for (std::thread& run : runs) run.join();
    busy = false;
    for (std::thread& thread : load) thread.join();
    for (int run = 0; run < 4; ++run) ASSERT_EQ(exitCodes[run], 0) << ReadFile(directory(run) / "stdout.txt");
    for (const int first : {0, 2}) {
        SCOPED_TRACE(mixings[first] + " mixing");
        const std::string sound = ReadFile(directory(first) / "sound.wav");
        EXPECT_GT(sound.size(), 1000000u);
        EXPECT_TRUE(sound == ReadFile(directory(first + 1) / "sound.wav")) << "the two runs' sound differs";
    }
    EXPECT_FALSE(ReadFile(directory(0) / "sound.wav") == ReadFile(directory(2) / "sound.wav"));
}

}  // namespace
