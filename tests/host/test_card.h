// A test card for the hosts, written against platform/ only: a text-mode card
// until a key is typed, then a mode 13h card until Esc reaches the program's
// own keyboard interrupt handler.
#pragma once

namespace test_card {

constexpr const char* Title = "TARNVALE TEST CARD";
constexpr const char* Farewell = "Esc reached the program";

// The colours of the mode 13h card's quadrants (default palette entries):
// red, green, blue, yellow; a white frame around them.
constexpr unsigned char QuadrantColours[4] = {4, 2, 1, 14};
constexpr unsigned char FrameColour = 15;

void Run();

}  // namespace test_card
