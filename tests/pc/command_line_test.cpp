/*
 * Feeds argument lists to the command line parser and compares the parsed options or the error
 * text with what is expected. Every list starts at the first option, without a program name. An
 * empty error means the input was accepted, so the tests look at it before they trust the options.
 * Larger sets of inputs are tables of cases run through one loop, so a new input is usually just a
 * new row. The last tests compare the help text and the manual page with a list of option names
 * and with the option table.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/host/cli/command_line.h"
#include "platform/host/cli/usage.h"
#include "tests/scratch_folder.h"

namespace {

TEST(CommandLine, AcceptsTheOptionsOfTheMachine) {
    const auto result = host::ParseCommandLine(
        {"--data", "/tmp", "--headless", "--machine", "vlb", "--no-ems", "--conventional", "300"});
    // Stops the test here on a refusal, since the options of a refused command line say nothing
    // useful.
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.machine.dataDirectory, "/tmp");
    EXPECT_TRUE(result.options.headless);
    EXPECT_EQ(result.options.machine.profile, pc::CostProfile::Vlb);
    EXPECT_FALSE(result.options.machine.expandedMemory);
    // The value is counted in kilobytes and arrives as a number, not as the text "300".
    EXPECT_EQ(result.options.machine.conventionalKB, 300u);
}

TEST(CommandLine, FromAndMute) {
    const auto result = host::ParseCommandLine({"--from", "53:60", "--mute"});
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(result.options.from.has_value());
    EXPECT_EQ(result.options.from->kind, host::Moment::Kind::Music);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(result.options.from->music, (sound::MusicPosition{53, 60}));
    EXPECT_TRUE(result.options.mute);
    // An empty argument list is valid and shows the defaults: no starting moment, and sound on.
    const auto plain = host::ParseCommandLine({});
    EXPECT_FALSE(plain.options.from.has_value());
    EXPECT_FALSE(plain.options.mute);
}

TEST(CommandLine, RefusesBadInputWithOneLine) {
    // One refused command line and a fragment its error must contain. Matching a fragment leaves
    // the rest of the wording free to change.
    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    // Bad values for the --record-... options come with a valid "--record a.mp4", otherwise the
    // error could be the "need --record" one that the later rows expect. Numbers must be numeric
    // to the end: "12k" is refused rather than read as 12, and "1440x" lacks its height.
    const Case cases[] = {
        {{"--machine", "fast"}, "isa, vlb or unlimited"},
        {{"--machine"}, "needs a value"},
        {{"--conventional", "-1"}, "--conventional"},
        {{"--conventional", "12k"}, "--conventional"},
        {{"--conventional", "100000"}, "--conventional"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"extra"}, "unknown option 'extra'"},
        {{"--record", "show.avi"}, ".mp4 or .mkv"},
        {{"--record", "show"}, ".mp4 or .mkv"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--record", "a.mp4", "--record-fps", "0"}, "--record-fps"},
        {{"--record", "a.mp4", "--record-fps", "29.97"}, "--record-fps"},
        {{"--record", "a.mp4", "--record-size", "1440x"}, "--record-size"},
        {{"--record", "a.mp4", "--record-size", "1441x1080"}, "--record-size"},
        {{"--record", "a.mp4", "--record-size", "0x0"}, "--record-size"},
        {{"--record-fps", "60"}, "need --record"},
        {{"--record-size", "640x480"}, "need --record"},
        {{"--record-format", "mkv"}, "need --record"},
        {{"--from", "soon"}, "--from: 'soon' is not a moment"},
        {{"--from"}, "--from needs a value: WHEN"},
    };
    for (const Case& c : cases) {
        const auto result = host::ParseCommandLine(c.arguments);
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << result.error;
        // Not even a trailing newline is allowed, so whoever prints the error has to end the line.
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, RecordTakesItsContainerFromTheName) {
    // "1920x1080" is split at the x into width 1920 and height 1080.
    const auto result = host::ParseCommandLine(
        {"--record", "/tmp/Show.MKV", "--record-fps", "60", "--record-size", "1920x1080"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.record.path, "/tmp/Show.MKV");
    EXPECT_EQ(result.options.record.fps, 60);
    EXPECT_EQ(result.options.record.width, 1920);
    EXPECT_EQ(result.options.record.height, 1080);
    const auto defaults = host::ParseCommandLine({"--record", "show.mp4"});
    // An explicit rate of 0 is refused in the table above, so 0 here can only mean that no rate
    // was given. The size, by contrast, has real defaults, 1440 by 1080.
    EXPECT_EQ(defaults.options.record.fps, 0);
    EXPECT_EQ(defaults.options.record.width, 1440);
    EXPECT_EQ(defaults.options.record.height, 1080);
}

// Streams have no name to take a container or a format from; files do.
TEST(CommandLine, OutputsThatAreAcceptedAsNamed) {
    // The container is empty for command lines that record nothing, so the same comparison also
    // shows that --audio-out and --trace leave the recording alone.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<host::RecordContainer> container;
    };
    // Must stay alive until the loop is done, because the pipe used by one of the cases lies in
    // this folder.
    const ScratchFolder scratch("tarnvale-command-line");
    // The name has no extension on purpose: the container can then come only from --record-format.
    const std::string pipe = (scratch / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Case cases[] = {
        {{"--record", "-", "--record-format", "mkv"}, host::RecordContainer::Mkv},
        {{"--record", pipe, "--record-format", "mp4"}, host::RecordContainer::Mp4},
        {{"--record", "show.MP4", "--record-format", "mp4"}, host::RecordContainer::Mp4},
        {{"--record", "show.mkv"}, host::RecordContainer::Mkv},
        {{"--audio-out", "-"}, std::nullopt},
        {{"--audio-out", "/dev/null"}, std::nullopt},
        {{"--audio-out", "Card.WAV"}, std::nullopt},
        // The null device takes any number of outputs.
        {{"--trace", "/dev/null", "--audio-out", "/dev/null"}, std::nullopt},
        {{"--trace", "a.tsv", "--audio-out", "a.wav", "--record", "a.mkv"}, host::RecordContainer::Mkv},
    };
    for (const Case& c : cases) {
        const auto result = host::ParseCommandLine(c.arguments);
        // Failures are labelled with the value of the first option, so each row needs at least two
        // arguments.
        EXPECT_EQ(result.error, "") << c.arguments[1];
        EXPECT_EQ(result.options.record.container, c.container) << c.arguments[1];
    }
}

TEST(CommandLine, HelpListsEveryOption) {
    const std::string help = host::HelpText();
    // Written out by hand rather than taken from the option table, so an option that disappears
    // from the table is still missed here.
    for (const char* option : {"--help", "--version", "--data", "--headless", "--machine",
                               "--no-ems", "--conventional", "--record", "--record-fps", "--record-size",
                               "--from", "--mute"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// The manual page lists every option of --help, its hyphens as minus signs
// (an option copied from the page works), and says where the data is found.
TEST(CommandLine, ManualPageCoversEveryOptionOfTheHelp) {
    const std::string page = host::ManualPage({"A.DAT", "b.pal"}, "/usr/share/games/x");
    // Holds for the whole page, not just the option list: one unescaped "--" in any paragraph
    // fails.
    EXPECT_EQ(page.find("--"), std::string::npos);
    for (const host::OptionDoc& option : host::OptionDocs()) {
        std::string escaped;
        // Builds the name as the page spells it: "--no-ems" becomes "\-\-no\-ems".
        for (const char c : option.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(".B " + escaped), std::string::npos) << option.name;
        EXPECT_NE(host::HelpText().find("  " + option.name), std::string::npos) << option.name;
    }
    for (const char* part : {".SH HOST KEYS", ".SH EXIT STATUS", ".SH FILES", "A.DAT and b.pal", "/usr/share/games/x"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // The file names passed in are joined into the sentence with "and", as they are on the manual
    // page.
    EXPECT_NE(host::HelpText({"A.DAT", "b.pal"}).find("A.DAT and b.pal are read from the current folder"),
              std::string::npos);
}

}  // namespace
