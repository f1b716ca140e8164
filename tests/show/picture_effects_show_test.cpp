// The title, the stretched picture, the sine rings and the bouncing sprite in
// the whole show, headless on the generated data: what the snapshots show,
// and ESC at each kind of wait.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/show/indexed_png.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path MakeScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarnvale-picture-effects-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Runs tarnvale headless on the generated data, its outputs in `directory`.
int RunShow(const std::string& arguments, const fs::path& directory) {
    fs::create_directories(directory);
    const std::string command = std::string(TARNVALE_PROGRAM) + " --headless --data " + TARNVALE_DATA +
                                " --answers 1,1,1,1 --trace " + (directory / "trace.tsv").string() + " " +
                                arguments + " > " + (directory / "stdout.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Position {
    int order, row;
    bool AtOrPast(Position p) const { return order > p.order || (order == p.order && row >= p.row); }
};

struct TraceFrame {
    double ms;
    Position position;
    int width;
    uint32_t pixels, dac;
};

std::vector<TraceFrame> ReadTrace(const fs::path& path) {
    std::istringstream text(ReadFile(path));
    std::string line;
    std::getline(text, line);  // the header
    std::vector<TraceFrame> frames;
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        std::string pixels, dac;
        TraceFrame f{};
        int height = 0;
        fields >> f.ms >> f.position.order >> f.position.row >> f.width >> height >> pixels >> dac;
        f.pixels = uint32_t(std::stoul(pixels, nullptr, 16));
        f.dac = uint32_t(std::stoul(dac, nullptr, 16));
        frames.push_back(f);
    }
    return frames;
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return uint32_t(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}

// The DAC as a snapshot's palette shows it: each 6-bit v as (v << 2) | (v >> 4).
std::vector<uint8_t> AsShown(const std::vector<uint8_t>& dac) {
    std::vector<uint8_t> shown;
    for (uint8_t v : dac) shown.push_back(uint8_t((v << 2) | (v >> 4)));
    return shown;
}

std::vector<uint8_t> RingPalette() {
    std::vector<uint8_t> dac(768, 0);
    for (int i = 0; i < 64; ++i) {
        dac[3 * i + 1] = uint8_t(i);
        dac[3 * (i + 63) + 1] = uint8_t(63 - i);
        dac[3 * (i + 126) + 2] = uint8_t(i);
        dac[3 * (i + 189) + 2] = uint8_t(63 - i);
    }
    return dac;
}

int CountDifferent(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
    return count;
}

// The fixed moments, then every 32 rows from 19:16 to 47:48 for the sprite,
// whose start depends on the effects before it.
struct Moments {
    static constexpr int TitleHold = 1, FanStart = 2, FanLater = 3, Flash = 5, BetweenFlashes = 6;
    static constexpr int StretchedFirst = 7, StretchedCount = 4;
    static constexpr int RingsFirst = 11, RingsCount = 3;
    static constexpr int SampledFirst = 14;
    static std::string List() {
        std::string list = "2:8,3:0,+0.015,3:48,+0.05,3:50,5:0,+0.1,7:0,9:0,13:0,15:0,17:0";
        for (int order = 19; order <= 47; ++order) {
            for (int row : {16, 48}) list += "," + std::to_string(order) + ":" + std::to_string(row);
        }
        return list;
    }
};

class PictureEffectsShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = MakeScratchFolder();
        archive = ReadFile(fs::path(TARNVALE_DATA) / "tarnvale.dat");
        exitCode = RunShow("--snapshot " + Moments::List() + " --snapshot-dir " + (root / "main").string(),
                           root / "main");
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    static IndexedPng Snapshot(int k) {
        IndexedPng png;
        const fs::path path = root / "main" / ("snap-" + std::to_string(k) + ".png");
        EXPECT_TRUE(ReadIndexedPng(path.string(), png)) << path;
        EXPECT_EQ(png.width, 320);
        EXPECT_EQ(png.height, 200);
        return png;
    }
    static std::vector<uint8_t> Archive(uint32_t offset, uint32_t count) {
        return {archive.begin() + offset, archive.begin() + offset + count};
    }

    static fs::path root;
    static std::string archive;
    static int exitCode;
};
fs::path PictureEffectsShow::root;
std::string PictureEffectsShow::archive;
int PictureEffectsShow::exitCode = -1;

TEST_F(PictureEffectsShow, PlaysToItsEnd) {
    EXPECT_EQ(exitCode, 0) << ReadFile(root / "main" / "stdout.txt");
    ASSERT_EQ(archive.size(), 775168u);
}

TEST_F(PictureEffectsShow, TitleIsHeldWithItsPaletteThenSweptAwayOverSeveralFrames) {
    const IndexedPng title = Snapshot(Moments::TitleHold);
    EXPECT_EQ(title.indices, Archive(768, 64000));
    EXPECT_EQ(title.palette, AsShown(Archive(0, 768)));

    const IndexedPng early = Snapshot(Moments::FanStart), later = Snapshot(Moments::FanLater);
    auto zeros = [](const IndexedPng& png) { return int(std::count(png.indices.begin(), png.indices.end(), 0)); };
    const int titleZeros = zeros(title);
    EXPECT_GT(zeros(early), titleZeros);  // the sweep has begun...
    EXPECT_LT(zeros(early), 64000);       // ...but not finished within a frame
    EXPECT_GT(zeros(later), zeros(early));
}

TEST_F(PictureEffectsShow, FlashesAreWhiteAndTheScreenBetweenThemBlack) {
    const IndexedPng flash = Snapshot(Moments::Flash), between = Snapshot(Moments::BetweenFlashes);
    EXPECT_EQ(flash.indices, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(flash.palette, std::vector<uint8_t>(768, 255));
    EXPECT_EQ(between.indices, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(between.palette, std::vector<uint8_t>(768, 0));
}

TEST_F(PictureEffectsShow, StretchedPictureIsDistortedAndMoves) {
    const std::vector<uint8_t> picture = Archive(194304, 64000);
    std::vector<uint8_t> previous;
    for (int k = Moments::StretchedFirst; k < Moments::StretchedFirst + Moments::StretchedCount; ++k) {
        const IndexedPng shot = Snapshot(k);
        EXPECT_EQ(shot.palette, AsShown(Archive(193536, 768))) << k;
        EXPECT_GT(CountDifferent(shot.indices, picture), 5000) << k;
        if (!previous.empty()) {
            EXPECT_GT(CountDifferent(shot.indices, previous), 1000) << k;
        }
        previous = shot.indices;
    }
}

TEST_F(PictureEffectsShow, RingsHaveGreenAndBlueRampsAndMove) {
    std::vector<uint8_t> previous;
    for (int k = Moments::RingsFirst; k < Moments::RingsFirst + Moments::RingsCount; ++k) {
        const IndexedPng shot = Snapshot(k);
        EXPECT_EQ(shot.palette, AsShown(RingPalette())) << k;
        // Both ramps are on the screen, and the picture is mirrored left to right in each half.
        int green = 0, blue = 0;
        for (uint8_t v : shot.indices) (v < 126 ? green : blue) += v != 0;
        EXPECT_GT(green, 5000) << k;
        EXPECT_GT(blue, 5000) << k;
        for (int y = 1; y < 199; ++y) {
            for (int x = 1; x < 80; ++x) ASSERT_EQ(shot.indices[y * 320 + x], shot.indices[y * 320 + 160 - x]);
        }
        if (!previous.empty()) {
            EXPECT_GT(CountDifferent(shot.indices, previous), 5000) << k;
        }
        previous = shot.indices;
    }
}

// The sprite's frames are those shown with the sprite scene's own palette,
// before the palette brightens.
TEST_F(PictureEffectsShow, SpriteLeavesAGrowingTrailOverItsScene) {
    const std::vector<uint8_t> scene = Archive(129536, 64000), palette = AsShown(Archive(128768, 768));
    std::vector<std::vector<uint8_t>> frames;
    for (int k = Moments::SampledFirst;; ++k) {
        const fs::path path = root / "main" / ("snap-" + std::to_string(k) + ".png");
        if (!fs::exists(path)) break;
        // The samples span other effects too, some in other modes (the plasma).
        IndexedPng shot;
        ASSERT_TRUE(ReadIndexedPng(path.string(), shot)) << path;
        if (shot.width == 320 && shot.height == 200 && shot.palette == palette) frames.push_back(shot.indices);
    }
    ASSERT_GE(frames.size(), 3u);
    int previous = 0;
    for (const auto& frame : frames) {
        const int stamped = CountDifferent(frame, scene);
        EXPECT_GT(stamped, previous);
        EXPECT_LT(stamped, 64000 - 5000);  // the scene still shows through
        previous = stamped;
    }
    EXPECT_GT(previous, 20 * 1024 / 3);  // more than a few stamps
}

// The sprite's palette brightens "towards the end": from its 937th frame,
// which the machine's bus puts between 5 and 2 seconds before (48, 0), so the
// scene shows in its own colours until then and turns white only at the end.
TEST_F(PictureEffectsShow, SpriteBrightensOnlyInItsLastSeconds) {
    const std::vector<TraceFrame> frames = ReadTrace(root / "main" / "trace.tsv");
    const uint32_t scene = Crc(Archive(128768, 768)), white = Crc(std::vector<uint8_t>(768, 63));
    const auto first = [&](auto&& holds) {
        return std::find_if(frames.begin(), frames.end(), holds);
    };
    const auto end = first([](const TraceFrame& f) { return f.position.AtOrPast({48, 0}); });
    ASSERT_NE(end, frames.end());
    const auto shown = first([&](const TraceFrame& f) { return f.position.AtOrPast({42, 0}) && f.dac == scene; });
    ASSERT_LT(shown, end) << "the scene's palette never shows";
    const auto brightening = std::find_if(shown, end, [&](const TraceFrame& f) { return f.dac != scene; });
    ASSERT_LT(brightening, end) << "no brightening before (48, 0)";
    EXPECT_GE(end->ms - brightening->ms, 2000.0);
    EXPECT_LE(end->ms - brightening->ms, 5000.0);
    const auto whiteFrom = std::find_if(brightening, end, [&](const TraceFrame& f) { return f.dac == white; });
    EXPECT_LE(end->ms - whiteFrom->ms, 5000.0);
    EXPECT_TRUE(std::all_of(whiteFrom, end, [&](const TraceFrame& f) { return f.dac == white; }));
}

// ESC at each kind of wait of the four effects: the show ends with exit code 0
// through the fade and the text screen, at the check the effect makes next.
struct EscCase {
    const char* name;
    std::string keys;
    Position stillPlaying;  // a graphics frame at or past this position
    std::optional<uint32_t> paletteThen;  // the DAC's CRC at that frame
    Position endsBefore;  // no graphics frame at or past it
};

TEST(PictureEffectsEsc, EndsTheShowAtTheNextCheck) {
    std::vector<uint8_t> archive;
    {
        const std::string bytes = ReadFile(fs::path(TARNVALE_DATA) / "tarnvale.dat");
        archive.assign(bytes.begin(), bytes.end());
    }
    auto palette = [&](uint32_t offset) {
        return Crc(std::vector<uint8_t>(archive.begin() + offset, archive.begin() + offset + 768));
    };
    const EscCase cases[] = {
        {"title, wait for 3:0", "2:24 Esc", {2, 24}, palette(0), {3, 0}},
        {"title, before its hold ends", "2:2 Esc", {2, 14}, palette(0), {3, 0}},
        {"title, during the flashes", "3:50 Esc", {4, 0}, {}, {4, 48}},
        {"stretched picture", "7:0 Esc", {7, 0}, palette(193536), {7, 40}},
        {"rings, wait for 12:0", "11:30 Esc", {11, 30}, {}, {12, 0}},
        {"rings, first phase", "15:0 Esc", {15, 0}, Crc(RingPalette()), {15, 40}},
        {"sprite, first phase", "43:0 Esc", {43, 0}, {}, {43, 40}},
        {"sprite, last 64 frames", "48:4 Esc", {48, 4}, {}, {48, 40}},
    };
    const fs::path root = MakeScratchFolder();
    const uint32_t black = Crc(std::vector<uint8_t>(768, 0));
    int run = 0;
    for (const EscCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path directory = root / std::to_string(++run);
        ASSERT_EQ(RunShow("--keys '" + c.keys + "'", directory), 0) << ReadFile(directory / "stdout.txt");
        // Back in the start-up text mode, cleared: the echo of the text screen is empty.
        EXPECT_EQ(ReadFile(directory / "stdout.txt"), "");
        const std::vector<TraceFrame> frames = ReadTrace(directory / "trace.tsv");

        const TraceFrame* lastGraphics = nullptr;
        const TraceFrame* atStillPlaying = nullptr;
        for (const TraceFrame& f : frames) {
            if (f.width != 320) continue;
            lastGraphics = &f;
            if (!atStillPlaying && f.position.AtOrPast(c.stillPlaying)) atStillPlaying = &f;
        }
        ASSERT_NE(lastGraphics, nullptr);
        ASSERT_NE(atStillPlaying, nullptr);
        if (c.paletteThen) {
            EXPECT_EQ(atStillPlaying->dac, *c.paletteThen);
        }
        EXPECT_FALSE(lastGraphics->position.AtOrPast(c.endsBefore))
            << lastGraphics->position.order << ":" << lastGraphics->position.row;
        EXPECT_EQ(lastGraphics->dac, black);  // faded out
    }
    fs::remove_all(root);
}

}  // namespace
