// Seeking and --loop, headless: a seek is a new run of the machine with the
// same answers, so what follows it must be exactly a --from run from the same
// moment; every pass of --loop after the first must be the first again.
#include <gtest/gtest.h>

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
    const char* lastChapter;  // the name in the last seek's line
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, WhatFollowsTheLastSeekIsAFromRunFromItsMoment) {
    const SeekCase& c = GetParam();
    const ScratchFolder folder("tarnvale-seek");
    const fs::path seeking = folder / "seeking.tsv", from = folder / "from.tsv";
    ASSERT_EQ(show::RunShow(std::string("--answers 1,1,1,1 --keys \"") + c.keys + "\" --trace " + seeking.string(),
                            folder / "seeking"),
              0)
        << show::ReadFile(folder / "seeking" / "stdout.txt");
    const Segments segments = ReadSegments(seeking);
    ASSERT_EQ(int(segments.notes.size()), c.seeks);
    EXPECT_NE(segments.notes.back().find(c.lastChapter), std::string::npos) << segments.notes.back();
    const std::vector<std::string>& after = segments.runs.back();
    ASSERT_FALSE(after.empty());

    // The Esc of the script is at a music position, which the --from run
    // reaches at the same frame.
    const std::string keys = c.keys;
    const std::string escape = keys.substr(keys.rfind(';') + 1);
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --from " + MomentOf(after.front()) + " --keys \"" + escape +
                                "\" --trace " + from.string(),
                            folder / "from"),
              0);
    const std::vector<std::string> fromLines = FrameLines(from);
    ASSERT_EQ(fromLines.size(), after.size());
    EXPECT_TRUE(fromLines == after) << "first lines: " << fromLines.front() << " / " << after.front();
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
