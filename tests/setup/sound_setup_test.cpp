// The four sound-hardware questions: their menus and the answers they give,
// ESC keeping the previous question's item number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/pc/machine.h"
#include "setup/sound_setup.h"
#include "tests/screen/fake_display.h"
#include "tests/setup/text_screen.h"

namespace {

using test_support::FakeDisplay;
using test_support::FakeKeyboard;
using test_support::TextScreen;

// Plays scripted scan codes into AskSoundSetup on a fake keyboard and display, then checks the
// answers it stores and the menus it draws. Item and Escape make the keys for one question, and
// Keys joins four of them in the order asked: card, port, irq, dma. The first test runs a table of
// such key runs, the second captures the screen at each keyboard sample. SetupChoice is a global
// that carries the last item number along, so both tests reset it before they ask.
constexpr uint8_t Esc = 0x01, Enter = 0x1C, Down = 0x50;

std::vector<uint8_t> Keys(std::initializer_list<std::vector<uint8_t>> perQuestion) {
    std::vector<uint8_t> keys;
    for (const auto& question : perQuestion) keys.insert(keys.end(), question.begin(), question.end());
    return keys;
}
// Each question opens with the bar on item 1, whatever was chosen before, so item k takes k - 1
// presses of Down: Item(4) is Down, Down, Down, Enter. k must be at least 1, as 0 would wrap the
// unsigned count.
std::vector<uint8_t> Item(int k) {
    std::vector<uint8_t> keys(size_t(k - 1), Down);
    keys.push_back(Enter);
    return keys;
}
const std::vector<uint8_t> Escape{Esc};

struct Answers {
    uint16_t driverOffset, port;
    uint8_t irq, dma;
    friend bool operator==(const Answers&, const Answers&) = default;
};
// Makes a failed comparison readable: the port prints in hex, as the menu shows it, and std::dec
// puts the stream back. irq and dma are cast to int, since a uint8_t would print as a character.
std::ostream& operator<<(std::ostream& out, const Answers& a) {
    return out << "{" << a.driverOffset << ", " << std::hex << a.port << std::dec << ", " << int(a.irq) << ", "
               << int(a.dma) << "}";
}

TEST(AskSoundSetup, AnswersFollowTheItemsAndEscKeepsThePreviousNumber) {
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        Answers answers;
        uint8_t choiceAfter;
    };
    // Esc answers with the row numbered SetupChoice. In the second case item 4 is kept, so Esc on
    // the port gives its fourth row, 0x240. Where no such row exists, as for 0 or for 6 among five
    // irqs, the first row is taken and the number itself stays.
    const Case cases[] = {
        {"enter with the bar on item 1 everywhere", Keys({Item(1), Item(1), Item(1), Item(1)}), {0, 0x210, 2, 1}, 1},
        {"SoundBlaster Pro, then esc on the port", Keys({Item(4), Escape, Item(1), Item(1)}),
         {55707, 0x240, 2, 1}, 1},
        {"esc everywhere with nothing chosen takes the first rows", Keys({Escape, Escape, Escape, Escape}),
         {0, 0x210, 2, 1}, 0},
        {"port 6 has no irq or dma row: the first", Keys({Item(1), Item(6), Escape, Escape}),
         {0, 0x260, 2, 1}, 6},
        {"esc carries item 2 through", Keys({Item(2), Escape, Escape, Escape}), {34830, 0x220, 3, 2}, 2},
        {"the last items", Keys({Item(5), Item(6), Item(5), Item(5)}), {12278, 0x260, 11, 7}, 5},
        {"items in the middle", Keys({Item(3), Item(2), Item(4), Item(3)}), {45260, 0x220, 7, 3}, 3},
    };
    for (const Case& c : cases) {
        pc::Machine machine;
        FakeDisplay display(machine);
        FakeKeyboard keyboard(machine, FakeKeyboard::Sequence(c.keys));
        keyboard.typeIntoBiosBuffer = true;
        SoundSetup = {};
        SetupChoice = 0;
        AskSoundSetup();
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((Answers{SoundSetup.DriverOffset, SoundSetup.Port, SoundSetup.Irq, SoundSetup.Dma}), c.answers)
            << c.name;
        EXPECT_EQ(SetupChoice, c.choiceAfter) << c.name;
        // One sample per key: a question that polled once more or left a key unread would show
        // here.
        EXPECT_EQ(keyboard.samples, int(c.keys.size())) << c.name;
        EXPECT_FALSE(platform::KeyPressed()) << c.name << ": keyboard buffer empty";
    }
}

TEST(AskSoundSetup, ShowsEachQuestionWithItsTitleAndItems) {
    struct Question {
        std::string title;
        std::vector<std::string> items;
        int titleRow;
    };
    const Question questions[] = {
        {"     sound card name    ",
         {"Gravis Ultrasound", "SoundBlaster 1.0", "SoundBlaster 2.0", "SoundBlaster Pro", "SoundBlaster 16 "},
         8},
        {"     sound card port    ", {"$210", "$220", "$230", "$240", "$250", "$260"}, 7},
        {"        irq number      ", {"2", "3", "5", "7", "11"}, 8},
        {"       dma channel      ", {"1", "2", "3", "5", "7"}, 8},
    };
    pc::Machine machine;
    FakeDisplay display(machine);
    FakeKeyboard keyboard(machine, FakeKeyboard::Sequence({Enter}));
    std::vector<TextScreen> seen;
    keyboard.onSample = [&](int) { seen.push_back(TextScreen::Read()); };
    SetupChoice = 0;
    AskSoundSetup();
    ASSERT_EQ(seen.size(), 4u);

    auto trimmed = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    for (size_t q = 0; q < 4; ++q) {
        const Question& question = questions[q];
        const TextScreen& screen = seen[q];
        EXPECT_EQ(screen.Text(28, question.titleRow, 24), question.title);
        for (int column = 28; column <= 51; ++column) {
            EXPECT_EQ(screen.At(column, question.titleRow).attribute, 0x3B) << "title of question " << q;
        }
        for (size_t k = 0; k < question.items.size(); ++k) {
            // Item 1 sits three rows below the title, so five items under row 8 and six under row
            // 7 both end on row 15.
            const int row = question.titleRow + 3 + int(k);
            EXPECT_EQ(trimmed(screen.Text(1, row, 80)), trimmed(question.items[k])) << "question " << q;
        }
    }
    // The trailing space of "SoundBlaster 16 " centres it one column further left.
    EXPECT_EQ(seen[0].Text(32, 15, 16), "SoundBlaster 16 ");
    EXPECT_EQ(seen[0].At(22, 15).attribute, 0x0F);
    EXPECT_EQ(seen[0].At(58, 15).attribute, 0x00);

    // The DMA question wrote five items; the sixth keeps the port question's.
    EXPECT_EQ(SetupItems[4], "7");
    EXPECT_EQ(SetupItems[5], "$260");
}

}  // namespace
