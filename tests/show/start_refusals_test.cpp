// What the program refuses before the show starts, as a user meets it: a
// headless run with nothing (or too little) to answer the questions, and
// moments past the song (an order after its last, a row past its pattern) in each option that
// takes one. One line, exit code 2, and no frame of the show in the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"
#include "tests/show/show_run.h"

namespace {

using show::Lines;

// Without --answers or --keys nothing would ever answer the first question:
// refused before anything runs, no output opened. Keys that run out before
// the questions are answered (or wait for the music, which starts only after
// them) end the run a minute of virtual time after the last one.
TEST(StartRefusals, HeadlessWithoutAnswersIsRefused) {
    struct Case {
        std::string keys;
        std::string says;
        bool traced;  // the outputs were opened
    };
    const Case cases[] = {
        {"", "--headless needs the four questions answered: add --answers, e.g. --answers 1,1,1,1", false},
        {"--keys '5:0 Esc'", "neither --answers nor --keys gives (no key came): add --answers, e.g. --answers 1,1,1,1", true},
        {"--keys 't=1 Enter; +0.5 Down 300'", "(the last came at t=1.800): add --answers", true},
    };
    const ScratchFolder scratch;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::filesystem::path directory = scratch / std::to_string(i);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(show::RunShow(c.keys + " --trace " + (directory / "trace.tsv").string(), directory), 2) << c.keys;
        const auto took = std::chrono::steady_clock::now() - started;
        const std::vector<std::string> printed = Lines(show::ReadFile(directory / "stdout.txt"));
        ASSERT_EQ(printed.size(), 1u) << c.keys << ": " << show::ReadFile(directory / "stdout.txt");
        EXPECT_NE(printed[0].find(c.says), std::string::npos) << printed[0];
        EXPECT_EQ(std::filesystem::exists(directory / "trace.tsv"), c.traced) << c.keys;
        for (const show::TraceFrame& frame : show::ReadTrace(directory / "trace.tsv")) {
            ASSERT_FALSE(frame.Graphics()) << c.keys << ": the show started, at " << frame.ms << " ms";
            ASSERT_LT(frame.ms, 62000) << c.keys << ": waited more than a minute after the last key";
        }
        std::cout << (c.keys.empty() ? "no keys" : c.keys) << ": refused after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    }
}

// The song has orders 0 to 63 of 64 rows each. A moment past it is refused as
// soon as the module is loaded: the trace holds only the questions' text
// frames.
TEST(StartRefusals, MomentsPastTheSongAreRefusedBeforeTheShow) {
    struct Case {
        std::string options;
        std::string line;  // what the one line says
    };
    const ScratchFolder scratch;
    const std::vector<Case> cases = {
        {"--snapshot 99:0", "--snapshot 99:0 is past the song: the song's last order is 63"},
        {"--snapshot 1:0,2:70", "--snapshot 2:70 is past the song: order 2 has rows 0 to 63"},
        {"--from 64:0 --record " + (scratch / "show.mkv").string() + " --audio-out " + (scratch / "card.wav").string(),
         "--from 64:0 is past the song: the song's last order is 63"},
        {"--from 5:64", "--from 5:64 is past the song: order 5 has rows 0 to 63"},
        {"--keys '200:0 Esc'", "--keys 200:0 is past the song: the song's last order is 63"},
        {"--keys 't=1 Space; 3:99 Esc'", "--keys 3:99 is past the song: order 3 has rows 0 to 63"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::filesystem::path directory = scratch / std::to_string(i);
        const std::string trace = (directory / "trace.tsv").string();
        EXPECT_EQ(show::RunShow("--answers 1,1,1,1 " + c.options + " --trace " + trace + " --snapshot-dir " +
                                    directory.string(),
                                directory),
                  2)
            << c.options;
        const std::vector<std::string> printed = Lines(show::ReadFile(directory / "stdout.txt"));
        ASSERT_EQ(printed.size(), 1u) << c.options << ": " << show::ReadFile(directory / "stdout.txt");
        EXPECT_EQ(printed[0], "tarnvale: " + c.line);
        // (With --from the trace would start at the moment: it stays empty.)
        const std::vector<show::TraceFrame> frames = show::ReadTrace(trace);
        EXPECT_EQ(frames.empty(), c.options.rfind("--from", 0) == 0) << c.options;
        for (const show::TraceFrame& frame : frames) {
            ASSERT_FALSE(frame.Graphics()) << c.options << ": the show started, at " << frame.ms << " ms";
        }
    }
    // Neither the card nor the show began: no WAV, no video.
    EXPECT_FALSE(std::filesystem::exists(scratch / "card.wav"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "show.mkv"));
}

// Two outputs on one file, a name that does not say what the file holds, a
// script whose keys go back in time and a --data that is no folder: refused
// before the emulated PC starts, with one line and exit code 2, nothing written.
TEST(StartRefusals, ClashingOutputsNamesKeysAndDataAreRefusedAtOnce) {
    struct Case {
        std::string options;
        std::string line;
    };
    const ScratchFolder scratch;
    const std::string s = scratch.path().string();
    std::ofstream(scratch / "plain") << "a file";
    std::ofstream(scratch / "target.wav") << "kept";
    std::filesystem::create_symlink(scratch / "target.wav", scratch / "link.tsv");
    // A name for case 1's own standard output (its stdout.txt): the file it is, not its name.
    std::filesystem::create_directories(scratch / "1");
    std::filesystem::create_symlink("stdout.txt", scratch / "1" / "out.mkv");
    const std::string own = ": give each output a file of its own";
    const std::string notWav = "--audio-out writes a WAV file: its name ends in .wav (or it is - or a device or pipe), not '";
    const std::string backwards = " in the script but before it in time: write the keys in the order they play";
    const std::vector<Case> cases = {
        {"--trace - --audio-out -", "--trace and --audio-out both write to the standard output" + own},
        {"--trace - --record " + s + "/1/out.mkv", "--trace and --record both write to the standard output" + own},
        {"--trace " + s + "/same.wav --audio-out " + s + "/same.wav",
         "--trace and --audio-out both write to '" + s + "/same.wav'" + own},
        {"--trace " + s + "/new/../card.wav --audio-out " + s + "/card.wav",
         "--trace and --audio-out both write to '" + s + "/card.wav'" + own},
        {"--trace " + s + "/link.tsv --audio-out " + s + "/target.wav",
         "--trace and --audio-out both write to '" + s + "/target.wav'" + own},
        {"--audio-out " + s + "/card.mp3", notWav + s + "/card.mp3'"},
        {"--audio-out " + s + "/card", notWav + s + "/card'"},
        {"--record /dev/null", "--record to '/dev/null' needs --record-format mp4 or mkv"},
        {"--record " + s + "/show.mp4 --record-format mkv", "--record-format mkv does not match the name '" + s + "/show.mp4'"},
        {"--record " + s + "/show.webm --record-format mkv",
         "--record makes .mp4 or .mkv files, not '" + s + "/show.webm' (to - or a device or pipe, with --record-format mp4 or mkv)"},
        {"--record " + s + "/show.mkv --record-format webm", "--record-format must be mp4 or mkv, not 'webm'"},
        {"--keys 't=100 Esc; t=50 Esc'", "--keys: the key at t=50 comes after the one at t=100" + backwards},
        {"--keys '5:0 Esc; 4:10 Esc'", "--keys: the key at 4:10 comes after the one at 5:0" + backwards},
        {"--data /nonexistent", "--data '/nonexistent' is not a folder: No such file or directory"},
        {"--data " + s + "/plain", "--data '" + s + "/plain' is not a folder"},
        {"--data ''", "--data needs a folder"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::filesystem::path directory = scratch / std::to_string(i);
        EXPECT_EQ(show::RunShow("--answers 1,1,1,1 " + c.options, directory), 2) << c.options;
        const std::vector<std::string> printed = Lines(show::ReadFile(directory / "stdout.txt"));
        ASSERT_EQ(printed.size(), 1u) << c.options << ": " << show::ReadFile(directory / "stdout.txt");
        EXPECT_EQ(printed[0], "tarnvale: " + c.line);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        if (!entry.is_directory()) left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"link.tsv", "plain", "target.wav"}));
    EXPECT_EQ(show::ReadFile(scratch / "target.wav"), "kept");
}

// The note on --machine unlimited headless comes once, before the refusal.
TEST(StartRefusals, TheUnlimitedMachinesNoteComesOnce) {
    const ScratchFolder scratch;
    EXPECT_EQ(show::RunShow("--machine unlimited --answers 1,1,1,1 --from 99:0", scratch.path()), 2);
    const std::vector<std::string> printed = Lines(show::ReadFile(scratch / "stdout.txt"));
    ASSERT_EQ(printed.size(), 2u) << show::ReadFile(scratch / "stdout.txt");
    EXPECT_NE(printed[0].find("note: with --machine unlimited"), std::string::npos) << printed[0];
    EXPECT_NE(printed[1].find("--from 99:0 is past the song"), std::string::npos) << printed[1];
}

// The last row of a pattern is inside the song.
TEST(StartRefusals, TheLastRowOfAPatternIsAccepted) {
    const ScratchFolder scratch;
    EXPECT_EQ(show::RunShow("--answers 1,1,1,1 --snapshot 0:63 --keys '1:0 Esc' --snapshot-dir " + scratch.path().string(),
                            scratch.path()),
              0)
        << show::ReadFile(scratch / "stdout.txt");
    EXPECT_TRUE(std::filesystem::exists(scratch / "snap-1.png"));
}

}  // namespace
