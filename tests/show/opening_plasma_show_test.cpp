// The show's opening in the planar 360x480 mode and its plasma in the 256x256
// mode, headless on the generated data: what the snapshots show at the music's
// positions, Esc during each of their waits, and an archive that is missing or
// cut short.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"
#include "tests/show/indexed_png.h"

namespace {

namespace fs = std::filesystem;

constexpr int PlanarWidth = 360, PlanarHeight = 480;
constexpr int WindowLeft = 20, WindowTop = 120;
constexpr uint32_t LinePicture[5] = {0, 258304, 322304, 386304, 450304};
constexpr uint32_t PlasmaPalette = 514304;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int RunShow(const std::string& arguments, const fs::path& directory,
            const std::string& data = TARNVALE_DATA) {
    fs::create_directories(directory);
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --answers 1,1,1,1 --data " + data +
                                " --trace " + (directory / "trace.tsv").string() + " " + arguments + " > " +
                                (directory / "stdout.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TraceFrame {
    double ms = 0;
    int order = 0, row = 0, width = 0, height = 0;
    std::string pixels, dac;
};

std::vector<TraceFrame> ReadTrace(const fs::path& path) {
    std::vector<TraceFrame> frames;
    std::istringstream lines(ReadFile(path));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        TraceFrame f;
        fields >> f.ms >> f.order >> f.row >> f.width >> f.height >> f.pixels >> f.dac;
        frames.push_back(f);
    }
    return frames;
}

std::string Crc32Hex(const std::vector<uint8_t>& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), uInt(bytes.size())));
    return text;
}
const std::string BlackDac = Crc32Hex(std::vector<uint8_t>(768, 0));

std::vector<uint8_t> Picture(const std::string& archive, int number) {
    return {archive.begin() + LinePicture[number], archive.begin() + LinePicture[number] + 64000};
}

// Pixels where A holds keyA and B keyB take `both`, where only one does its key.
std::vector<uint8_t> Merged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint8_t keyA,
                            uint8_t keyB, uint8_t both) {
    std::vector<uint8_t> merged(64000, 0);
    for (size_t i = 0; i < merged.size(); ++i) {
        const bool inA = a[i] == keyA, inB = b[i] == keyB;
        if (inA || inB) merged[i] = inA && inB ? both : inA ? keyA : keyB;
    }
    return merged;
}

// The DAC entry's 6-bit grey as the snapshot's 8-bit palette writes it.
uint8_t Shown(int v) { return uint8_t((v << 2) | (v >> 4)); }

class OpeningAndPlasma : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new ScratchFolder("tarnvale-opening-show");
        exitCode = RunShow("--snapshot 0:16,0:32,1:0,1:32,1:51,2:0,33:0,36:0 --snapshot-dir " +
                               (*scratch / "show").string(),
                           *scratch / "show");
        archive = ReadFile(fs::path(TARNVALE_DATA) / "tarnvale.dat");
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }

    static IndexedPng Snapshot(int k) {
        IndexedPng png;
        const fs::path path = *scratch / "show" / ("snap-" + std::to_string(k) + ".png");
        EXPECT_TRUE(ReadIndexedPng(path.string(), png)) << path;
        return png;
    }

    // The planar screen shows `frame` in its window and 0 everywhere else; the
    // DAC is black but for the entries given.
    static void ExpectPlanar(int k, const std::vector<uint8_t>& frame, const std::array<int, 3>& greys14to16) {
        const IndexedPng png = Snapshot(k);
        ASSERT_EQ(png.width, PlanarWidth) << "snapshot " << k;
        ASSERT_EQ(png.height, PlanarHeight) << "snapshot " << k;
        for (int y = 0; y < PlanarHeight; ++y) {
            for (int x = 0; x < PlanarWidth; ++x) {
                const bool inside = x >= 20 && x <= 339 && y >= 120 && y <= 319;
                const uint8_t expected = inside ? frame[size_t(y - WindowTop) * 320 + (x - WindowLeft)] : 0;
                ASSERT_EQ(png.indices[size_t(y) * PlanarWidth + x], expected) << "snapshot " << k << " at " << x << "," << y;
            }
        }
        for (int i = 0; i < 256; ++i) {
            const int grey = (i >= 14 && i <= 16) ? greys14to16[i - 14] : 0;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(png.palette[size_t(i) * 3 + c], Shown(grey)) << "snapshot " << k << " entry " << i;
            }
        }
    }

    static ScratchFolder* scratch;
    static int exitCode;
    static std::string archive;
};
ScratchFolder* OpeningAndPlasma::scratch = nullptr;
int OpeningAndPlasma::exitCode = -1;
std::string OpeningAndPlasma::archive;

TEST_F(OpeningAndPlasma, ShowPlaysToItsEnd) {
    EXPECT_EQ(exitCode, 0) << ReadFile(*scratch / "show" / "stdout.txt");
    ASSERT_EQ(archive.size(), 775168u);
}

// Picture 1 lit in 14 and 16 after the ramp, until the first cross-fade.
TEST_F(OpeningAndPlasma, FirstPictureShowsInItsWindow) {
    ExpectPlanar(1, Picture(archive, 1), {63, 0, 63});
    ExpectPlanar(2, Picture(archive, 1), {63, 0, 63});
}

// At (1, 0) the first merge shows picture 2 lit and picture 3 dark; at (1, 32)
// the second merge shows picture 3 lit and picture 4 dark.
TEST_F(OpeningAndPlasma, MergedPicturesWaitForTheirCrossFades) {
    ExpectPlanar(3, Merged(Picture(archive, 2), Picture(archive, 3), 15, 14, 16), {0, 63, 63});
    ExpectPlanar(4, Merged(Picture(archive, 3), Picture(archive, 4), 14, 15, 16), {63, 0, 63});
}

// The last cross-fade's 128 retraces end within the twenty rows to (1, 52),
// which the music broadens for them: at (1, 51) picture 4 has given way to a
// white screen, and the trace shows white for at least a quarter of a second
// before (1, 52).
TEST_F(OpeningAndPlasma, LastCrossFadeEndsInWhiteHeldBeforeItsEndPosition) {
    const IndexedPng png = Snapshot(5);
    ASSERT_EQ(png.width, PlanarWidth);
    ASSERT_EQ(png.height, PlanarHeight);
    const std::vector<uint8_t> merged = Merged(Picture(archive, 3), Picture(archive, 4), 14, 15, 16);
    for (int y = WindowTop; y < WindowTop + 200; ++y) {
        for (int x = WindowLeft; x < WindowLeft + 320; ++x) {
            ASSERT_EQ(png.indices[size_t(y) * PlanarWidth + x], merged[size_t(y - WindowTop) * 320 + (x - WindowLeft)]);
        }
    }
    EXPECT_EQ(png.palette, std::vector<uint8_t>(768, 255));

    const std::string white = Crc32Hex(std::vector<uint8_t>(768, 63));
    const std::vector<TraceFrame> frames = ReadTrace(*scratch / "show" / "trace.tsv");
    size_t end = 0;
    while (end < frames.size() && (frames[end].order < 1 || (frames[end].order == 1 && frames[end].row < 52))) ++end;
    ASSERT_LT(end, frames.size());
    size_t first = end;
    while (first > 0 && frames[first - 1].width == PlanarWidth && frames[first - 1].dac == white) --first;
    ASSERT_LT(first, end) << "no white frame before (1, 52)";
    EXPECT_GE(frames[end - 1].ms - frames[first].ms, 250.0) << "white from " << frames[first].ms << " ms";
}

TEST_F(OpeningAndPlasma, Mode13hFollowsTheOpening) {
    const IndexedPng title = Snapshot(6);
    EXPECT_EQ(title.width, 320);
    EXPECT_EQ(title.height, 200);
    for (const TraceFrame& f : ReadTrace(*scratch / "show" / "trace.tsv")) {
        if (f.order >= 2) {
            ASSERT_NE(f.width, PlanarWidth) << f.ms;
        }
    }
}

TEST_F(OpeningAndPlasma, PlasmaFillsRowsAndColumns32On) {
    const IndexedPng png = Snapshot(7);
    ASSERT_EQ(png.width, 256);
    ASSERT_EQ(png.height, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const uint8_t v = png.indices[size_t(y) * 256 + x];
            // Rows 250..255 are beyond what the 64000-byte copy reaches: as
            // the mode switch left them.
            if (x < 32 || y < 32 || y >= 250) {
                ASSERT_EQ(v, 0) << x << "," << y;
            } else {
                ASSERT_EQ(v % 2, 1) << x << "," << y;
            }
        }
    }
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(png.palette[i], Shown(uint8_t(archive[PlasmaPalette + i]))) << "palette byte " << i;
    }
    const IndexedPng after = Snapshot(8);
    EXPECT_EQ(after.width, 320);
    EXPECT_EQ(after.height, 200);
}

// Esc during each wait of the opening (the first while the ramp still runs,
// the last while the last cross-fade does) and during the plasma: the show
// fades out in the effect's own mode and ends with exit code 0 in text mode.
TEST_F(OpeningAndPlasma, EscDuringEachWaitFadesOutAndEnds) {
    struct Case {
        const char* when;
        int width, height;
    };
    const Case cases[] = {{"0:2", 360, 480},  {"0:20", 360, 480}, {"0:60", 360, 480},
                          {"1:28", 360, 480}, {"1:45", 360, 480}, {"33:0", 256, 256}};
    for (const Case& c : cases) {
        const fs::path run = *scratch / ("esc-" + std::string(c.when));
        ASSERT_EQ(RunShow(std::string("--keys '") + c.when + " Esc'", run), 0) << c.when;
        EXPECT_EQ(ReadFile(run / "stdout.txt"), "") << c.when << ": the text screen cleared";
        const std::vector<TraceFrame> frames = ReadTrace(run / "trace.tsv");
        // The effect's frames from the key on, down to a black DAC.
        const int order = std::atoi(c.when), row = std::atoi(std::strchr(c.when, ':') + 1);
        size_t i = 0;
        while (i < frames.size() && (frames[i].order < order || (frames[i].order == order && frames[i].row < row))) ++i;
        const double pressed = frames.at(i).ms;
        size_t fading = 0;
        for (; i < frames.size() && frames[i].width == c.width; ++i) {
            EXPECT_EQ(frames[i].height, c.height) << c.when;
            ++fading;
        }
        ASSERT_GT(i, 0u);
        EXPECT_EQ(frames[i - 1].dac, BlackDac) << c.when;
        EXPECT_GE(fading, 64u) << c.when << ": 64 fade passes, each waiting for a retrace";
        EXPECT_LT(frames.back().ms - pressed, 3000.0) << c.when;
        // Whatever is displayed before the program has ended is the text screen.
        for (; i < frames.size(); ++i) EXPECT_EQ(frames[i].width, 720) << c.when << " at " << frames[i].ms;
    }
}

// The opening's read of picture 1 is the one read that stops the program.
TEST_F(OpeningAndPlasma, MissingOrShortArchiveEndsWithItsRunTimeError) {
    struct Case {
        const char* name;
        int64_t archiveBytes;  // -1: no archive
        int exitCode;
        const char* note;
    };
    // The host names a file it could not open after the program's message.
    const Case cases[] = {{"missing", -1, 2, "tarnvale.dat in the data folder "}, {"short", 322303, 100, nullptr}};
    for (const Case& c : cases) {
        const fs::path data = *scratch / (std::string("data-") + c.name);
        fs::create_directories(data);
        for (const char* name : {"MUSIC.DAT", "sphere.pal"}) fs::copy_file(fs::path(TARNVALE_DATA) / name, data / name);
        if (c.archiveBytes >= 0) {
            std::ofstream(data / "tarnvale.dat", std::ios::binary) << archive.substr(0, size_t(c.archiveBytes));
        }
        const fs::path run = *scratch / (std::string("run-") + c.name);
        EXPECT_EQ(RunShow("", run, data.string()), c.exitCode) << c.name;
        // The echo of the text screen: the message stands on it.
        const std::string out = ReadFile(run / "stdout.txt");
        const std::string message = "Runtime error " + std::to_string(c.exitCode) + "\n";
        EXPECT_EQ(out.substr(0, message.size()), message) << c.name;
        if (c.note) {
            EXPECT_EQ(out.substr(message.size()), "tarnvale: " + std::string(c.note) + (data.string()) +
                                                      " could not be read: it is missing\n")
                << c.name;
        } else {
            EXPECT_EQ(out, message) << c.name;
        }
        const std::vector<TraceFrame> frames = ReadTrace(run / "trace.tsv");
        ASSERT_FALSE(frames.empty()) << c.name;
        for (const TraceFrame& f : frames) EXPECT_NE(f.width, PlanarWidth) << c.name << ": nothing shown";
    }
}

}  // namespace
