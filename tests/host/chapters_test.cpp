// Chapters and seeking: where each seek key goes, the window's title, the
// --chapters listing, and the command line of the seek keys and --loop.
#include <gtest/gtest.h>

#include "platform/host/session/chapters.h"
#include "platform/host/cli/command_line.h"
#include "platform/host/session/key_script.h"

namespace {

TEST(Chapters, EachSeekKeyGoesWhereAPlayerWould) {
    using host::SeekKey;
    constexpr uint64_t Second = 1'000'000'000;
    struct Case {
        SeekKey key;
        int current;
        uint64_t into;
        std::optional<int> target;
    };
    const Case cases[] = {
        {SeekKey::NextChapter, 3, 10 * Second, 4},
        {SeekKey::NextChapter, 14, 0, std::nullopt},  // nothing after the last
        {SeekKey::ChapterStart, 5, 10 * Second, 5},   // the start of the one on show
        {SeekKey::ChapterStart, 5, Second, 4},        // just after its start: the one before
        {SeekKey::ChapterStart, 1, 0, 1},
        {SeekKey::FirstChapter, 9, 30 * Second, 1},
        // Before the show (the questions) no key has anywhere to go.
        {SeekKey::NextChapter, 0, 0, std::nullopt},
        {SeekKey::FirstChapter, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::SeekDestination(c.key, c.current, c.into, 14), c.target)
            << int(c.key) << " from " << c.current << " at " << c.into;
    }
}

TEST(Chapters, TheTitleNamesTheChapterOnShowOrWhereASeekGoes) {
    const host::Chapters chapters = {{"Opening sequence", {0, 0}}, {"Sine rings", {11, 0}}};
    EXPECT_EQ(host::WindowTitle(chapters, 0, false), "Tarnvale");
    EXPECT_EQ(host::WindowTitle(chapters, 2, false), "Tarnvale - Sine rings");
    EXPECT_EQ(host::WindowTitle(chapters, 2, true), "Tarnvale (paused) - Sine rings");
    EXPECT_EQ(host::WindowTitle(chapters, 2, false, 1), "Tarnvale - going to Opening sequence...");
    EXPECT_EQ(host::WindowTitle(chapters, 2, false, 0, true), "Tarnvale - the show is ending...");
    EXPECT_EQ(host::WindowTitle({}, 3, false), "Tarnvale");
}

TEST(Chapters, TheListingGivesPositionAndTimeIntoTheShow) {
    const host::Chapters chapters = {{"Opening sequence", {0, 0}}, {"Sine rings", {11, 0}}};
    const uint64_t songStart = 5'000'000'000;
    const std::string listing = host::ChapterListing(
        chapters, {{1, songStart + 400'000'000, {0, 0}}, {2, songStart + 67'350'000'000, {11, 9}}}, songStart);
    EXPECT_EQ(listing,
              "chapter  name              order:row  time (m:ss)\n"
              "      1  Opening sequence  0:0        0:00.4\n"
              "      2  Sine rings        11:9       1:07.3\n");
}

TEST(Chapters, SeekKeysAreTheHostsInKeyScripts) {
    std::string error;
    const auto script = host::ParseKeyScript("t=20 PageDown; +1 pageup; 3:0 HOME; t=40 Esc", error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->size(), 4u);
    EXPECT_EQ((*script)[0].seek, host::SeekKey::NextChapter);
    EXPECT_EQ((*script)[1].seek, host::SeekKey::ChapterStart);
    EXPECT_EQ((*script)[2].seek, host::SeekKey::FirstChapter);
    EXPECT_FALSE((*script)[3].seek);
    EXPECT_TRUE(host::HasSeekKeys(*script));
}

TEST(Chapters, TheCommandLineRefusesALoopThatWouldBeRecordedWithoutEnd) {
    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;  // empty: accepted
    };
    const Case cases[] = {
        {{"--keys", "t=1 PageDown 100"}, "a seek key takes no hold time"},
        {{"--loop", "--record", "show.mkv"}, "--loop cannot be combined"},
        {{"--loop", "--audio-out", "card.wav"}, "--loop cannot be combined"},
        {{"--keys", "t=1 Home", "--audio-out", "card.wav"}, ""},
        {{"--keys", "t=1 PageDown", "--record", "show.mkv"}, ""},
        {{"--keys", "t=1 Esc", "--audio-out", "card.wav", "--crt"}, ""},
        {{"--loop", "--keys", "t=1 PageUp", "--chapters"}, ""},
    };
    for (const Case& c : cases) {
        const auto result = host::ParseCommandLine(c.arguments);
        if (*c.mentions == '\0') {
            EXPECT_EQ(result.error, "") << c.arguments[0];
            continue;
        }
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << c.arguments[0] << ": " << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

}  // namespace
