// Chapters and seeking: where each seek key goes, the window's title, the
// --chapters listing, and the command line of the seek keys and --loop.
#include <gtest/gtest.h>

#include "platform/host/session/chapters.h"
#include "platform/host/cli/command_line.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/viewer_controls.h"

namespace {

// Chapters count from 1, and 0 stands for the time before the show, so the 14 passed to
// SeekDestination is also the last chapter's number. An empty result means the key has nowhere to
// go.
TEST(Chapters, EachSeekKeyGoesWhereAPlayerWould) {
    using host::SeekKey;
    constexpr uint64_t Second = 1'000'000'000;
    struct Case {
        SeekKey key;
        int current;
        // Time already spent in the current chapter, in nanoseconds. Only ChapterStart's rows turn
        // on it: 10 s into chapter 5 goes back to 5, 1 s into it goes to 4.
        uint64_t into;
        std::optional<int> target;
    };
    // The ends differ: NextChapter from 14 gives nothing, while ChapterStart at the very start of
    // chapter 1 stays on 1, because 0 is no chapter to land on.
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
    // Chapter 0 has no name to show, so the title is the bare one; chapter 2 below is the list's
    // second entry, at index 1.
    EXPECT_EQ(host::WindowTitle(chapters, 0, false), "Tarnvale");
    EXPECT_EQ(host::WindowTitle(chapters, 2, false), "Tarnvale - Sine rings");
    EXPECT_EQ(host::WindowTitle(chapters, 2, true), "Tarnvale (paused) - Sine rings");
    // The fourth argument is the chapter a seek is heading for. When it is set, its name replaces
    // that of the chapter on show; 0 means no such seek, as the ending case below passes it.
    EXPECT_EQ(host::WindowTitle(chapters, 2, false, 1), "Tarnvale - going to Opening sequence...");
    EXPECT_EQ(host::WindowTitle(chapters, 2, false, 0, true), "Tarnvale - the show is ending...");
    // A chapter number beyond the list, here 3 with no chapters at all, must fall back to the bare
    // title and not index the list.
    EXPECT_EQ(host::WindowTitle({}, 3, false), "Tarnvale");
    host::ViewerState paused;
    paused.chapter = 2;
    paused.paused = true;
    // 67.8204 s: the title shows three decimals, 67.820.
    paused.frameTime = 67'820'400'000;
    paused.music = {11, 9};
    EXPECT_EQ(host::ViewerTitle(chapters, paused), "Tarnvale (paused) - Sine rings - t=67.820, music 11:9");
    paused.paused = false;
    // While a seek runs, the title drops the time and music position, though both are still set in
    // the state.
    paused.seeking = true;
    EXPECT_EQ(host::ViewerTitle(chapters, paused), "Tarnvale - Sine rings - seeking...");
}

TEST(Chapters, TheListingGivesPositionAndTimeIntoTheShow) {
    const host::Chapters chapters = {{"Opening sequence", {0, 0}}, {"Sine rings", {11, 0}}};
    const uint64_t songStart = 5'000'000'000;
    // Landing times are on the same clock as songStart, which is subtracted: 67.35 s after it
    // prints as 1:07.3, the tenths cut off and not rounded up. The order and row come from the
    // landing, 11:9, not from the chapter's own 11:0.
    const std::string listing = host::ChapterListing(
        chapters, {{1, songStart + 400'000'000, {0, 0}}, {2, songStart + 67'350'000'000, {11, 9}}}, songStart);
    EXPECT_EQ(listing,
              "chapter  name              order:row  time (m:ss)\n"
              "      1  Opening sequence  0:0        0:00.4\n"
              "      2  Sine rings        11:9       1:07.3\n");
}

// Names are matched whatever their case, as the mixed spellings in the table show.
TEST(Chapters, TheViewersControlsAreTheHostsInKeyScripts) {
    using Kind = host::ScriptControl::Kind;
    constexpr int64_t Second = 1'000'000'000;
    struct Case {
        const char* key;
        Kind kind;
        // Compared only for Kind::Seek; the other rows fill it with NextChapter merely to complete
        // the initializer.
        host::SeekTarget target;
        bool pcKeyBeforeShow;  // Left and Right: the PC's during the questions
    };
    const Case cases[] = {
        {"PageDown", Kind::Seek, host::SeekKey::NextChapter, false},
        {"pageup", Kind::Seek, host::SeekKey::ChapterStart, false},
        {"HOME", Kind::Seek, host::SeekKey::FirstChapter, false},
        {"Left", Kind::Seek, host::SeekBy{-5 * Second}, true},
        {"right", Kind::Seek, host::SeekBy{5 * Second}, true},
        {"seek=+3", Kind::Seek, host::SeekBy{3 * Second}, false},
        {"seek=-60", Kind::Seek, host::SeekBy{-60 * Second}, false},
        {"Pause", Kind::Pause, host::SeekKey::NextChapter, false},
        {"step", Kind::Step, host::SeekKey::NextChapter, false},
        {"StepBack", Kind::StepBack, host::SeekKey::NextChapter, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto script = host::ParseKeyScript(std::string("t=20 ") + c.key, error);
        ASSERT_TRUE(script) << c.key << ": " << error;
        ASSERT_EQ(script->size(), 1u);
        const host::KeyEvent& event = script->front();
        ASSERT_TRUE(event.control) << c.key;
        EXPECT_EQ(event.control->kind, c.kind) << c.key;
        EXPECT_EQ(event.pcKeyBeforeShow, c.pcKeyBeforeShow) << c.key;
        if (c.kind != Kind::Seek) continue;
        // The index tells which kind of target the variant holds: a chapter key, a relative step
        // or a moment. For a relative step the signed distance is compared as well.
        EXPECT_EQ(event.control->target.index(), c.target.index()) << c.key;
        if (const auto* by = std::get_if<host::SeekBy>(&c.target)) {
            EXPECT_EQ(std::get<host::SeekBy>(event.control->target).nanoseconds, by->nanoseconds) << c.key;
        }
    }
    // A moment as --from has it: on the run's clock, or the music's.
    std::string error;
    // An order:row pair gives a moment of the music, and a t= value one of the run's clock. Esc is
    // an ordinary key, so its event carries no control.
    const auto script = host::ParseKeyScript("t=20 seek=35:0; +3 seek=t=200; t=40 Esc", error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->size(), 3u);
    const auto& music = std::get<host::SeekToMoment>((*script)[0].control->target).moment;
    EXPECT_EQ(music.kind, host::Moment::Kind::Music);
    EXPECT_EQ(music.music.order, 35);
    const auto& time = std::get<host::SeekToMoment>((*script)[1].control->target).moment;
    EXPECT_EQ(time.kind, host::Moment::Kind::Time);
    EXPECT_EQ(time.nanoseconds, 200 * uint64_t(Second));
    EXPECT_FALSE((*script)[2].control);
    EXPECT_TRUE(host::HasSeekKeys(*script));
    // Pause and Step are viewer's controls too, but they don't move to another place, so they
    // don't count as seek keys.
    EXPECT_FALSE(host::HasSeekKeys(*host::ParseKeyScript("t=1 Pause; +1 Step", error)));

    // In turn: no value, a word, a sign before a t= moment, a hold time on a control, and an
    // unknown name.
    for (const char* bad : {"t=1 seek=", "t=1 seek=soon", "t=1 seek=-t=3", "t=1 Pause 100", "t=1 Sleep"}) {
        EXPECT_FALSE(host::ParseKeyScript(bad, error)) << bad;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(Chapters, TheCommandLineRefusesALoopThatWouldBeRecordedWithoutEnd) {
    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;  // empty: accepted
    };
    // Seek keys alone may go with a recording or a sound file, and --loop may go with seek keys
    // and --chapters; only --loop together with an output file is refused.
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
        // Only part of the message is matched, so the words around it may change, but it must stay
        // on one line.
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << c.arguments[0] << ": " << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

}  // namespace
