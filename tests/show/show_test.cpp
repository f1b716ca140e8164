// The whole show, headless, as a user runs it: the program, its data files,
// snapshots and the trace.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/show/indexed_png.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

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
                               (root / "first" / "trace.tsv").string(),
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

TEST_F(Show, EndsInTextModeWithNothingOnTheScreen) {
    EXPECT_EQ(ReadFile(root / "first" / "stdout.txt"), "");
}

}  // namespace
