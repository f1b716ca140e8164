// The choice menu: what it draws where, how it answers the keys it samples
// from port 60h, and the keyboard buffer it keeps empty.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"
#include "setup/choice_menu.h"
#include "tests/screen/fake_display.h"
#include "tests/setup/text_screen.h"

namespace {

using test_support::FakeDisplay;
using test_support::FakeKeyboard;
using test_support::TextScreen;

// Drives ChoiceMenu with scan codes that a FakeKeyboard hands out one per sample of port 60h,
// while a FakeDisplay supplies the retraces the menu waits for. The keyboard's onSample hook runs
// before the code is returned, so a test can look at the screen or the BIOS buffer as the menu
// left it after the previous key. The number of samples tells how many passes a menu made, and the
// choice variable what it decided.
constexpr uint8_t Esc = 0x01, Enter = 0x1C, Up = 0x48, Down = 0x50;
// A release code is the press code with bit 7 set: 0x1C becomes 0x9C and 0x50 becomes 0xD0.
constexpr uint8_t EnterReleased = 0x9C, DownReleased = 0xD0, ExtendedPrefix = 0xE0;
constexpr uint8_t TitleAttribute = 0x3B, HighlightAttribute = 0x1E, ItemAttribute = 0x0F;

// Text k goes to index k, while the menu's choice counts from 1, so choice 2 means items[1]. Slots
// beyond the given texts keep their default value.
MenuItems ItemsOf(std::vector<std::string> texts) {
    MenuItems items;
    for (size_t k = 0; k < texts.size(); ++k) items[k] = texts[k];
    return items;
}

// A machine with the display's retrace and a scripted keyboard.
struct MenuMachine {
    explicit MenuMachine(FakeKeyboard::Script script) : keyboard(machine, std::move(script)) {}
    // The machine has to come first: members are built in the order of declaration, and both
    // devices map their ports into it as they are constructed.
    pc::Machine machine;
    FakeDisplay display{machine};
    FakeKeyboard keyboard;
};

TEST(ChoiceMenu, DrawsTheTitleAndTheBarsCentredWithTheHighlightOnTheSelection) {
    struct Bar {
        int row, column;
    };
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::string title;
        int titleRow, titleColumn;
        std::vector<Bar> bars;
    };
    // With n items the first bar is on row 13 - n / 2 and the title three rows above: five items
    // start on row 11 with the title on 8, six on row 10 with the title on 7. A text of length w
    // starts at column 40 - w / 2, so the bar "$210", 4 + 20 = 24 wide, starts at 28, and the 22
    // wide bar of "11" at 29, one left of its neighbours.
    const Case cases[] = {
        {"five cards",
         {"Gravis Ultrasound", "SoundBlaster 1.0", "SoundBlaster 2.0", "SoundBlaster Pro", "SoundBlaster 16 "},
         "     sound card name    ",
         8,
         28,
         {{11, 22}, {12, 22}, {13, 22}, {14, 22}, {15, 22}}},
        {"six ports",
         {"$210", "$220", "$230", "$240", "$250", "$260"},
         "     sound card port    ",
         7,
         28,
         {{10, 28}, {11, 28}, {12, 28}, {13, 28}, {14, 28}, {15, 28}}},
        {"five numbers, one of two digits",
         {"2", "3", "5", "7", "11"},
         "        irq number      ",
         8,
         28,
         {{11, 30}, {12, 30}, {13, 30}, {14, 30}, {15, 29}}},
        {"one one-character item", {"2"}, "?", 10, 40, {{13, 30}}},
    };
    for (const Case& c : cases) {
        MenuMachine m(FakeKeyboard::Sequence({Down, Enter}));
        std::vector<TextScreen> seen;
        // Sample 0 sees the menu as first drawn and sample 1 sees it after Down has been handled.
        // Enter ends the menu, so there is no third picture.
        m.keyboard.onSample = [&](int) { seen.push_back(TextScreen::Read()); };
        uint8_t choice = 0;
        ChoiceMenu(ItemsOf(c.items), 11, 3, c.title, choice, uint8_t(c.items.size()));
        ASSERT_EQ(seen.size(), 2u) << c.name;

        for (int sample = 0; sample < 2; ++sample) {
            // The highlight moves from item 1 to item 2 between the samples, except in the menu
            // with one item, where Down has nowhere to go.
            const int selection = std::min<int>(1 + sample, int(c.items.size()));
            // The whole screen is compared, so anything drawn outside the title and the bars
            // counts as a difference too.
            TextScreen expected;
            expected.Write(c.titleColumn, c.titleRow, c.title, TitleAttribute);
            for (size_t k = 0; k < c.items.size(); ++k) {
                const std::string bar = std::string(10, ' ') + c.items[k] + std::string(10, ' ');
                expected.Write(c.bars[k].column, c.bars[k].row, bar,
                               int(k) + 1 == selection ? HighlightAttribute : ItemAttribute);
            }
            EXPECT_EQ(seen[sample].FirstDifference(expected), "") << c.name << ", sample " << sample;
        }
        EXPECT_EQ(TextScreen::Read().FirstDifference(TextScreen{}), "") << c.name << ": black at the end";
        EXPECT_TRUE(platform::PeekByte(platform::BiosDataSegment, 0x61) & 0x20) << c.name << ": cursor hidden";
    }
}

TEST(ChoiceMenu, TheOneCharacterItemIsABarOfTwentyOneColumnsFromColumnThirty) {
    MenuMachine m(FakeKeyboard::Sequence({Enter}));
    // Optional, so that a menu which never sampled the keyboard is told apart from one that left
    // the screen blank.
    std::optional<TextScreen> seen;
    m.keyboard.onSample = [&](int) { seen = TextScreen::Read(); };
    uint8_t choice = 0;
    ChoiceMenu(ItemsOf({"2"}), 11, 3, "title", choice, 1);
    ASSERT_TRUE(seen);
    for (int column = 1; column <= 80; ++column) {
        // One character with ten spaces on either side makes 21 columns, 30 to 50, and puts the
        // character itself on column 40.
        const bool inBar = column >= 30 && column <= 50;
        EXPECT_EQ(seen->At(column, 13).attribute, inBar ? HighlightAttribute : 0) << column;
    }
    EXPECT_EQ(seen->At(40, 13).character, '2');
}

TEST(ChoiceMenu, KeysMoveTheBarWithinBoundsAndEnterOrEscEndIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        uint8_t count, choiceBefore, choiceAfter;
    };
    const Case cases[] = {
        {"enter at once takes item 1", {Enter}, 5, 0, 1},
        {"the bar starts on item 1 whatever was chosen", {Enter}, 5, 4, 1},
        {"down then enter", {Down, Enter}, 5, 0, 2},
        {"up on item 1 stays", {Up, Up, Enter}, 5, 0, 1},
        {"down past the last item stays", {Down, Down, Down, Down, Down, Down, Down, Enter}, 5, 0, 5},
        {"six items reach the sixth", {Down, Down, Down, Down, Down, Down, Enter}, 6, 0, 6},
        {"down and up", {Down, Down, Up, Enter}, 6, 0, 2},
        {"a held key moves once per sample", {Down, Down, Down, DownReleased, Enter}, 5, 0, 4},
        {"releases and prefixes do nothing", {DownReleased, ExtendedPrefix, EnterReleased, 0x81, Enter}, 5, 0, 1},
        {"other keys do nothing", {0x1E, 0x39, 0x4B, 0x4D, Enter}, 5, 0, 1},
        {"esc keeps the choice after moving", {Down, Down, Esc}, 5, 4, 4},
        {"esc keeps nothing chosen", {Esc}, 5, 0, 0},
        {"one item ignores down", {Down, Enter}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        MenuMachine m(FakeKeyboard::Sequence(c.keys));
        uint8_t choice = c.choiceBefore;
        // Six texts are handed over whatever the count, so a bar that ran past c.count would reach
        // an item that exists and show as a wrong choice.
        ChoiceMenu(ItemsOf({"a", "b", "c", "d", "e", "f"}), 11, 3, "t", choice, c.count);
        EXPECT_EQ(choice, c.choiceAfter) << c.name;
        // Sequence repeats its last code, so a menu that missed the final Enter once would still
        // end with the right choice; the sample count gives it away.
        EXPECT_EQ(m.keyboard.samples, int(c.keys.size())) << c.name << ": ends on its last key";
    }
}

TEST(ChoiceMenu, SamplesOncePerPassOf75MsAndUpToTwoFrames) {
    MenuMachine m(FakeKeyboard::Sequence({Down, Down, Up, Enter}));
    const uint64_t start = m.machine.Now();
    uint8_t choice = 0;
    ChoiceMenu(ItemsOf({"a", "b", "c"}), 11, 3, "t", choice, 3);
    // The window for one pass runs from 75 ms to about 105.5 ms: 75 plus two frames of 14.268 ms
    // and 2 ms of slack.
    const double pass = 75e6, frames = 2 * double(FakeDisplay::FrameNs) + 2e6;
    // Starting from the time before the call makes the first interval include the drawing of the
    // menu.
    uint64_t previous = start;
    for (uint64_t at : m.keyboard.sampleTimes) {
        EXPECT_GE(double(at - previous), pass);
        EXPECT_LE(double(at - previous), pass + frames);
        EXPECT_LT(at % FakeDisplay::FrameNs, 10'000u) << "sampled at the start of a retrace";
        previous = at;
    }
}

// Enter pressed in one menu and still held when the next one takes its first
// sample ends that one at once on item 1; released in time, it does not.
TEST(ChoiceMenu, EnterHeldIntoTheNextMenuEndsItWithItemOne) {
    struct Case {
        const char* name;
        double holdAfterFirstSampleMs;
        uint8_t secondChoice;
        int secondMenuSamples;
    };
    const Case cases[] = {
        {"held", 150, 1, 1},
        {"released at once", 1, 3, 3},
    };
    for (const Case& c : cases) {
        // Until the first sample sets the real time, the release lies at the end of the clock's
        // range, so Enter reads as held from the beginning.
        uint64_t releaseAt = UINT64_MAX;
        int secondMenuStart = -1;
        // Enter is down from power-on until its release; then Down twice, then Enter.
        MenuMachine m([&](int sample, uint64_t now) -> uint8_t {
            if (now < releaseAt) return Enter;
            // secondMenuStart is 0 by the time this matters, so samples 1 and 2 give Down and
            // sample 3 gives Enter: choice 3 after three samples.
            return sample - secondMenuStart < 3 ? Down : Enter;
        });
        m.keyboard.onSample = [&](int sample) {
            // A pass lasts at least 75 ms, so a hold of 1 ms is over before the second menu
            // samples, while one of 150 ms still covers that sample.
            if (sample == 0) releaseAt = m.machine.Now() + uint64_t(c.holdAfterFirstSampleMs * 1e6);
        };
        const MenuItems items = ItemsOf({"a", "b", "c", "d", "e"});
        uint8_t choice = 0;
        ChoiceMenu(items, 11, 3, "first", choice, 5);
        EXPECT_EQ(choice, 1) << c.name;
        EXPECT_EQ(m.keyboard.samples, 1) << c.name;
        secondMenuStart = m.keyboard.samples - 1;
        // Differs from both expected results, 1 and 3, so either one must have been written by the
        // second menu.
        choice = 5;
        ChoiceMenu(items, 11, 3, "second", choice, 5);
        EXPECT_EQ(choice, c.secondChoice) << c.name;
        EXPECT_EQ(m.keyboard.samples - 1, c.secondMenuSamples) << c.name;
    }
}

TEST(ChoiceMenu, EmptiesTheBiosKeyboardBufferOnEveryPass) {
    MenuMachine m(FakeKeyboard::Sequence({Down, Down, Enter}));
    m.keyboard.typeIntoBiosBuffer = true;
    std::vector<int> waitingAtSample;
    m.keyboard.onSample = [&](int) {
        // The buffer is a ring of 32 bytes with two per key. Adding 32 handles a tail that has
        // wrapped: tail 0x1E and head 0x3C give 2 bytes, one key.
        waitingAtSample.push_back(
            (platform::PeekByte(platform::BiosDataSegment, platform::BiosKeyboardTail) -
             platform::PeekByte(platform::BiosDataSegment, platform::BiosKeyboardHead) + 32) % 32 / 2);
    };
    uint8_t choice = 0;
    ChoiceMenu(ItemsOf({"a", "b", "c"}), 11, 3, "t", choice, 3);
    // The key is typed before onSample runs, so an emptied buffer holds exactly one at each
    // sample; left alone it would hold 1, 2 and 3.
    EXPECT_EQ(waitingAtSample, (std::vector<int>{1, 1, 1})) << "one key typed since the last pass";
    // Head equal to tail means empty: the key typed at the last sample, the one with Enter, is
    // gone as well when the menu returns.
    EXPECT_EQ(platform::PeekByte(platform::BiosDataSegment, platform::BiosKeyboardHead),
              platform::PeekByte(platform::BiosDataSegment, platform::BiosKeyboardTail));
}

}  // namespace
