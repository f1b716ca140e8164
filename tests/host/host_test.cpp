// The host's options, key scripts, snapshots and trace.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <SDL_scancode.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/host/cli/command_line.h"
#include "platform/host/cli/data_search.h"
#include "platform/host/host.h"
#include "platform/host/session/key_script.h"
#include "platform/host/front/sdl/sdl_keys.h"
#include "platform/host/outputs/trace.h"
#include "platform/host/picture/four_by_three.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/memory.h"
#include "platform/pc/bios_video.h"
#include "platform/pc/file_table.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_runtime.h"
#include "platform/ports.h"
#include "platform/timer.h"
#include "setup/sound_setup.h"
#include "tests/host/test_card.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/devices_and_pipes.h"

namespace {

namespace fs = std::filesystem;

// Covers a full command line in one go: scripts are split at semicolons, moments at commas, and a
// repeated --snapshot adds to the list instead of replacing it.
TEST(HostOptions, AcceptsTheHostsOptions) {
    const auto result = host::ParseCommandLine(
        {"--keys", "t=1 Esc; +0.5 Down 200; 3:10 a;", "--answers", "2,3,1,5", "--snapshot", "t=1.5,+2,4:0",
         "--snapshot", "t=9", "--snapshot-dir", "shots", "--trace", "run.tsv", "--fullscreen", "--scale", "4"});
    ASSERT_EQ(result.error, "");
    const host::Options& o = result.options;
    ASSERT_EQ(o.keys.size(), 3u);
    EXPECT_EQ(o.keys[0].key, pc::Keys::Escape);
    // A key written without a hold time is stored with 0, so 0 stands for "none given"; a written
    // 0 is refused in the next test.
    EXPECT_EQ(o.keys[0].holdMilliseconds, 0u);
    EXPECT_EQ(o.keys[1].when.kind, host::Moment::Kind::After);
    EXPECT_EQ(o.keys[1].holdMilliseconds, 200u);
    EXPECT_EQ(o.keys[2].when.kind, host::Moment::Kind::Music);
    EXPECT_EQ(o.keys[2].when.music, (sound::MusicPosition{3, 10}));
    // Answer n is n - 1 Downs and one Enter, so 2,3,1,5 gives 2 + 3 + 1 + 5 = 11 key events. The
    // sum is written out as Downs plus Enter for each answer.
    EXPECT_EQ(o.answers.size(), 1u + 1 + 2 + 1 + 0 + 1 + 4 + 1);
    ASSERT_EQ(o.snapshots.size(), 4u);
    // Moments are held in whole nanoseconds: t=1.5 is 1.5 * 1,000,000,000.
    EXPECT_EQ(o.snapshots[0].nanoseconds, 1'500'000'000u);
    EXPECT_EQ(o.snapshots[1].kind, host::Moment::Kind::After);
    EXPECT_EQ(o.snapshots[2].music, (sound::MusicPosition{4, 0}));
    // The moment from the second --snapshot lands after the three of the first, and keeps the text
    // it was written as; snapshots.tsv later shows that text in its "when" column.
    EXPECT_EQ(o.snapshots[3].text, "t=9");
    EXPECT_EQ(o.snapshotDirectory, "shots");
    EXPECT_EQ(o.traceFile, "run.tsv");
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.scale, 4);
}

TEST(HostOptions, RefusesBadValuesWithOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        // A piece of the message that must appear, not the whole of it, so the wording around it
        // can change without touching the table.
        const char* mentions;
    };
    const Case cases[] = {
        {{"--keys", "t=1"}, "--keys"},
        {{"--keys", "t=1 F1"}, "unknown key 'F1'"},
        {{"--keys", "x=1 Esc"}, "'x=1' is not a moment"},
        {{"--keys", "t=1 Esc 0"}, "hold time"},
        {{"--keys", "t=1 Esc 5 6"}, "WHEN KEY [HOLD_MS]"},
        {{"--keys", "t=1 0x80"}, "unknown key"},
        {{"--answers", "6,1,1,1"}, "sound card answer '6'"},
        {{"--answers", "1,7,1,1"}, "port answer '7'"},
        {{"--answers", "1,1,0,1"}, "IRQ answer '0'"},
        {{"--answers", "1,1,1"}, "four item numbers"},
        {{"--answers", "1,1,1,1,1"}, "four item numbers"},
        {{"--snapshot", ""}, "--snapshot"},
        {{"--snapshot", "t=-1"}, "'t=-1' is not a moment"},
        {{"--snapshot", "t=1,"}, "--snapshot"},
        {{"--snapshot", "256:0"}, "'256:0'"},
        {{"--snapshot", "1:2:3"}, "'1:2:3'"},
        {{"--snapshot", "t=1e3"}, "'t=1e3'"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "9"}, "--scale"},
        {{"--scale", "x"}, "--scale"},
        {{"--trace"}, "needs a value"},
        // A script plays in the order written: a key known to be due before
        // the one written ahead of it.
        {{"--keys", "t=100 Esc; t=50 Esc"}, "the key at t=50 comes after the one at t=100"},
        {{"--keys", "t=10 Esc; +1 Space; t=10.5 Esc"}, "the key at t=10.5 comes after the one at t=10"},
        {{"--keys", "t=10 Esc; 5:0 Space; t=9 Esc"}, "the key at t=9 comes after the one at t=10"},
        {{"--keys", "5:0 Esc; 4:63 Esc"}, "the key at 4:63 comes after the one at 5:0"},
        {{"--keys", "t=10 Esc", "--keys", "t=5 Esc"}, "the key at t=5 comes after the one at t=10"},
    };
    for (const Case& c : cases) {
        const auto result = host::ParseCommandLine(c.arguments);
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << c.arguments[0] << ": " << result.error;
        // The message must hold no line break, since the host prints it as one line after the
        // program's name.
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

// Keys at one moment, and a time beside a music position (which only the run
// can place), are in order.
TEST(HostOptions, KeysInOrderOrIncomparableAreAccepted) {
    // The first script repeats t=1 and steps by +0, so equal moments must not count as out of
    // order. In the third, t=30 and t=31 are still in order across the music position between
    // them.
    for (const char* script : {"t=1 Esc; t=1 Space; +0 Up; t=1 Down", "5:0 Esc; t=1 Space", "t=30 Esc; 2:0 Esc; t=31 Esc",
                               "4:63 Esc; 5:0 Esc; 5:0 Space", "+1 Esc; t=1 Space"}) {
        const auto result = host::ParseCommandLine({"--keys", script});
        EXPECT_EQ(result.error, "") << script;
    }
}

TEST(HostOptions, HelpListsTheHostsOptions) {
    const std::string help = host::HelpText();
    // The space after "--snapshot " matters: without it the search would also be satisfied by
    // "--snapshot-dir", and a help text lacking the shorter option would pass.
    for (const char* option :
         {"--keys", "--answers", "--snapshot ", "--snapshot-dir", "--trace", "--fullscreen", "--scale"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(Moments, ParseAndFormat) {
    struct Case {
        const char* text;
        host::Moment::Kind kind;
        uint64_t nanoseconds;
    };
    // Fractions may start with the point, as in t=.5, and are scaled to nanoseconds exactly:
    // +0.001 is 1,000,000.
    const Case cases[] = {{"t=0", host::Moment::Kind::Time, 0},
                          {"t=0.25", host::Moment::Kind::Time, 250'000'000},
                          {"t=.5", host::Moment::Kind::Time, 500'000'000},
                          {"+2", host::Moment::Kind::After, 2'000'000'000},
                          {"+0.001", host::Moment::Kind::After, 1'000'000}};
    for (const Case& c : cases) {
        std::string error;
        const auto moment = host::ParseMoment(c.text, error);
        ASSERT_TRUE(moment) << c.text << ": " << error;
        EXPECT_EQ(moment->kind, c.kind) << c.text;
        EXPECT_EQ(moment->nanoseconds, c.nanoseconds) << c.text;
    }
    // The argument is in nanoseconds and the text in milliseconds with three decimals, so
    // 13,092,345 ns loses its last 345 ns and 5,000 ns still shows as 0.005.
    EXPECT_EQ(host::Milliseconds(13'092'345), "13.092");
    EXPECT_EQ(host::Milliseconds(5'000), "0.005");
    EXPECT_EQ(host::Milliseconds(0), "0.000");
    EXPECT_TRUE(host::MusicAtOrPast({4, 0}, {4, 0}));
    // The order number is compared before the row: 5:0 is past 4:9 although row 0 is less than row
    // 9. An equal position counts as reached.
    EXPECT_TRUE(host::MusicAtOrPast({5, 0}, {4, 9}));
    EXPECT_FALSE(host::MusicAtOrPast({3, 63}, {4, 0}));
}

TEST(KeyScript, AnswersAreDownsAndAnEnterPerQuestion) {
    std::string error;
    const auto events = host::AnswersScript("2,1,3,1", error);
    ASSERT_TRUE(events) << error;
    std::vector<pc::ScanKey> keys;
    for (const auto& e : *events) {
        keys.push_back(e.key);
        EXPECT_EQ(e.holdMilliseconds, 0u);
    }
    using namespace pc::Keys;
    // Traced for 2,1,3,1: Down Enter, then Enter alone, then Down Down Enter, then Enter alone.
    // Each menu starts on item 1, so answer 1 needs no Down.
    EXPECT_EQ(keys, (std::vector<pc::ScanKey>{Down, Enter, Enter, Down, Down, Enter, Enter}));
}

// The setup menu's loop as the demo runs it: sample port 60h after a retrace,
// 75 ms apart, and empty the BIOS buffer on every pass.
uint8_t ChoiceMenu(uint8_t count, uint8_t choice) {
    // Bit 3 of port 3DAh is set during vertical retrace. The first loop lets a retrace already
    // under way end and the second waits for the next to begin; without the first, two calls in a
    // row could both return within one retrace.
    auto waitRetrace = [] {
        while (platform::InByte(0x3DA) & 0x08) {
        }
        while (!(platform::InByte(0x3DA) & 0x08)) {
        }
    };
    uint8_t selection = 1, key = 0;
    do {
        waitRetrace();
        platform::Delay(75);
        waitRetrace();
        // The port gives the last scan code, not a queue of them. A key still down at the next
        // sample counts again, and one pressed and released between two samples is missed, so a
        // script's timing has to fit this loop.
        key = platform::InByte(0x60);
        // 48h is Up and 50h is Down. The limits keep the selection within 1 to count, with no
        // wrapping round; break codes have the top bit set and match nothing here.
        if (key == 0x48 && selection > 1) --selection;
        if (key == 0x50 && selection < count) ++selection;
        // Setting the BIOS buffer's head (40:1A) equal to its tail (40:1C) empties it, so keys
        // that are read through the port don't pile up there.
        platform::PokeByte(0x40, 0x1A, platform::PeekByte(0x40, 0x1C));
    } while (key != 0x01 && key != 0x1C);
    // Enter returns the item selected; Esc returns the caller's earlier choice unchanged.
    return key == 0x1C ? selection : choice;
}

// The whole way from answers to selections, run against the sampling loop above. It passes only if
// each scripted Down is seen exactly once, under both cost profiles.
TEST(KeyScript, AnswersDriveTheSetupMenusInEveryProfile) {
    for (pc::CostProfile profile : {pc::CostProfile::Isa, pc::CostProfile::Unlimited}) {
        pc::MachineConfig config;
        config.profile = profile;
        pc::Machine machine(config);
        std::string error;
        // The player is tied to this machine and acts while the machine's time passes, that is,
        // inside the delays and port reads of ChoiceMenu; nothing here calls it to press a key.
        host::KeyScriptPlayer player(machine, {*host::AnswersScript("4,2,5,3", error)});
        // Items in the four menus. They only limit how far Down can go: the answers 4, 2, 5 and 3
        // lie within 5, 6, 5 and 5.
        const uint8_t counts[4] = {5, 6, 5, 5};
        std::vector<int> answers;
        for (uint8_t count : counts) {
            // The earlier choice is 0, which is no item number, so a menu left by Esc would show
            // up in the answers.
            answers.push_back(ChoiceMenu(count, 0));
            while (platform::KeyPressed()) platform::ReadKey();
        }
        EXPECT_EQ(answers, (std::vector<int>{4, 2, 5, 3}));
        EXPECT_TRUE(player.Finished());
        // Finished speaks for the script and Idle for the keyboard: no key may be left down or
        // waiting once the last menu has closed.
        EXPECT_TRUE(machine.keyboard().Idle());
    }
}

TEST(KeyScript, HeldKeysMusicMomentsAndScriptsSideBySide) {
    pc::Machine machine;
    std::string error;
    // Held from t=1 for 600 ms: the make, its repeats, the break. The
    // other script's key comes at once: the music is at 0:0 from the start.
    const auto held = host::ParseKeyScript("t=1 Esc 600", error);
    const auto music = host::ParseKeyScript("0:0 a 10", error);
    ASSERT_TRUE(held && music) << error;
    std::vector<uint8_t> codes;
    // The handler is a lambda without captures, which cannot reach the local vector; it can use a
    // static pointer, which is set to this run's vector before the handler is installed.
    static std::vector<uint8_t>* log = nullptr;
    log = &codes;
    platform::SetInterruptVector(9, platform::AddressOfHandler([] {
                                     // Reads the scan code of each keyboard interrupt, so the log
                                     // holds makes, repeats and breaks in the order they arrive.
                                     log->push_back(platform::InByte(0x60));
                                     // Tells the interrupt controller that the interrupt is done.
                                     // Without it no further keyboard interrupt would be
                                     // delivered, and the log would stop after its first code.
                                     platform::OutByte(0x20, 0x20);
                                 }));
    // Two scripts go in as separate lists and run independently: the second one's key does not
    // wait for the first one's t=1.
    host::KeyScriptPlayer player(machine, {*held, *music});
    platform::Delay(100);
    // 1Eh is the make code of A, and 9Eh its break: the same code with 80h added.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E}));
    platform::Delay(1000);
    // The clock is now at 1.1 s: Esc went down at 1 s and has been held for 100 ms, too short for
    // a repeat, so one make has been added and the player is not finished.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E, 0x01}));
    EXPECT_FALSE(player.Finished());
    platform::Delay(1000);
    // Repeats at 500 ms and 591.7 ms of the hold.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E, 0x01, 0x01, 0x01, 0x81}));
    EXPECT_TRUE(player.Finished());
}

TEST(KeyScript, WithinAScriptEventsFollowEachOther) {
    pc::Machine machine;
    std::string error;
    // A "+" moment counts from the event before it: Space at 0.2 s and Enter 0.3 s later, at 0.5
    // s. The checks fall on either side of that, at 0.45 s and 0.55 s.
    const auto script = host::ParseKeyScript("t=0.2 Space 10; +0.3 Enter 10", error);
    ASSERT_TRUE(script) << error;
    host::KeyScriptPlayer player(machine, {*script});
    platform::Delay(450);
    EXPECT_EQ(machine.keyboard().Latch(), 0xB9);  // Space's break; Enter comes at 0.5 s
    platform::Delay(100);
    // Enter went down at 0.5 s and up 10 ms later, so at 0.55 s the latch holds its break code,
    // 1Ch + 80h.
    EXPECT_EQ(machine.keyboard().Latch(), 0x9C);
}

TEST(WindowPicture, LetterboxesAtFourByThree) {
    struct Case {
        int width, height;
        host::Rectangle expected;
    };
    // The largest 4:3 picture, centred. In 800x480 the height limits it to 640 wide, leaving (800
    // - 640) / 2 = 80 at each side; in 640x600 the width limits it to 480 high, leaving 60 above.
    // A 1x1 window gives a height of 0, which callers must expect.
    const Case cases[] = {{640, 480, {0, 0, 640, 480}},
                          {800, 480, {80, 0, 640, 480}},
                          {640, 600, {0, 60, 640, 480}},
                          {1920, 1080, {240, 0, 1440, 1080}},
                          {1, 1, {0, 0, 1, 0}}};
    for (const Case& c : cases) {
        const host::Rectangle r = host::FourByThree(c.width, c.height);
        EXPECT_EQ(r.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_EQ(r.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(r.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(r.height, c.expected.height) << c.width << "x" << c.height;
    }
}

TEST(WindowPicture, PixelsGoThroughTheDac) {
    pc::DisplayFrame s;
    s.width = 2;
    s.height = 1;
    s.pixels = {0, 7};
    // The DAC holds three bytes per index, red, green, blue, each 0 to 63.
    s.dac[7 * 3] = 63;
    s.dac[7 * 3 + 1] = 32;
    s.dac[7 * 3 + 2] = 1;
    std::vector<uint32_t> argb;
    host::ToArgb(s, argb);
    // Six bits become eight by repeating the top bits: 63 gives FFh, 32 gives 128 + 2 = 82h, and 1
    // gives 04h. Index 0 has a black entry, and the alpha byte is FFh even there.
    EXPECT_EQ(argb, (std::vector<uint32_t>{0xFF000000u, 0xFFFF8204u}));
}

TEST(WindowKeys, HostKeysBecomePcKeys) {
    struct Case {
        int scancode;
        pc::ScanKey key;
    };
    // The second value marks a key of the extended set, which shares its code with another key.
    // The arrow Up and keypad 8 are both 48h and differ only in that mark, as do Return and the
    // keypad's Enter at 1Ch.
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, {0x01}},      {SDL_SCANCODE_RETURN, {0x1C}},
                          {SDL_SCANCODE_A, {0x1E}},           {SDL_SCANCODE_Z, {0x2C}},
                          {SDL_SCANCODE_1, {0x02}},           {SDL_SCANCODE_0, {0x0B}},
                          {SDL_SCANCODE_F1, {0x3B}},          {SDL_SCANCODE_UP, {0x48, true}},
                          {SDL_SCANCODE_DOWN, {0x50, true}},  {SDL_SCANCODE_LEFT, {0x4B, true}},
                          {SDL_SCANCODE_RIGHT, {0x4D, true}}, {SDL_SCANCODE_KP_8, {0x48}},
                          {SDL_SCANCODE_KP_ENTER, {0x1C, true}}};
    for (const Case& c : cases) {
        const auto key = host::PcKeyForScancode(c.scancode);
        ASSERT_TRUE(key) << c.scancode;
        EXPECT_EQ(*key, c.key) << c.scancode;
    }
    // A host key with no counterpart gives an empty result, not a code of 0.
    EXPECT_FALSE(host::PcKeyForScancode(SDL_SCANCODE_APPLICATION));
}

// --- Headless runs of the test card -----------------------------------------------

struct Png {
    // The defaults describe a file that could not be read: size 0 and a colour type of -1, which
    // no PNG has, so the checks on it fail instead of passing by chance.
    int width = 0, height = 0, colourType = -1, bitDepth = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

// Reads an image as palette indices and palette, without turning it into colours, so a test can
// compare both with what the machine held.
Png ReadPng(const fs::path& path) {
    Png out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a value other than 0. The block
    // is then left out and the clean-up below still runs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // The identity transform keeps the stored indices; expanding the palette to RGB here would
        // lose them.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        out.width = int(png_get_image_width(png, info));
        out.height = int(png_get_image_height(png, info));
        out.colourType = png_get_color_type(png, info);
        out.bitDepth = png_get_bit_depth(png, info);
        png_colorp palette = nullptr;
        int entries = 0;
        // The palette belongs to libpng's info structure, so it is copied before that is destroyed
        // below.
        if (png_get_PLTE(png, info, &palette, &entries)) out.palette.assign(palette, palette + entries);
        png_bytepp rows = png_get_rows(png, info);
        // Takes one byte per pixel, which fits 8-bit palette images; the snapshot test checks the
        // colour type and bit depth for that reason.
        for (int y = 0; y < out.height; ++y) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line break at the end of the text adds no empty last line: a header and two rows give three
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class HeadlessRun : public ::testing::Test {
protected:
    // Must stay ahead of the directory below: members are initialised in the order they are
    // declared, and that path is built from this one.
    const tarnvale_test::ScratchDirectory scratch{"tarnvale-host"};
    // Where the run's outputs go; made by the program itself.
    const fs::path directory = scratch / "out";

    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tarnvale", "--headless"});
        std::vector<char*> argv;
        // The pointers lead into the strings of the vector, so nothing may be added to it between
        // here and the end of Main.
        for (std::string& a : arguments) argv.push_back(a.data());
        // Runs the host inside the test's own process and returns its exit code. Globals, signal
        // handling and limits set by a test therefore apply to the run too.
        return host::Main(int(argv.size()), argv.data(), test_card::Run);
    }
    int RunCard(const std::string& trace, const std::string& snapshots = "t=0.3,0:0,+0.7") {
        // Space at 0.5 s takes the card from text to graphics and Esc at 1 s ends it, so a run
        // lasts about a second of machine time. The snapshot folder is named as well because the
        // trace is written into it.
        return Run({"--keys", "t=0.5 Space 50; t=1 Esc 50", "--snapshot", snapshots, "--snapshot-dir",
                    directory.string(), "--trace", (directory / trace).string()});
    }
};

TEST_F(HeadlessRun, SnapshotsInTextAndGraphicsModes) {
    ASSERT_EQ(RunCard("trace.tsv"), 0);
    // 1: text mode at 0.3 s; 2: at the music's 0:0, the first frame; 3: 0.7 s after that.
    for (int k : {1, 2}) {
        const Png text = ReadPng(directory / ("snap-" + std::to_string(k) + ".png"));
        // The text picture is 80 cells of 9 pixels by 25 rows of 16.
        EXPECT_EQ(text.width, 720) << k;
        EXPECT_EQ(text.height, 400) << k;
    }
    const Png text = ReadPng(directory / "snap-1.png");
    EXPECT_EQ(text.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(text.bitDepth, 8);
    ASSERT_EQ(text.palette.size(), 256u);
    // Text colour 1 is DAC entry 1, (0, 0, 42): 42 << 2 | 42 >> 4 = 170.
    EXPECT_EQ(text.pixels[0], 1);
    EXPECT_EQ(text.palette[1].blue, 170);
    EXPECT_EQ(text.palette[0x3F].red, 255);

    const std::vector<std::string> rows = Lines(ReadFile(directory / "snap-1.txt"));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[2].find(test_card::Title), 31u);
    EXPECT_NE(rows[11].find("╔═══╗  été  ░▒▓█  press a key"), std::string::npos);
    const std::vector<std::string> attributes = Lines(ReadFile(directory / "snap-1.attr"));
    ASSERT_EQ(attributes.size(), 25u);
    // Each cell is two hex digits, with a space between cells: 80 * 3 - 1 = 239 characters. Column
    // n therefore starts at n * 3.
    EXPECT_EQ(attributes[2].size(), 80u * 3 - 1);
    // The high digit is the background and the low one the text colour: 1 is blue, e is yellow.
    // Column 32 lies within the title, which starts at column 31.
    EXPECT_EQ(attributes[2].substr(32 * 3, 2), "1e");  // yellow on blue
    EXPECT_EQ(attributes[7].substr(8 * 3, 11), "0e 0e 0e 0e");  // black bar, yellow text colour
    EXPECT_EQ(attributes[7].substr(12 * 3, 11), "1e 1e 1e 1e");
    // A graphics snapshot has no text file, as there are no character cells to write.
    EXPECT_FALSE(fs::exists(directory / "snap-3.txt"));

    const Png graphics = ReadPng(directory / "snap-3.png");
    ASSERT_EQ(graphics.width, 320);
    ASSERT_EQ(graphics.height, 200);
    EXPECT_EQ(graphics.pixels[0], test_card::FrameColour);
    EXPECT_EQ(graphics.pixels[10 * 320 + 10], test_card::QuadrantColours[0]);
    // The point (200, 150) is right of 160 and below 100, so it lies in quadrant 3; (10, 10) above
    // lies in quadrant 0, inside the one-pixel frame.
    EXPECT_EQ(graphics.pixels[150 * 320 + 200], test_card::QuadrantColours[3]);
    const std::array<uint8_t, 768> dac = pc::DefaultPalette(0x13);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(graphics.palette[i].red, host::Expand6To8(dac[i * 3])) << i;
        ASSERT_EQ(graphics.palette[i].green, host::Expand6To8(dac[i * 3 + 1])) << i;
        ASSERT_EQ(graphics.palette[i].blue, host::Expand6To8(dac[i * 3 + 2])) << i;
    }
    EXPECT_EQ(graphics.palette[14].red, 255);
    // Yellow's blue part is 21 in the DAC: 21 * 4 + 21 / 16 gives 84 + 1 = 85.
    EXPECT_EQ(graphics.palette[14].blue, 85);

    const std::vector<std::string> list = Lines(ReadFile(directory / "snapshots.tsv"));
    // The header and one row for each of the three snapshots.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], "k\twhen\tms\torder\trow\tmode\tsize");
    EXPECT_EQ(list[1].substr(0, 8), "1\tt=0.3\t");
    EXPECT_NE(list[1].find("\ttext\t720x400"), std::string::npos);
    EXPECT_EQ(list[2].substr(0, 6), "2\t0:0\t");
    EXPECT_EQ(list[3].substr(0, 7), "3\t+0.7\t");
    EXPECT_NE(list[3].find("\tgraphics\t320x200"), std::string::npos);
}

TEST_F(HeadlessRun, SameRunGivesTheSameTrace) {
    ASSERT_EQ(RunCard("first.tsv"), 0);
    ASSERT_EQ(RunCard("second.tsv"), 0);
    const std::string first = ReadFile(directory / "first.tsv");
    // Compares every byte, times included: the run must depend on the machine's clock and the
    // script alone, not on how fast the host happens to be.
    EXPECT_EQ(first, ReadFile(directory / "second.tsv"));
    const std::vector<std::string> lines = Lines(first);
    ASSERT_GT(lines.size(), 60u);  // about 70 frames a second
    EXPECT_EQ(lines[0], "ms\torder\trow\twidth\theight\tpixels_crc32\tdac_crc32");
    EXPECT_EQ(lines[1].substr(0, 7), "13.092\t");
    // Shortly before the end the card shows its mode 13h picture.
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool edge = x == 0 || y == 0 || x == 319 || y == 199;
            // The quadrant number is 2 for the lower half plus 1 for the right half, so (200, 150)
            // gives 2 + 1 = 3.
            frame[size_t(y) * 320 + x] =
                edge ? test_card::FrameColour : test_card::QuadrantColours[(y >= 100) * 2 + (x >= 160)];
        }
    }
    const std::array<uint8_t, 768> dac = pc::DefaultPalette(0x13);
    char expected[64];
    // The checksums are worked out here from the expected picture and DAC bytes. The two zeros are
    // the music's order and row, which stay at 0:0 because the card plays none.
    std::snprintf(expected, sizeof expected, "\t0\t0\t320\t200\t%08lx\t%08lx", crc32(0, frame.data(), 64000),
                  crc32(0, dac.data(), 768));
    bool found = false;
    for (const std::string& line : lines) found |= line.find(expected) != std::string::npos;
    EXPECT_TRUE(found) << expected;
}

TEST_F(HeadlessRun, UnreachedSnapshotIsAFailure) {
    EXPECT_EQ(RunCard("trace.tsv", "t=0.1,t=100"), 1);
    EXPECT_TRUE(fs::exists(directory / "snap-1.png"));
    // The snapshot that was reached is kept and listed, header plus one row, although the run as a
    // whole ends with 1.
    EXPECT_EQ(Lines(ReadFile(directory / "snapshots.tsv")).size(), 2u);
}

// --- The trace's two ways of summing -----------------------------------------

// Frames of two sizes, changed and unchanged, the first one marked unchanged,
// many more of them than the helpers' queue holds; notes between them. From
// frame 20 on large and small frames alternate, so that a helper summing a
// small frame finishes before the one summing the large frame before it.
std::vector<pc::DisplayFrame> TraceFrames() {
    std::vector<pc::DisplayFrame> frames;
    for (int k = 0; k < 120; ++k) {
        pc::DisplayFrame frame;
        frame.kind = pc::DisplayFrame::Kind::Graphics;
        frame.time = uint64_t(k) * 14'286'000;
        // Every third frame repeats the one before it: frame 2 repeats 1, frame 5 repeats 4. Frame
        // 0 carries the mark with nothing before it, so its line must be summed all the same.
        frame.sameAsPrevious = k == 0 || k % 3 == 2;
        // What the frame before showed; but frame 11, the first after a note
        // (a new run), is marked unchanged with a picture of its own, which
        // its line must sum.
        const int content = frame.sameAsPrevious && k > 0 && k != 11 ? k - 1 : k;
        // Goes by the content, not by the frame's own number, so that a repeat has its
        // predecessor's size: frame 23 shows content 22 and is large, while frame 20 shows content
        // 19 and is still small.
        const bool large = content >= 20 && content % 2 == 0;
        frame.width = large ? 640 : 320;
        frame.height = large ? 480 : 200;
        frame.pixels.resize(size_t(frame.width) * frame.height);
        for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = uint8_t(i * 7 + size_t(content));
        // Keeps the values within the DAC's six bits. Both pictures and palettes change with the
        // content, so a line with another frame's sums would not match.
        for (size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = uint8_t((i + size_t(content)) & 63);
        frames.push_back(std::move(frame));
    }
    return frames;
}

constexpr int UnchangedTail = 2500;

// Writes the same sequence with either way of summing and returns the file's bytes. The file is
// read only after Close, when all the lines queued have to be in it.
std::string WriteTrace(host::TraceWriter::Summing summing, const fs::path& path,
                       const std::vector<pc::DisplayFrame>& frames) {
    host::TraceWriter trace(summing);
    std::string error;
    EXPECT_TRUE(trace.Open(path.string(), error)) << error;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == 11 || k == 30) trace.Note("run " + std::to_string(k));  // frame 11 is marked unchanged
        // Gives each frame a music position of 64 rows to an order, so frame 70 is at 1:6 and a
        // line out of its place is easy to see.
        trace.OnFrame(frames[k], {uint8_t(k / 64), uint8_t(k % 64)});
    }
    // A still picture: more unchanged frames than the queue holds lines.
    pc::DisplayFrame still = frames.back();
    still.sameAsPrevious = true;
    for (int k = 0; k < UnchangedTail; ++k) {
        // Only the time moves on, by a frame of about 14.3 ms; the picture stays the last one of
        // the list.
        still.time += 14'286'000;
        trace.OnFrame(still, {2, uint8_t(k % 64)});
    }
    EXPECT_TRUE(trace.Close(error)) << error;
    return ReadFile(path);
}

TEST(TraceWriter, TheHelperThreadsWriteTheBytesOfTheMachinesThread) {
    const tarnvale_test::ScratchDirectory scratch;
    const std::vector<pc::DisplayFrame> frames = TraceFrames();
    const std::string inPlace = WriteTrace(host::TraceWriter::Summing::OnMachineThread, scratch / "in.tsv", frames);
    const std::string helped = WriteTrace(host::TraceWriter::Summing::OnHelperThreads, scratch / "helper.tsv", frames);
    EXPECT_EQ(helped, inPlace);
    const std::vector<std::string> lines = Lines(inPlace);
    // One line per frame, 120 + 2500, and three more: the header and the two notes.
    ASSERT_EQ(lines.size(), frames.size() + 3 + UnchangedTail);
    EXPECT_EQ(lines[12], "# run 11");
    // The chosen frames cover a plain one, the marked one after a note, small and large ones after
    // frame 20, and the last, which is a repeat. Equal files alone would not show that the sums
    // are right.
    for (size_t k : {size_t(1), size_t(11), size_t(25), size_t(39), size_t(40), size_t(119)}) {
        SCOPED_TRACE(k);
        const pc::DisplayFrame& frame = frames[k];
        char expected[32];
        std::snprintf(expected, sizeof expected, "\t%08lx\t%08lx", crc32(0, frame.pixels.data(), uInt(frame.pixels.size())),
                      crc32(0, frame.dac.data(), 768));
        const std::string& line = lines[k + 1 + (k >= 11) + (k >= 30)];
        EXPECT_NE(line.find(std::string(std::to_string(frame.width)) + "\t" +
                                    std::to_string(frame.height) + expected),
                  std::string::npos)
            << line;
    }
}

// A write that fails on the helper thread is seen by the machine's thread and
// reported by Close, and nothing is left under the name.
TEST(TraceWriter, TheHelperThreadsWriteFailureEndsInCloseWithOneLine) {
    const tarnvale_test::ScratchDirectory scratch;
    const fs::path path = scratch / "trace.tsv";
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a file passes its limit. Ignored, the write
    // fails with an error instead, which is what the test needs.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers only the soft limit. The hard one stays as it was, so the process may raise the soft
    // limit again afterwards.
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    host::TraceWriter trace(host::TraceWriter::Summing::OnHelperThreads);
    std::string error;
    ASSERT_TRUE(trace.Open(path.string(), error)) << error;
    pc::DisplayFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.resize(64000);
    // The output buffers; a few thousand lines are well past its first flush.
    for (int k = 0; k < 20000 && !trace.Failed(); ++k) trace.OnFrame(frame, {});
    // The loop's bound keeps a failure that is never noticed from running for ever; this check
    // tells the two ways out of the loop apart.
    EXPECT_TRUE(trace.Failed());
    EXPECT_FALSE(trace.Close(error));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, "cannot write '" + path.string() + "': File too large");
    // Looks at the whole folder, not just the trace's name, so a partly written file under a
    // temporary name would be found too.
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// --from: the trace starts with the first frame at or after the moment and
// goes on as the whole run's; a moment the run never reaches is a failure.
TEST_F(HeadlessRun, FromAMomentTracesFromThere) {
    ASSERT_EQ(RunCard("whole.tsv"), 0);
    const std::string trace = (directory / "from.tsv").string();
    // Relies on the run before it having made the folder: this one names no snapshot folder, and a
    // trace in a folder that does not exist is refused.
    ASSERT_EQ(Run({"--keys", "t=0.5 Space 50; t=1 Esc 50", "--from", "t=0.7", "--trace", trace}), 0);
    const std::vector<std::string> whole = Lines(ReadFile(directory / "whole.tsv"));
    const std::vector<std::string> part = Lines(ReadFile(trace));
    ASSERT_GT(part.size(), 10u);
    EXPECT_EQ(part[0], whole[0]);
    // The conversion stops at the first tab, so this is the line's time in milliseconds.
    const double first = std::stod(part[1]);
    EXPECT_GE(first, 700.0);
    // Frames come about 14.3 ms apart, so a first line later than this would mean that a frame had
    // been left out.
    EXPECT_LT(first, 700.0 + 14.3);
    const auto start = std::find(whole.begin(), whole.end(), part[1]);
    ASSERT_NE(start, whole.end());
    // Both ranges run to their ends, so the lengths must agree too: the shorter trace is the exact
    // tail of the whole one, with the same times and sums.
    EXPECT_TRUE(std::equal(part.begin() + 1, part.end(), start, whole.end()));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"--keys", "t=0.5 Space 50; t=1 Esc 50", "--from", "t=100"}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("the program ended before --from t=100"),
              std::string::npos);
}

TEST_F(HeadlessRun, UnwritableOutputsFailBeforeTheProgramRuns) {
    fs::create_directories(directory);
    std::ofstream(directory / "file") << "x";
    // The folder's name is already taken by an ordinary file, so it cannot be made. No keys are
    // given, so a run that got as far as the card would wait for one.
    EXPECT_EQ(Run({"--snapshot", "t=1", "--snapshot-dir", (directory / "file").string()}), 1);
    EXPECT_EQ(Run({"--trace", (directory / "missing" / "trace.tsv").string()}), 1);
}

TEST_F(HeadlessRun, AnswersGoThroughTheSetupMenus) {
    struct Case {
        const char* answers;
        SoundSetupAnswers expected;
    };
    const Case cases[] = {{"1,1,1,1", {0, 0x210, 2, 1}}, {"4,2,5,3", {55707, 0x220, 11, 3}},
                          {"5,6,4,5", {12278, 0x260, 7, 7}}};
    for (const Case& c : cases) {
        // The answers are globals that outlive a run. Clearing them keeps one case's values from
        // passing for the next one's.
        SoundSetup = {};
        SetupChoice = 0;
        std::vector<std::string> arguments = {"tarnvale", "--headless", "--answers", c.answers, "--snapshot",
                                              "t=0.05", "--snapshot-dir", directory.string()};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        // Runs the real menus in place of the test card, which is why the arguments are put
        // together here and not through Run. The answers come back in the globals: port answers 1,
        // 2 and 6 give 210h, 220h and 260h.
        ASSERT_EQ(host::Main(int(argv.size()), argv.data(), AskSoundSetup), 0) << c.answers;
        EXPECT_EQ(SoundSetup.DriverOffset, c.expected.DriverOffset) << c.answers;
        EXPECT_EQ(SoundSetup.Port, c.expected.Port) << c.answers;
        EXPECT_EQ(SoundSetup.Irq, c.expected.Irq) << c.answers;
        EXPECT_EQ(SoundSetup.Dma, c.expected.Dma) << c.answers;
        // The first question is on the screen during its first pass.
        EXPECT_NE(ReadFile(directory / "snap-1.txt").find("sound card name"), std::string::npos) << c.answers;
    }
}

// --- Outputs that are not files, and outputs that cannot be written ----------

const std::string TraceHeader = "ms\torder\trow\twidth\theight\tpixels_crc32\tdac_crc32\n";
const std::vector<std::string> CardKeys = {"--keys", "t=0.5 Space 50; t=1 Esc 50"};

// Takes the first list by value, so the shared constant is extended in a copy.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST_F(HeadlessRun, TheTraceIsStreamedIntoAPipeOrStandardOutput) {
    // The reader has to be there before the run: opening a pipe for writing waits until someone
    // opens it for reading.
    tarnvale_test::FifoReader reader(scratch / "pipe");
    ASSERT_TRUE(reader.made());
    ASSERT_EQ(Run(With(CardKeys, {"--trace", reader.path().string()})), 0);
    const std::string streamedBytes = reader.Bytes();
    const std::vector<std::string> streamed = Lines(streamedBytes);
    ASSERT_GT(streamed.size(), 60u);
    EXPECT_EQ(streamed[0] + "\n", TraceHeader);
    // The trace must be written into the pipe itself. Writing a file beside it and renaming that
    // over the name would leave a regular file here.
    EXPECT_TRUE(tarnvale_test::IsFifo(reader.path()));

    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(With(CardKeys, {"--trace", "-"})), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The trace alone: the last text screen went to the standard error.
    EXPECT_EQ(out, streamedBytes);
}

// A full disk: a device that refuses every write, or a limit on file size.
// One line, exit code 1, the run ended at once, nothing under the name.
TEST_F(HeadlessRun, AnOutputThatCannotBeWrittenEndsTheRunWithOneLine) {
    // An empty path means that the device could not be made, which takes root; its case is then
    // left out and the others still run.
    const fs::path device = tarnvale_test::MakeFullDevice(scratch.path());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string message;
        bool limitFileSize;
    };
    std::vector<Case> cases = {
        {"trace on a full disk", {"--trace", (scratch / "trace.tsv").string()},
         "cannot write '" + (scratch / "trace.tsv").string() + "': File too large", true},
        {"snapshot on a full disk", {"--snapshot", "t=0.1", "--snapshot-dir", directory.string()},
         "cannot write '" + (directory / "snap-1.png").string() + "': File too large", true},
    };
    if (!device.empty()) {
        cases.push_back({"trace on a full device", {"--trace", device.string()},
                         "cannot write '" + device.string() + "': No space left on device", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        // The device refuses writes by itself, so only the cases that write ordinary files need
        // the limit.
        if (c.limitFileSize) {
            rlimit small = saved;
            small.rlim_cur = 1000;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        // Without a key the card would wait for ever: only the failure ends it.
        testing::internal::CaptureStderr();
        const int exitCode = Run(c.options);
        const std::string errors = testing::internal::GetCapturedStderr();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(exitCode, 1);
        // Compares the whole of the error output, so a second message or a screen printed after
        // the failure would be noticed.
        EXPECT_EQ(errors, "tarnvale: " + c.message + "\n");
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
            // Counts ordinary files only: the folders made by the run and the device itself may
            // stay.
            if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
        }
        // The name is read only when the check fails, and then the list has at least one entry.
        EXPECT_TRUE(left.empty()) << left.front();
        fs::remove_all(directory);
    }
    // Skips at the very end, after the file cases have been checked, so the result shows that one
    // case was left out without losing the rest.
    if (device.empty()) GTEST_SKIP() << "the full device needs root to make";
    EXPECT_TRUE(tarnvale_test::IsFullDevice(device));
}

// After the program's own message for a data file it could not open, the
// host names the file and the folder: the last open that failed.
TEST(DataFiles, TheNoteNamesTheFileThatCouldNotBeOpenedAndItsFolder) {
    const tarnvale_test::ScratchDirectory scratch("tarnvale-data-note");
    // A folder under a data file's name: it exists but cannot be opened as a file, which must be
    // told apart from a missing one.
    fs::create_directory(scratch / "MUSIC.DAT");
    // Mixed case on purpose: the program asks for SPHERE.PAL or sphere.pal, and both have to find
    // this file.
    std::ofstream(scratch / "Sphere.PAL") << "palette";
    struct Case {
        std::vector<const char*> opened;
        std::string note;
    };
    const std::string folder = scratch.path().lexically_normal().string();
    // An open that succeeds does not clear an earlier failure (third case), and a later failure
    // replaces an earlier one (fourth case). The note spells the name as the program asked for it,
    // not as it is on the disk.
    const Case cases[] = {
        {{"SPHERE.PAL"}, ""},
        {{"MUSIC.DAT"}, "MUSIC.DAT in the data folder " + folder + " could not be read: it is a folder"},
        {{"tarnvale.dat", "sphere.pal"}, "tarnvale.dat in the data folder " + folder + " could not be read: it is missing"},
        {{"tarnvale.dat", "music.dat"}, "music.dat in the data folder " + folder + " could not be read: it is a folder"},
    };
    for (const Case& c : cases) {
        // The path ends in "/." while the expected note has the normalised folder, so the note
        // must tidy the path before showing it.
        pc::FileTable files(scratch.path().string() + "/.");
        for (const char* name : c.opened) {
            uint16_t handle = 0;
            // Closes what was opened, so a case differs from the next only in its failed opens.
            if (files.Open(name, handle) == platform::DosError::None) files.Close(handle);
        }
        EXPECT_EQ(host::UnreadDataFileNote(files), c.note) << c.opened.back();
    }
}

// Without a display SDL would open an invisible window no key can reach.
TEST(NoDisplay, AWindowWithoutADisplayIsOneLineNamingHeadless) {
    const tarnvale_test::ScratchDirectory scratch("tarnvale-no-display");
    // Runs the test card as a separate program, since the environment has to lack both display
    // variables and any choice of SDL driver from its start. The time limit ends a run that opened
    // a window and waited for a key.
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 ") +
                                TARNVALE_TEST_CARD + " </dev/null >" + (scratch / "out").string() + " 2>" +
                                (scratch / "err").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // 124 if it waited
    const std::vector<std::string> errors = Lines(ReadFile(scratch / "err"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("--headless"), std::string::npos) << errors[0];
    // Nothing may reach the standard output, which can carry the trace.
    EXPECT_EQ(ReadFile(scratch / "out"), "");
}

}  // namespace
