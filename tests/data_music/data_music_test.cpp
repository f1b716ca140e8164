// MUSIC.DAT as the build writes it: the driver images at their offsets and
// the soundtrack, loaded and rendered through libopenmpt as a listener hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/music/analysis.h"
#include "tools/music/instruments.h"
#include "tools/music/music_dat.h"
#include "tools/music/score.h"

namespace {

// The module starts where the last driver image ends: 55707 + 11567 = 67274.
constexpr uint32_t ModuleOffset = 67274;

// A file that cannot be opened gives an empty vector rather than an error, so callers must check
// the size before indexing.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::vector<uint8_t>& BuiltFile() {
    // Read on first use and kept for the whole run, so the tests share one copy.
    static const std::vector<uint8_t> file = ReadFile(TARNVALE_MUSIC_DAT);
    return file;
}

std::vector<uint8_t> BuiltModule() {
    const std::vector<uint8_t>& file = BuiltFile();
    // Too short a file yields an empty module, which the caller can assert on, instead of
    // iterators past the end.
    if (file.size() <= ModuleOffset) return {};
    return {file.begin() + ModuleOffset, file.end()};
}

// Starts at the highest byte and shifts down to the lowest: the bytes 0x10, 0x27 give 0x27, then
// 0x2710. Size may be at most 4, and the caller must know that the bytes exist.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + size_t(i)];
    return value;
}

// Two builds in one process expose output that depends on leftover state; the comparison with the
// file on disk exposes output that differs between processes or a file that is out of date.
TEST(MusicDat, EveryRunWritesTheSameBytes) {
    const std::vector<uint8_t> first = music::BuildMusicDat();
    EXPECT_EQ(first, music::BuildMusicDat());
    EXPECT_EQ(first, BuiltFile()) << "the build's MUSIC.DAT differs from a fresh run";
}

TEST(MusicDat, GeneratorReportsBadUse) {
    const std::string generator = TARNVALE_MAKE_MUSIC_DAT;
    // The shell command's result is a wait status, from which the macro takes the exit code: 2 for
    // a missing argument, 1 for a path that cannot be written. The error text is discarded to keep
    // it out of the test log.
    EXPECT_EQ(WEXITSTATUS(std::system((generator + " 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((generator + " /nonexistent-dir/MUSIC.DAT 2>/dev/null").c_str())), 1);
}

// The menu's cards, at the offsets the setup questions hand to the engine.
struct ExpectedImage {
    // Offset plus room is the next image's offset, so the images leave no gaps: 12278 + 22552 =
    // 34830, and 34830 + 10430 = 45260.
    uint32_t offset, room;
    uint8_t card;
    const char* name;
    uint8_t bits, channels, dmaMask;
    uint16_t maxRate;
    uint32_t rateFromVoices;
};
constexpr ExpectedImage Images[] = {
    {0, 12278, 1, "Gravis Ultrasound", 16, 2, 0b10101010, 44100, 617400},
    {12278, 22552, 5, "SoundBlaster 16", 16, 2, 0b10101010, 44100, 0},
    {34830, 10430, 2, "SoundBlaster 1.0", 8, 1, 0b00001010, 22050, 0},
    {45260, 10447, 3, "SoundBlaster 2.0", 8, 1, 0b00001010, 44100, 0},
    {55707, 11567, 4, "SoundBlaster Pro", 8, 2, 0b00001010, 22050, 0},
};

TEST(MusicDat, DriverImagesFillTheirRoomsWithTheirCards) {
    const std::vector<uint8_t>& file = BuiltFile();
    // Must stop the test on failure: the images end exactly at this offset, so a longer file makes
    // every index below valid.
    ASSERT_GT(file.size(), ModuleOffset);
    for (const ExpectedImage& image : Images) {
        SCOPED_TRACE(image.name);
        const size_t at = image.offset;
        EXPECT_EQ(std::string(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at) + 8), "TVSNDDRV");
        EXPECT_EQ(LittleEndian(file, at + 8, 2), 1u);
        EXPECT_EQ(file[at + 10], image.card);
        EXPECT_EQ(file[at + 11], image.bits);
        EXPECT_EQ(file[at + 12], image.channels);
        EXPECT_EQ(file[at + 13], image.dmaMask);
        EXPECT_EQ(LittleEndian(file, at + 14, 2), image.maxRate);
        EXPECT_EQ(LittleEndian(file, at + 16, 4), image.rateFromVoices);
        EXPECT_EQ(LittleEndian(file, at + 20, 4), image.room);
        // One byte more than the 32 copied, so the name ends in a zero even if it fills its field.
        char name[33] = {};
        std::memcpy(name, &file[at + 24], 32);
        EXPECT_STREQ(name, image.name);
        // The name field starts at 24 and takes 32 bytes, so the header ends at 56 and the rest of
        // the room must be zero.
        const auto rest = file.begin() + std::ptrdiff_t(at + 56);
        EXPECT_TRUE(std::all_of(rest, file.begin() + std::ptrdiff_t(at + image.room), [](uint8_t b) { return b == 0; }))
            << "the image's room holds more than its header";
    }
}

// Checks the module's structure without rendering it. With 64 rows in each order and neither a
// jump nor a break, the playing order is fixed. At the normal 0.09375 seconds a row, 4096 rows
// last 384 seconds, which leaves 36 seconds below the upper limit for slower rows.
TEST(Soundtrack, ModuleHas64OrdersOf64RowsPlayedInSequence) {
    const std::vector<uint8_t> module = BuiltModule();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(std::string(module.begin(), module.begin() + 17), "Extended Module: ");
    const music::ModuleLayout layout = music::InspectModule(module);
    EXPECT_LE(layout.channels, 32);
    ASSERT_EQ(layout.orderRows.size(), 64u);
    for (const int rows : layout.orderRows) {
        EXPECT_EQ(rows, 64);
    }
    for (const char effect : {'B', 'D'})  // position jump, pattern break
        EXPECT_EQ(layout.effectLetters.find(effect), std::string::npos) << "effect " << effect << " is used";
    EXPECT_GE(layout.durationSeconds, 5 * 60.0);
    EXPECT_LE(layout.durationSeconds, 7 * 60.0);
}

// The positions the show's effects wait for, each one an accent in the music.
constexpr std::pair<int, int> SyncPositions[] = {
    {0, 32},  {1, 0},  {1, 32}, {1, 52}, {2, 0},  {3, 0},  {3, 48}, {3, 52}, {3, 56},
    {3, 60},  {4, 0},  {11, 0}, {12, 0}, {19, 0}, {24, 0}, {27, 0}, {30, 0}, {35, 50},
    {40, 0},  {42, 0}, {48, 0}, {53, 0}, {54, 0}, {57, 0}, {60, 0}, {63, 0},
};

// Renders the soundtrack once for the whole suite, since each test needs the same minutes of
// audio. The tests share that one result through a const reference, so none can disturb another.
class Rendered : public testing::Test {
protected:
    static void SetUpTestSuite() {
        rendering_ = new music::Rendering(music::RenderModule(BuiltModule(), 44100));
    }
    static void TearDownTestSuite() {
        delete rendering_;
        rendering_ = nullptr;
    }
    static const music::Rendering& R() { return *rendering_; }

private:
    static inline music::Rendering* rendering_ = nullptr;
};

TEST_F(Rendered, PlaysEveryRowOnceInOrderWithinTheLengthAndBelowFullScale) {
    const auto& starts = R().rowStarts;
    ASSERT_EQ(starts.size(), 64u * 64u) << "every row of every order, each reached once";
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each start is paired with its (order, row). Index 100 must be order 1, row 36, so a
        // repeated or skipped row shows at the first index where it happens.
        ASSERT_EQ(starts[i].first, std::make_pair(int(i / 64), int(i % 64))) << "row " << i << " out of order";
        if (i > 0) {
            EXPECT_GT(starts[i].second, starts[i - 1].second);
        }
    }
    size_t previous = 0;
    for (const auto& [order, row] : SyncPositions) {
        // SIZE_MAX stands for a position that was never played. The assertion stops there, as that
        // value would pass the order check and then fail every later position.
        const size_t at = R().StartOf(order, row);
        ASSERT_NE(at, SIZE_MAX) << "(" << order << ", " << row << ") never reached";
        // Holds only if the position table is itself in playing order, so new entries must go in
        // their place.
        EXPECT_GE(at, previous);
        previous = at;
    }
    const double seconds = double(R().FrameCount()) / R().rate;
    EXPECT_GE(seconds, 5 * 60.0);
    EXPECT_LE(seconds, 7 * 60.0 + 1);
    EXPECT_LT(music::PeakDbfs(R()), -1.0);
}

// Every row is a sixteenth at 160 beats a minute but for the twenty rows from
// (1, 32), which broaden row by row: the opening's last cross-fade (128
// retraces at 59.98 Hz, then a ramp to white) must end, and the white hold a
// quarter of a second, before (1, 52).
TEST_F(Rendered, KeepsItsTempoButForTheOpeningsRitardando) {
    const auto& starts = R().rowStarts;
    ASSERT_EQ(starts.size(), 64u * 64u);
    // The length of a normal row in frames: 44100 * 60 / 160 / 4 = 4134.375.
    const double rowFrames = 44100 * 60.0 / 160 / 4;
    const double known = 64;  // the rendering knows row starts to 64 frames
    // Row indexes over the whole piece: order 1 begins at 64, so the slowed rows are 96 to 115.
    const size_t ritardandoFrom = 64 + 32, ritardandoTo = 64 + 52;
    double previous = 0;
    // Stops one short of the end because a row's length is the distance to the next start, which
    // the last row does not have.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const double frames = double(starts[i + 1].second - starts[i].second);
        if (i >= ritardandoFrom && i < ritardandoTo) {
            // Each slowed row must last at least as long as the one before, less the 64 frames of
            // uncertainty. The first is compared with 0 and so passes freely.
            EXPECT_GE(frames, previous - known) << "row " << i % 64 << " of order " << i / 64 << " hurries";
            previous = frames;
        } else {
            EXPECT_NEAR(frames, rowFrames, known) << "row " << i % 64 << " of order " << i / 64;
        }
    }
    const double ritardando = double(R().StartOf(1, 52) - R().StartOf(1, 32)) / R().rate;
    // The limit is about 2.48 seconds: 2.13 for the retraces, 0.25 for the hold and 0.1 for the
    // ramp. Twenty rows at normal tempo last just 1.875, so the slowing is needed.
    EXPECT_GE(ritardando, 128 / 59.98 + 0.25 + 0.1);
}

TEST_F(Rendered, EverySyncRowIsAnAccent) {
    for (const auto& [order, row] : SyncPositions) {
        // Measured at the row's own start in the rendering, so the check follows the rows when the
        // tempo changes. A weak row does not stop the loop, and one run lists them all.
        const double rise = music::AccentDb(R(), R().StartOf(order, row), 0.1, 0.06);
        EXPECT_GE(rise, 4.5) << "(" << order << ", " << row << ") rises only " << rise << " dB";
    }
}

TEST_F(Rendered, NeverFallsSilentAndTheCodaRingsOut) {
    const size_t coda = R().StartOf(63, 0);
    // The search ends where the coda begins, because the coda is meant to fade and would count as
    // quiet.
    EXPECT_LT(music::LongestQuietSeconds(R(), 0, coda, -45.0), 0.5);
    const size_t second = size_t(R().rate);
    const double codaStart = music::RmsDb(R(), coda, coda + second);
    const double end = music::RmsDb(R(), R().FrameCount() - second / 2, R().FrameCount());
    // Without this floor a coda that was nearly silent from the start could pass as a fade. The
    // drop compares its first second with the last half second of the rendering.
    EXPECT_GT(codaStart, -30.0);
    EXPECT_LT(end, codaStart - 20.0) << "the last chord should have faded by the end";
}

// Compares the jump from the loop's last frame back to its first with the largest step between
// neighbours inside the loop. Frames 0, 5, 9, 4 have steps of 5, 4 and 5, so their joint of 4
// passes.
TEST(Instruments, LoopsJoinWithoutAClick) {
    for (const music::XmInstrument& instrument : music::InstrumentSet()) {
        const music::XmSample& sample = instrument.sample;
        if (sample.loop == music::XmLoop::None) continue;
        SCOPED_TRACE(instrument.name);
        // A loop of one frame has no inner step to compare with; the next assertion keeps the
        // indexes below inside the sample.
        ASSERT_GT(sample.loopLength, 1u);
        ASSERT_LE(sample.loopStart + sample.loopLength, sample.frames.size());
        int largestStep = 0;
        for (uint32_t i = sample.loopStart + 1; i < sample.loopStart + sample.loopLength; ++i)
            largestStep = std::max(largestStep, std::abs(sample.frames[i] - sample.frames[i - 1]));
        const int joint = std::abs(sample.frames[sample.loopStart] -
                                   sample.frames[sample.loopStart + sample.loopLength - 1]);
        EXPECT_LE(joint, largestStep);
    }
}

// A looped sample never runs out by itself, so the envelope and the fadeout are what shape and end
// its note.
TEST(Instruments, TonesHaveEnvelopesAndRelease) {
    for (const music::XmInstrument& instrument : music::InstrumentSet()) {
        if (instrument.sample.loop == music::XmLoop::None) continue;  // one-shot drums end by themselves
        SCOPED_TRACE(instrument.name);
        EXPECT_GE(instrument.volumeEnvelope.points.size(), 2u);
        EXPECT_GT(instrument.fadeout, 0) << "a key-off must let the note fade";
    }
}

TEST(Score, PitchesAndChords) {
    struct Case {
        const char* name;
        int pitch;
    };
    // A pitch is 12 times the octave plus the semitone above C: A4 is 48 + 9 = 57 and Bb3 is 36 +
    // 10 = 46.
    for (const Case& c : {Case{"C4", 48}, Case{"A4", 57}, Case{"F#5", 66}, Case{"Bb3", 46}, Case{"G#5", 68}})
        EXPECT_EQ(music::Pitch(c.name), c.pitch) << c.name;
    // Names outside the scale or the range and unknown chord suffixes must throw, so that a
    // misspelt score fails instead of playing wrong notes.
    EXPECT_THROW(music::Pitch("H4"), std::invalid_argument);
    EXPECT_THROW(music::Pitch("C9"), std::invalid_argument);
    EXPECT_THROW(music::ParseChord("Cwhatever"), std::invalid_argument);

    const music::Chord am7 = music::ParseChord("Am7");
    EXPECT_EQ(am7.root, 9);
    EXPECT_EQ(am7.tones, (std::vector<int>{0, 3, 7, 10}));
    // Root 9 in octave 4 is 48 + 9 = 57. Am7 has four tones, so index 4 returns to the first one,
    // 12 semitones higher.
    EXPECT_EQ(music::ChordTone(am7, 0, 4), 57);
    EXPECT_EQ(music::ChordTone(am7, 4, 4), 69) << "past the last tone continues an octave up";
}

// Feeds each voicing into the next call, as a progression does. The first chord has no
// predecessor, so its movement check runs zero times.
TEST(Score, VoicingsMoveLittleAndKeepTheThird) {
    const char* progression[] = {"Am", "F", "C", "G", "Dm7", "E7", "Bm7b5", "Fmaj7"};
    std::vector<int> previous;
    for (const char* name : progression) {
        SCOPED_TRACE(name);
        const music::Chord chord = music::ParseChord(name);
        const std::vector<int> voicing = music::Voicing(chord, 3, previous, 60);
        ASSERT_EQ(voicing.size(), 3u);
        EXPECT_TRUE(std::is_sorted(voicing.begin(), voicing.end()));
        bool hasThird = false;
        for (const int p : voicing) {
            // Adding 12 before the second remainder keeps the interval in 0..11 even when the
            // pitch lies below the root number. Pitch 48 over root 9 gives 39 mod 12 = 3, the
            // minor third of Am.
            const int interval = ((p - chord.root) % 12 + 12) % 12;
            EXPECT_NE(std::find_if(chord.tones.begin(), chord.tones.end(), [&](int t) { return t % 12 == interval; }),
                      chord.tones.end())
                << p << " is not a chord tone";
            // Tones are listed upwards from the root, so entry 1 is the third, the note that tells
            // major from minor.
            hasThird |= interval == chord.tones[1] % 12;
        }
        EXPECT_TRUE(hasThird);
        for (size_t v = 0; v < previous.size(); ++v) {
            // Voices are matched by their place in the sorted voicing, and none may move more than
            // 5 semitones between chords.
            EXPECT_LE(std::abs(voicing[v] - previous[v]), 5) << "voice " << v;
        }
        previous = voicing;
    }
}

}  // namespace
