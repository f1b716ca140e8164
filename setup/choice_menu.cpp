/*
 * Runs a text menu by polling: each pass waits for a retrace, redraws the title and items, pauses,
 * waits again and samples the keyboard port for one key. Items and title are first copied into
 * storage at file level, which the drawing code reads, so one menu can be shown at a time. The
 * selection is a local variable and reaches the caller's choice only on Enter.
 */
#include "setup/choice_menu.h"

#include <algorithm>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/timer.h"

namespace {

constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;
constexpr uint16_t KeyboardDataPort = 0x60;

// Make codes as the keyboard controller latches them.
constexpr uint8_t EscPressed = 0x01;
constexpr uint8_t EnterPressed = 0x1C;
constexpr uint8_t UpPressed = 0x48;
constexpr uint8_t DownPressed = 0x50;

constexpr int16_t PassDelayMs = 75;
constexpr uint8_t HiddenCursorStartLine = 0x20;
constexpr size_t MaxTextLength = 255;
constexpr int CentreColumn = 40, CentreRow = 12;
constexpr int BarMargin = 10;
constexpr uint8_t HighlightBackground = platform::TextColour::Blue;

// The menu's own copy of what it shows.
struct MenuStorage {
    MenuItems items;
    std::string title;
    std::array<bool, MaxMenuItems> highlighted{};
};
MenuStorage menu;

std::string Copied(std::string_view text) {
    return std::string(text.substr(0, std::min(text.size(), MaxTextLength)));
}

void WaitForRetraceStart() {
    // While bit 3 is 1, read again; then while it is 0, read again.
    platform::InByteWhile(InputStatusPort, VerticalRetraceBit, VerticalRetraceBit);
    platform::InByteWhile(InputStatusPort, VerticalRetraceBit, 0);
}

void BlackScreen() {
    platform::TextColor(platform::TextColour::Black);
    platform::TextBackground(platform::TextColour::Black);
    platform::ClearTextScreen();
}

// The typed keys the BIOS handler buffered are dropped: head := tail.
void EmptyKeyboardBuffer() {
    // Equal head and tail mean an empty buffer. The menu reads the port directly, so without this
    // the same presses would pile up here and be read later as typed keys.
    platform::PokeByte(platform::BiosDataSegment, platform::BiosKeyboardHead,
                       platform::PeekByte(platform::BiosDataSegment, platform::BiosKeyboardTail));
}

int HalfLength(std::string_view text) { return int(text.size()) / 2; }

void DrawMenu(uint8_t titleColor, uint8_t titleBackground, uint8_t selection, uint8_t count) {
    for (int k = 1; k <= count; ++k) menu.highlighted[k - 1] = (k == selection);
    for (int k = 1; k <= count; ++k) {
        // Six items fill rows 10 to 15 with the title on row 7; five fill rows 11 to 15 with the
        // title on row 8. A text of 17 characters starts at column 40 - 8 = 32 and its bar at
        // column 22.
        DrawMenuItem(CentreColumn - HalfLength(menu.items[k - 1]), CentreRow - count / 2 + k,
                     HighlightBackground, uint8_t(k), menu.highlighted[k - 1]);
    }
    platform::GotoXY(uint8_t(CentreColumn - HalfLength(menu.title)), uint8_t(CentreRow - count / 2 - 2));
    platform::TextColor(titleColor);
    platform::TextBackground(titleBackground);
    platform::WriteText(menu.title);
}

}  // namespace

// Takes the text from the menu's storage, so entry k - 1 must have been filled first; k counts
// from 1.
void DrawMenuItem(int x, int y, uint8_t highlightBackground, uint8_t k, bool highlighted) {
    platform::TextBackground(highlighted ? highlightBackground : platform::TextColour::Black);
    platform::TextColor(highlighted ? platform::TextColour::Yellow : platform::TextColour::White);
    const std::string margin(BarMargin, ' ');
    platform::GotoXY(uint8_t(x - BarMargin), uint8_t(y));
    platform::WriteText(margin + menu.items[k - 1] + margin);
}

void ChoiceMenu(const MenuItems& items, uint8_t titleColor, uint8_t titleBackground,
                std::string_view title, uint8_t& choice, uint8_t count) {
    // Keeps the copying below and the selection within the six entries of the storage.
    count = std::min<uint8_t>(count, MaxMenuItems);
    platform::BiosSetCursorShape(HiddenCursorStartLine, 0);
    BlackScreen();
    uint8_t selection = 1;
    for (int k = 0; k < count; ++k) menu.items[k] = Copied(items[k]);
    menu.title = Copied(title);

    uint8_t key = 0;
    do {
        WaitForRetraceStart();
        DrawMenu(titleColor, titleBackground, selection, count);
        platform::Delay(PassDelayMs);
        WaitForRetraceStart();
        // The port keeps the last code until another arrives, so an arrow held down moves the bar
        // one item on each pass, up to the first or last item.
        key = platform::InByte(KeyboardDataPort);
        if (key == UpPressed && selection > 1) {
            --selection;
        } else if (key == DownPressed && selection < count) {
            ++selection;
        }
        EmptyKeyboardBuffer();
    } while (key != EscPressed && key != EnterPressed);

    if (key == EnterPressed) choice = selection;
    BlackScreen();
}
