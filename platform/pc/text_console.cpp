// The text console on the BIOS text screen: a window of 80x25 cells at
// B800:0000, the cursor in the BIOS data area, keys from the BIOS buffer.
#include <string_view>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

constexpr Segment TextSegment = 0xB800;
constexpr int Columns = 80, Rows = 25;

// Shared by the whole process, not kept per machine. In attribute the low four bits are the text
// colour and bits 4 to 6 the background.
struct ConsoleState {
    uint8_t attribute = 0x07;
    uint8_t startupMode = 3;
};
ConsoleState console;

uint8_t* Bda() { return pc::Machine::Current().Ram() + LinearAddress(BiosDataSegment, 0); }
int CursorColumn() { return Bda()[0x50]; }
int CursorRow() { return Bda()[0x51]; }
void SetCursor(int column, int row) {
    Bda()[0x50] = uint8_t(column);
    Bda()[0x51] = uint8_t(row);
}

void ScrollUp() {
    uint8_t row[Columns * 2];
    // Goes from top to bottom so that each row is read before the next pass overwrites it.
    for (int y = 1; y < Rows; ++y) {
        ReadBytes(TextSegment, uint16_t(y * Columns * 2), row, sizeof row);
        WriteBytes(TextSegment, uint16_t((y - 1) * Columns * 2), row, sizeof row);
    }
    FillWords(TextSegment, uint16_t((Rows - 1) * Columns * 2), uint16_t(console.attribute << 8 | ' '),
              Columns);
}

void NewLine() {
    int row = CursorRow() + 1;
    if (row >= Rows) {
        ScrollUp();
        row = Rows - 1;
    }
    SetCursor(0, row);
}

}  // namespace

void ClearTextScreen() {
    FillWords(TextSegment, 0, uint16_t(console.attribute << 8 | ' '), Columns * Rows);
    SetCursor(0, 0);
}

// Positions count from 1 here but from 0 in the cursor bytes; one off the screen leaves the cursor
// where it was.
void GotoXY(uint8_t column, uint8_t row) {
    if (column < 1 || column > Columns || row < 1 || row > Rows) return;
    SetCursor(column - 1, row - 1);
}

void TextColor(uint8_t colour) { console.attribute = uint8_t((console.attribute & 0xF0) | (colour & 0x0F)); }

void TextBackground(uint8_t colour) {
    console.attribute = uint8_t((console.attribute & 0x0F) | ((colour & 0x07) << 4));
}

void WriteText(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            NewLine();
            continue;
        }
        if (c == '\r') {
            SetCursor(0, CursorRow());
            continue;
        }
        // A cell is two bytes, character then attribute: row 2, column 5 gives (2 * 80 + 5) * 2 =
        // 330.
        const uint16_t cell = uint16_t((CursorRow() * Columns + CursorColumn()) * 2);
        PokeWord(TextSegment, cell, uint16_t(console.attribute << 8 | uint8_t(c)));
        // The wrap comes right after the last column is written, so 80 characters from column 0
        // and then a newline leave a blank row, and filling the bottom right cell scrolls the
        // screen.
        if (CursorColumn() + 1 >= Columns) {
            NewLine();
        } else {
            SetCursor(CursorColumn() + 1, CursorRow());
        }
    }
}

void WriteLine(std::string_view text) {
    WriteText(text);
    NewLine();
}

// The charge polls before the pointers are compared, so a loop on this call moves the clock and
// lets due events run. The key stays in the buffer.
bool KeyPressed() {
    pc::Machine& machine = pc::Machine::Current();
    machine.Charge(machine.costs().portAccess);  // an int 16h call
    return Bda()[BiosKeyboardHead] != Bda()[BiosKeyboardTail];
}

// An extended key takes two calls, the first returning 0 and the second the scan code: the pair
// 0xE0, 0x48 gives 0, then 0x48.
uint8_t ReadKey() {
    static uint8_t pendingScanCode = 0;
    if (pendingScanCode) {
        const uint8_t code = pendingScanCode;
        pendingScanCode = 0;
        return code;
    }
    while (!KeyPressed()) {
    }
    uint8_t* bda = Bda();
    const uint8_t head = bda[BiosKeyboardHead];
    const uint8_t character = bda[head], scanCode = bda[head + 1];
    uint8_t next = uint8_t(head + 2);
    // The buffer is a ring with its bounds in the BIOS data area: with the power-on values, a head
    // of 0x3C steps to 0x3E, the end, and wraps to 0x1E.
    if (next >= bda[0x82]) next = bda[0x80];
    bda[BiosKeyboardHead] = next;
    if (character == 0 || character == 0xE0) pendingScanCode = scanCode;
    return character == 0xE0 ? 0 : character;
}

void HideCursor() { BiosSetCursorShape(0x20, 0x00); }

void RecordStartupVideoMode() { console.startupMode = BiosVideoMode(); }

void SetTextMode(uint8_t mode) {
    BiosSetVideoMode(mode);
    console.attribute = 0x07;
}

void RestoreStartupVideoMode() { SetTextMode(console.startupMode); }

}  // namespace platform
