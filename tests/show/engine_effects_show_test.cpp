// The five effects on the 3D engine in the whole show, headless on the
// generated data: snapshots while each runs, its palette, and the trace of its
// frames.
#include <gtest/gtest.h>

#include <set>

#include "tests/show/indexed_png.h"
#include "tests/show/show_run.h"

namespace {

using namespace show;

// Runs the whole show once, headless, and checks five effects from what that run leaves behind: an
// indexed PNG for each and a trace of the displayed frames. SetUpTestSuite turns the Effects table
// into snapshot moments, starts the show and loads the trace and data files into static members,
// which the tests then only read. Between cuts out the frames of one stretch of music, and
// Snapshot finds an effect's picture by name. Expected palettes come from the data files, from
// TunnelDac or from a rule in the test.
struct EffectWindow {
    const char* name;
    int snapshot;                     // snap-K.png, taken at `from`
    int fromOrder, fromRow, toOrder, toRow;  // a stretch of music inside the effect
};

// Moments well inside each effect, also once every step of the timeline plays.
constexpr std::array<EffectWindow, 5> Effects = {{
    {"tunnel", 1, 21, 0, 24, 0},
    {"torus", 2, 25, 32, 27, 0},
    {"sphere", 3, 28, 32, 30, 0},
    {"smoke", 4, 38, 0, 40, 0},
    {"fans", 5, 50, 0, 53, 0},
}};

// Widens the 6-bit levels of the DAC to the 8 bits of a PNG palette by repeating the top two bits
// at the bottom, so 63 becomes 255 and 32 becomes 130.
std::string Expanded(const std::string& dac) {
    std::string palette = dac;
    for (char& v : palette) v = char((uint8_t(v) << 2) | (uint8_t(v) >> 4));
    return palette;
}

std::string TunnelDac() {
    std::string dac(768, char(63));
    for (int i = 0; i <= 32; ++i) {
        // The mask wraps the ramp: i = 1 gives -8 & 63 = 56, i = 5 gives 0, i = 7 gives 4 and i =
        // 32 gives 54. Equal red and green without blue make yellow; entries 33 to 255 keep the
        // white of the fill.
        const char level = char(i == 0 ? 0 : (2 * i - 10) & 63);
        dac[3 * i] = dac[3 * i + 1] = level;
        dac[3 * i + 2] = 0;
    }
    return dac;
}

class EngineEffectsInTheShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = MakeScratchFolder("tarnvale-3d-show");
        std::string moments;
        // The moments are listed in table order, here 21:0,25:32,28:32,38:0,50:0, and the snapshot
        // numbers count along with them, so an entry's number has to match its place in Effects.
        for (const EffectWindow& e : Effects) {
            moments += (moments.empty() ? "" : ",") + std::to_string(e.fromOrder) + ":" + std::to_string(e.fromRow);
        }
        exitCode = RunShow("--answers 1,1,1,1 --snapshot " + moments + " --snapshot-dir " + root.string() +
                               " --trace " + (root / "trace.tsv").string(),
                           root);
        trace = ReadTrace(root / "trace.tsv");
        archive = ReadFile(fs::path(TARNVALE_DATA) / "tarnvale.dat");
        spherePal = ReadFile(fs::path(TARNVALE_DATA) / "sphere.pal");
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    static IndexedPng Snapshot(const char* effect) {
        IndexedPng png;
        for (const EffectWindow& e : Effects) {
            if (std::string(e.name) == effect) {
                // EXPECT rather than ASSERT, because ASSERT returns without a value and this
                // function returns a picture.
                EXPECT_TRUE(ReadIndexedPng((root / ("snap-" + std::to_string(e.snapshot) + ".png")).string(), png));
            }
        }
        return png;
    }
    static std::string Palette(const IndexedPng& png) { return std::string(png.palette.begin(), png.palette.end()); }
    // The share of pixels that show the torus's picture unchanged.
    static double ShareOfPicture(const IndexedPng& png) {
        // The 320 x 200 picture follows directly on its palette: 579840 + 768 = 580608.
        const std::string picture = archive.substr(580608, 64000);
        int same = 0;
        for (int i = 0; i < 64000; ++i) same += png.indices[i] == uint8_t(picture[i]);
        return same / 64000.0;
    }

    static fs::path root;
    static int exitCode;
    static std::vector<TraceFrame> trace;
    static std::string archive, spherePal;
};
fs::path EngineEffectsInTheShow::root;
int EngineEffectsInTheShow::exitCode = -1;
std::vector<TraceFrame> EngineEffectsInTheShow::trace;
std::string EngineEffectsInTheShow::archive, EngineEffectsInTheShow::spherePal;

TEST_F(EngineEffectsInTheShow, PlaysToItsEnd) {
    EXPECT_EQ(exitCode, 0) << ReadFile(root / "stdout.txt");
    ASSERT_EQ(archive.size(), 775168u);
    ASSERT_EQ(spherePal.size(), 768u);
}

// Every effect moves: no picture stays up for more than three displayed
// frames (on the isa bus the copy to the screen alone takes two retraces, and
// the frame's other work a little more), in mode 13h throughout.
TEST_F(EngineEffectsInTheShow, EveryFrameMovesInModeThirteen) {
    for (const EffectWindow& e : Effects) {
        const std::vector<TraceFrame> window = Between(trace, e.fromOrder, e.fromRow, e.toOrder, e.toRow);
        ASSERT_GT(window.size(), 50u) << e.name;
        int changes = 0;
        for (size_t k = 0; k < window.size(); ++k) {
            EXPECT_TRUE(window[k].Graphics()) << e.name << " at " << window[k].ms;
            if (k >= 1) changes += window[k].pixels != window[k - 1].pixels;
            // Three equal pictures in a row pass and a fourth fails, so the check needs three
            // frames before this one.
            if (k >= 3) {
                EXPECT_FALSE(window[k].pixels == window[k - 1].pixels && window[k].pixels == window[k - 2].pixels &&
                             window[k].pixels == window[k - 3].pixels)
                    << e.name << " stands still at " << window[k].ms;
            }
        }
        EXPECT_GT(changes, int(window.size()) / 3) << e.name;
    }
}

TEST_F(EngineEffectsInTheShow, TunnelTurnsInItsYellowRamp) {
    const IndexedPng png = Snapshot("tunnel");
    EXPECT_EQ(Palette(png), Expanded(TunnelDac()));
    std::set<int> colours(png.indices.begin(), png.indices.end());
    // Colours 7 to 31 have the levels 4 to 52, inside the stretch of the ramp that climbs without
    // a wrap.
    for (int colour : colours) EXPECT_TRUE(colour == 0 || (colour >= 7 && colour <= 31)) << colour;
    EXPECT_GE(colours.size(), 20u);
    // The trace holds the checksum of the raw 6-bit palette, so it is compared without Expanded.
    for (const TraceFrame& f : Between(trace, 21, 0, 24, 0)) EXPECT_EQ(f.dac, Crc(TunnelDac())) << f.ms;
}

TEST_F(EngineEffectsInTheShow, TorusSitsOverItsPicture) {
    const IndexedPng png = Snapshot("torus");
    const std::string dac = archive.substr(579840, 768);
    EXPECT_EQ(Palette(png), Expanded(dac));
    const double share = ShareOfPicture(png);
    EXPECT_GT(share, 0.6);
    // The upper bound shows that something is drawn over the picture: more than 3200 of the 64000
    // pixels must differ from it.
    EXPECT_LT(share, 0.95);
    for (const TraceFrame& f : Between(trace, 25, 0, 27, 0)) EXPECT_EQ(f.dac, Crc(dac)) << f.ms;
}

TEST_F(EngineEffectsInTheShow, BallSitsOverTheSamePictureInSpherePalColours) {
    const IndexedPng png = Snapshot("sphere");
    EXPECT_EQ(Palette(png), Expanded(spherePal));
    const double share = ShareOfPicture(png);
    EXPECT_GT(share, 0.6);
    EXPECT_LT(share, 0.95);
    for (const TraceFrame& f : Between(trace, 28, 0, 30, 0)) EXPECT_EQ(f.dac, Crc(spherePal)) << f.ms;
}

TEST_F(EngineEffectsInTheShow, SmokeShowsItsCyanRamp) {
    const IndexedPng png = Snapshot("smoke");
    const std::string palette = Palette(png);
    for (int i = 0; i < 64; ++i) {
        // Built from a list of characters, since the leading zero byte would end a C string at
        // once.
        const std::string entry = {0, char((i << 2) | (i >> 4)), char((i << 2) | (i >> 4))};
        EXPECT_EQ(palette.substr(3 * i, 3), entry) << i;
    }
    int lit = 0;
    for (uint8_t pixel : png.indices) {
        EXPECT_LE(pixel, 63);
        lit += pixel != 0;
    }
    EXPECT_GT(lit, 1000);
}

TEST_F(EngineEffectsInTheShow, FansTurnTheirGreenPalette) {
    const IndexedPng png = Snapshot("fans");
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(png.palette[3 * i], 0) << i;
        EXPECT_EQ(png.palette[3 * i + 2], 0) << i;
    }
    const std::vector<TraceFrame> window = Between(trace, 50, 0, 53, 0);
    int turns = 0;
    // The motion checked here is in the palette: it has to differ from that of the frame before in
    // more than half of the window.
    for (size_t k = 1; k < window.size(); ++k) turns += window[k].dac != window[k - 1].dac;
    EXPECT_GT(turns, int(window.size()) / 2);
}

}  // namespace
