// The chapters of a recording, as players list them (ffprobe -show_chapters):
// one mark at each chapter's first frame, named, at the viewer's time across
// seeks. Skipped when ffprobe is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"
#include "tests/show/show_run.h"

namespace {

namespace fs = std::filesystem;

using show::Output;

struct Mark {
    double start;  // seconds from the file's start
    std::string title;
};

std::vector<Mark> ChapterMarks(const fs::path& file) {
    std::vector<Mark> marks;
    const std::string command =
        "ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 '" + file.string() + "'";
    for (const std::string& line : show::Lines(Output(command))) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        marks.push_back({std::stod(line.substr(0, comma)), line.substr(comma + 1)});
    }
    return marks;
}

// One frame of the 70 Hz mode, in seconds.
constexpr double OneFrame = 1.0 / 70;

class RecordChapters : public ::testing::Test {
protected:
    void SetUp() override {
        if (Output("command -v ffprobe").empty()) GTEST_SKIP() << "needs ffprobe";
    }
    const ScratchFolder folder{"tarnvale-record-chapters"};
};

// The whole show: fourteen marks with the chapters' names, each on a frame
// of the trace whose music position is where --chapters met the chapter, as
// far from the first as --chapters has them (to its tenth of a second).
TEST_F(RecordChapters, AWholeShowHasFourteenNamedMarksAtTheChaptersFirstFrames) {
    const fs::path file = folder / "show.mkv", trace = folder / "trace.tsv";
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --record-size 320x240 --record " + file.string() + " --trace " +
                                trace.string(),
                            folder / "show"),
              0)
        << show::ReadFile(folder / "show" / "stdout.txt");
    ASSERT_EQ(show::RunShow("--chapters", folder / "listing"), 0);
    // "      1  Opening sequence  0:0    0:00.4", after a header line.
    std::vector<std::string> listing = show::Lines(show::ReadFile(folder / "listing" / "stdout.txt"));
    ASSERT_EQ(listing.size(), 15u);
    listing.erase(listing.begin());

    const std::vector<Mark> marks = ChapterMarks(file);
    ASSERT_EQ(marks.size(), 14u);
    const std::vector<show::TraceFrame> frames = show::ReadTrace(trace);
    ASSERT_FALSE(frames.empty());
    double firstListed = 0;
    for (size_t k = 0; k < marks.size(); ++k) {
        const std::string& line = listing[k];
        EXPECT_NE(line.find("  " + marks[k].title + "  "), std::string::npos) << line;
        // The music and the time are the last two columns.
        const size_t timeAt = line.rfind(' ') + 1;
        const std::string music = line.substr(line.rfind(' ', line.find_last_not_of(' ', timeAt - 1)) + 1);
        const int order = std::stoi(music), row = std::stoi(music.substr(music.find(':') + 1));
        const std::string time = line.substr(timeAt);
        const double listed = std::stoi(time) * 60 + std::stod(time.substr(time.find(':') + 1));
        if (k == 0) firstListed = listed;

        const double at = frames.front().ms / 1000 + marks[k].start;
        bool onAFrame = false;
        for (const show::TraceFrame& frame : frames) {
            if (std::abs(frame.ms / 1000 - at) < 1e-5) onAFrame = frame.order == order && frame.row == row;
        }
        EXPECT_TRUE(onAFrame) << marks[k].title << " at " << marks[k].start << " s, not at " << music;
        EXPECT_NEAR(marks[k].start - marks[0].start, listed - firstListed, 0.1 + OneFrame) << marks[k].title;
    }
}

// Across seeks the marks follow the viewer's time: each seek to another
// chapter is a mark where the trace's note has it. (An MP4's first chapter
// begins with the file.)
TEST_F(RecordChapters, MarksFollowTheViewersTimeAcrossSeeks) {
    const fs::path file = folder / "seeks.mp4", trace = folder / "trace.tsv";
    ASSERT_EQ(show::RunShow("--answers 1,1,1,1 --from t=60 --keys \"t=62 seek=t=200; +3 seek=-100; +2 Esc\" "
                            "--record-size 320x240 --record " + file.string() + " --trace " + trace.string(),
                            folder / "seeks"),
              0)
        << show::ReadFile(folder / "seeks" / "stdout.txt");
    std::vector<double> jumps;  // "# seek to ... at X ms of viewing"
    for (const std::string& line : show::Lines(show::ReadFile(trace))) {
        if (line.rfind("# seek", 0) == 0) jumps.push_back(std::stod(line.substr(line.rfind(" at ") + 4)) / 1000);
    }
    ASSERT_EQ(jumps.size(), 2u);
    const double origin = show::ReadTrace(trace).front().ms / 1000;
    const std::vector<Mark> marks = ChapterMarks(file);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].title, "Stretched picture");
    EXPECT_EQ(marks[0].start, 0.0);
    EXPECT_EQ(marks[1].title, "Plasma");
    EXPECT_NEAR(marks[1].start, jumps[0] - origin, OneFrame);
    EXPECT_EQ(marks[2].title, "Sine rings");
    EXPECT_NEAR(marks[2].start, jumps[1] - origin, OneFrame);
}

}  // namespace
