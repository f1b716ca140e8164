// The text console on the BIOS text screen: a window of 80x25 cells at
// B800:0000, the cursor in the BIOS data area and the CRTC, keys from the
// BIOS keyboard buffer. Its state belongs to the machine.
#include <algorithm>
#include <string_view>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/pc/bios_video.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

constexpr Segment TextSegment = 0xB800;
constexpr int Columns = 80, Rows = 25;
constexpr uint8_t NormalAttribute = 0x07;  // light grey on black
// An int 16h call takes at least this long, so that a loop waiting for a key
// lets time pass even where the bus costs nothing.
constexpr uint64_t KeyboardServiceCost = 1000;

struct ConsoleState {
    explicit ConsoleState(pc::Machine&) {}
    uint8_t attribute = NormalAttribute;
    uint8_t startupMode = 3;
    uint8_t pendingScanCode = 0;  // the second half of an extended key
};

pc::Machine& Current() { return pc::Machine::Current(); }
ConsoleState& State() { return Current().Attachment<ConsoleState>(); }
uint8_t* Bda() { return Current().Ram() + LinearAddress(BiosDataSegment, 0); }
int CursorColumn() { return Bda()[0x50]; }
int CursorRow() { return Bda()[0x51]; }

// The cursor moves in the BIOS data area as text is written; the CRTC's
// cursor follows when a call ends.
void MoveCursor(int column, int row) {
    Bda()[0x50] = uint8_t(column);
    Bda()[0x51] = uint8_t(row);
}
void ShowCursorPosition() { pc::SetTextCursor(Current(), CursorColumn(), CursorRow()); }

uint16_t Blank() { return uint16_t(State().attribute << 8 | ' '); }

void ScrollUp() {
    uint8_t rows[(Rows - 1) * Columns * 2];
    ReadBytes(TextSegment, Columns * 2, rows, sizeof rows);
    WriteBytes(TextSegment, 0, rows, sizeof rows);
    FillWords(TextSegment, uint16_t((Rows - 1) * Columns * 2), Blank(), Columns);
}

void NewLine() {
    int row = CursorRow() + 1;
    if (row >= Rows) {
        ScrollUp();
        row = Rows - 1;
    }
    MoveCursor(0, row);
}

}  // namespace

void ClearTextScreen() {
    FillWords(TextSegment, 0, Blank(), Columns * Rows);
    MoveCursor(0, 0);
    ShowCursorPosition();
}

void GotoXY(uint8_t column, uint8_t row) {
    if (column < 1 || column > Columns || row < 1 || row > Rows) return;
    MoveCursor(column - 1, row - 1);
    ShowCursorPosition();
}

void TextColor(uint8_t colour) {
    uint8_t& attribute = State().attribute;
    attribute = uint8_t((attribute & 0xF0) | (colour & 0x0F));
}

void TextBackground(uint8_t colour) {
    uint8_t& attribute = State().attribute;
    attribute = uint8_t((attribute & 0x0F) | ((colour & 0x0F) << 4));
}

void WriteText(std::string_view text) {
    const uint8_t attribute = State().attribute;
    for (char c : text) {
        if (c == '\n') {
            NewLine();
            continue;
        }
        if (c == '\r') {
            MoveCursor(0, CursorRow());
            continue;
        }
        const uint16_t cell = uint16_t((CursorRow() * Columns + CursorColumn()) * 2);
        PokeWord(TextSegment, cell, uint16_t(attribute << 8 | uint8_t(c)));
        if (CursorColumn() + 1 >= Columns) {
            NewLine();
        } else {
            MoveCursor(CursorColumn() + 1, CursorRow());
        }
    }
    ShowCursorPosition();
}

void WriteLine(std::string_view text) {
    WriteText(text);
    NewLine();
    ShowCursorPosition();
}

bool KeyPressed() {
    pc::Machine& machine = Current();
    machine.Charge(std::max<uint64_t>(machine.costs().portAccess, KeyboardServiceCost));
    if (State().pendingScanCode) return true;
    return Bda()[BiosKeyboardHead] != Bda()[BiosKeyboardTail];
}

uint8_t ReadKey() {
    ConsoleState& state = State();
    if (state.pendingScanCode) {
        const uint8_t code = state.pendingScanCode;
        state.pendingScanCode = 0;
        return code;
    }
    while (!KeyPressed()) {
        pc::Machine& machine = Current();
        machine.IdleUntil(machine.Now() + pc::NanosecondsPerMillisecond);
    }
    uint8_t* bda = Bda();
    const uint8_t head = bda[BiosKeyboardHead];
    const uint8_t character = bda[head], scanCode = bda[head + 1];
    uint8_t next = uint8_t(head + 2);
    if (next >= bda[0x82]) next = bda[0x80];
    bda[BiosKeyboardHead] = next;
    // An extended key reads as 0 and then its scan code.
    if (character == 0 || character == 0xE0) {
        state.pendingScanCode = scanCode;
        return 0;
    }
    return character;
}

void HideCursor() { BiosSetCursorShape(0x20, 0x00); }

void SetTextMode(uint8_t mode) {
    BiosSetVideoMode(mode);
    State().attribute = NormalAttribute;
}

void RecordStartupVideoMode() { State().startupMode = BiosVideoMode(); }

void RestoreStartupVideoMode() { SetTextMode(State().startupMode); }

}  // namespace platform
