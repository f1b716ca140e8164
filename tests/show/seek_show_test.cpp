// Seeking and --loop, headless: a seek is a new run of the machine with the
// same answers, so what follows it must be exactly a --from run from the same
// moment; every pass of --loop after the first must be the first again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"
#include "tests/show/show_run.h"

namespace {

namespace fs = std::filesystem;

// A trace cut at its "# ..." lines: the runs of the machine one after another.
struct Segments {
    std::vector<std::string> notes;
    std::vector<std::vector<std::string>> runs;  // frame lines; runs[0] before any note
};

Segments ReadSegments(const fs::path& path) {
    std::istringstream in(show::ReadFile(path));
    Segments segments;
    segments.runs.emplace_back();
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            segments.notes.push_back(line);
            segments.runs.emplace_back();
        } else {
            segments.runs.back().push_back(line);
        }
    }
    return segments;
}

std::vector<std::string> FrameLines(const fs::path& path) { return ReadSegments(path).runs.front(); }

// The virtual time of a trace line as a WHEN: its milliseconds are exact to
// the microsecond, and the frame before lies a whole frame earlier.
std::string MomentOf(const std::string& line) { return "t=" + std::to_string(std::stod(line) / 1000.0); }

struct SeekCase {
    const char* name;
    const char* keys;         // the seeks, then an Esc at a music position after the last
    int seeks;                // "# seek" lines in the trace
    const char* lastChapter;  // in the last seek's line
    // The keys of the --from run; null: the Esc of `keys`.
    const char* fromKeys = nullptr;
    // The run's time the last seek lands at, in milliseconds, within a few
    // frames (0: not checked).
    double landsNear = 0;
};

void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

// The data of a WAV file as --audio-out writes it (a 44-byte header).
std::string WavData(const fs::path& path) { return show::ReadFile(path).substr(44); }

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, WhatFollowsTheLastSeekIsAFromRunFromItsMoment) {
    const SeekCase& c = GetParam();
    const ScratchFolder folder("tarnvale-seek");
    const fs::path seeking = folder / "seeking.tsv", from = folder / "from.tsv";
    ASSERT_EQ(show::RunShow(std::string("--answers 1,1,1,1 --keys \"") + c.keys + "\" --trace " + seeking.string() +
                                " --audio-out " + (folder / "seeking.wav").string(),
                            folder / "seeking"),
              0)
        << show::ReadFile(folder / "seeking" / "stdout.txt");
    const Segments segments = ReadSegments(seeking);
    ASSERT_EQ(int(segments.notes.size()), c.seeks);
    EXPECT_NE(segments.notes.back().find(c.lastChapter), std::string::npos) << segments.notes.back();
    const std::vector<std::string>& after = segments.runs.back();
    ASSERT_FALSE(after.empty());
    if (c.landsNear > 0) {
        EXPECT_NEAR(std::stod(after.front()), c.landsNear, 50) << after.front();
    }

    // The Esc of the script is at a music position, which the --from run
    // reaches at the same frame.
    const std::string keys = c.keys;
    const std::string escape = c.fromKeys ? c.fromKeys : keys.substr(keys.rfind(';') + 1);
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --from " + MomentOf(after.front()) +
                                (escape.empty() ? "" : " --keys \"" + escape + "\"") + " --trace " + from.string() +
                                " --audio-out " + (folder / "from.wav").string(),
                            folder / "from"),
              0);
    const std::vector<std::string> fromLines = FrameLines(from);
    ASSERT_EQ(fromLines.size(), after.size());
    EXPECT_TRUE(fromLines == after) << "first lines: " << fromLines.front() << " / " << after.front();
    // The sound from the landing on is the --from run's, sample for sample.
    const std::string seekingSound = WavData(folder / "seeking.wav"), fromSound = WavData(folder / "from.wav");
    ASSERT_FALSE(fromSound.empty());
    ASSERT_GE(seekingSound.size(), fromSound.size());
    EXPECT_TRUE(seekingSound.compare(seekingSound.size() - fromSound.size(), fromSound.size(), fromSound) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    ForwardAndBack, Seek,
    ::testing::Values(
        // At 30 s the stretched picture is on show.
        SeekCase{"PageDownGoesToTheNextChapter", "t=30 PageDown; 12:0 Esc", 1, "Sine rings"},
        // At 130 s the tunnel is 10 s old: Page Up goes to its start, a
        // second press right after to the chapter before.
        SeekCase{"PageUpTwiceGoesBackTwoChapters", "t=130 PageUp; +0.5 PageUp; 12:0 Esc", 2, "Sine rings"},
        SeekCase{"HomeGoesToTheFirstEffect", "t=60 PageDown; +1 Home; 2:0 Esc", 2, "Opening sequence"}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ToAMoment, Seek,
    ::testing::Values(
        SeekCase{"RightGoesFiveSecondsOn", "t=30 Right; 12:0 Esc", 1, "ms of the song", nullptr, 35000},
        // 100 s, 95, then a second of viewing later 91, then 32.
        SeekCase{"LeftTwiceAndBackAMinute", "t=100 Left; +1 Left; +1 seek=-60; 12:0 Esc", 3, "ms of the song", nullptr,
                 32000},
        SeekCase{"ToAMusicPosition", "t=60 seek=35:0; 38:0 Esc", 1, "35:0"},
        SeekCase{"BackToATime", "t=200 seek=t=100; 19:0 Esc", 1, "t=100", nullptr, 100000},
        // The closing pictures never look at Esc: both runs play to the end.
        SeekCase{"IntoAndWithinTheClosingPictures", "t=330 seek=t=350; +12 Left", 2, "ms of the song", "", 357000}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// Paused at 30 s, two frame steps, two steps back and one on: each frame
// shown is the frame a plain run shows there, and once the pause ends the
// show goes on as the plain run does.
TEST(FrameStep, StepsOnAndBackShowThePlainRunsFrames) {
    const ScratchFolder folder("tarnvale-step");
    const fs::path stepping = folder / "stepping.tsv", plain = folder / "plain.tsv";
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --keys \"t=30 Pause; +1 Step; +1 Step; +1 StepBack; +1 StepBack; "
                            "+0 Step; +0 Pause; 12:0 Esc\" --trace " + stepping.string(),
                            folder / "stepping"),
              0)
        << show::ReadFile(folder / "stepping" / "stdout.txt");
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --keys \"12:0 Esc\" --trace " + plain.string(), folder / "plain"), 0);
    const std::vector<std::string> frames = FrameLines(plain);
    const Segments segments = ReadSegments(stepping);
    ASSERT_EQ(segments.notes.size(), 2u);
    for (const std::string& note : segments.notes) EXPECT_EQ(note.rfind("# step back to ", 0), 0u) << note;

    // Up to the second step, the plain run's frames: at 30 s the last frame
    // before it is on show, then the two after it.
    const std::vector<std::string>& first = segments.runs[0];
    ASSERT_GE(frames.size(), first.size());
    ASSERT_TRUE(std::equal(first.begin(), first.end(), frames.begin()));
    const size_t shown = first.size() - 1;
    ASSERT_GE(shown, 2u);
    EXPECT_LT(std::stod(first[shown - 2]), 30000.0);
    EXPECT_GE(std::stod(first[shown - 1]), 30000.0);
    // A step back: the frame before, alone (held).
    EXPECT_EQ(segments.runs[1], std::vector<std::string>{frames[shown - 1]});
    // Another, a step on and the pause's end: the plain run from there.
    const std::vector<std::string> rest(frames.begin() + std::ptrdiff_t(shown - 2), frames.end());
    EXPECT_TRUE(segments.runs[2] == rest) << segments.runs[2].front() << " / " << rest.front();
}

// Headless, nothing could end a pause that the scripts leave on: the show goes on.
TEST(FrameStep, APauseTheScriptsLeaveOnEndsHeadless) {
    const ScratchFolder folder("tarnvale-pause");
    const fs::path paused = folder / "paused.tsv", plain = folder / "plain.tsv";
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --trace " + plain.string(), folder / "plain"), 0);
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --keys \"t=30 Pause; +1 Step\" --trace " + paused.string(),
                            folder / "paused"),
              0);
    EXPECT_NE(show::ReadFile(folder / "paused" / "stdout.txt").find("ended with the show paused"), std::string::npos);
    EXPECT_TRUE(FrameLines(paused) == FrameLines(plain));
}

TEST(Loop, TheSecondAndThirdPassesAreTheFirstFromItsFirstEffect) {
    const ScratchFolder folder("tarnvale-loop");
    const fs::path single = folder / "single.tsv", looped = folder / "loop.tsv";
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --trace " + single.string(), folder / "single"), 0);
    const std::vector<std::string> first = FrameLines(single);
    ASSERT_FALSE(first.empty());

    // Esc in the third pass's last closing picture, which never looks at it:
    // the pass plays to its end, and no fourth follows.
    size_t firstEffect = 0;
    while (firstEffect < first.size() && first[firstEffect].find("\t320\t200\t") == std::string::npos) ++firstEffect;
    ASSERT_LT(firstEffect, first.size());
    const double end = std::stod(first.back()) / 1000.0, start = std::stod(first[firstEffect]) / 1000.0;
    const double escape = end + 2 * (end - start) - 5;
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --loop --keys \"t=" + std::to_string(escape) + " Esc\" --trace " +
                                looped.string(),
                            folder / "loop"),
              0)
        << show::ReadFile(folder / "loop" / "stdout.txt");
    const Segments passes = ReadSegments(looped);
    ASSERT_EQ(passes.runs.size(), 3u);
    EXPECT_TRUE(passes.runs[0] == first);
    // A later pass starts at the first displayed frame of the first effect,
    // which follows the switch to mode 13h within a few frames.
    ASSERT_FALSE(passes.runs[1].empty());
    size_t passStart = firstEffect;
    while (passStart < first.size() && first[passStart] != passes.runs[1].front()) ++passStart;
    ASSERT_LT(passStart, firstEffect + 10) << passes.runs[1].front();
    const std::vector<std::string> fromFirstEffect(first.begin() + std::ptrdiff_t(passStart), first.end());
    for (size_t pass = 1; pass < 3; ++pass) {
        EXPECT_TRUE(passes.runs[pass] == fromFirstEffect) << "pass " << pass + 1;
    }
}

}  // namespace
