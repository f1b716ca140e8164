// The text console: the program's text output and typed keys, on the BIOS
// text screen (80x25 cells at B800:0000) and the BIOS keyboard buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The 16 text colours of the standard palette.
namespace TextColour {
constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                  LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                  LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15;
}

void ClearTextScreen();
// Columns and rows count from 1.
void GotoXY(uint8_t column, uint8_t row);
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
// A typed key is waiting in the BIOS keyboard buffer.
bool KeyPressed();
// Takes the next typed key's character (0 for an extended key, whose scan code
// the next call returns); waits for one when none is there.
uint8_t ReadKey();
void HideCursor();

// Switches to a text mode with the text window and colours reset
// (light grey on black).
void SetTextMode(uint8_t mode);

// The video mode active at start-up, recorded by the console as it starts.
void RecordStartupVideoMode();
// Back to that mode, with the text window and colours reset.
void RestoreStartupVideoMode();

}  // namespace platform
