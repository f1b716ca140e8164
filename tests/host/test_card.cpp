/*
 * Shows a text screen, then a mode 13h picture, and waits for the keyboard on each. Run records
 * the startup video mode before drawing, and empties the key buffer before the second card.
 * EscapeHook then takes over interrupt 9 and sets escapePressed, which Run polls once per retrace.
 * The old vector goes back before the video mode is restored.
 */
#include "tests/host/test_card.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace test_card {

namespace {

uint8_t escapePressed = 0;

// 0x01 is the make code of Esc; its release, 0x81, is ignored. Without the end-of-interrupt sent
// to port 0x20, the controller would hold back further keyboard interrupts.
void EscapeHook() {
    if (platform::InByte(0x60) == 0x01) escapePressed = 1;
    platform::OutByte(0x20, 0x20);
}

// Leaves a retrace already under way, then waits for the next to begin, so one retrace is not
// counted twice.
void WaitRetrace() {
    while (platform::InByte(0x3DA) & 0x08) {
    }
    while (!(platform::InByte(0x3DA) & 0x08)) {
    }
}

void DrawTextCard() {
    platform::HideCursor();
    platform::TextBackground(platform::TextColour::Blue);
    platform::ClearTextScreen();
    // The 18 characters start at column 41 - 9 = 32 and end at 49.
    platform::GotoXY(uint8_t(41 - std::string(Title).size() / 2), 3);
    platform::TextColor(platform::TextColour::Yellow);
    platform::WriteText(Title);
    for (uint8_t colour = 0; colour < 16; ++colour) {
        platform::GotoXY(uint8_t(9 + colour * 4), 8);
        platform::TextBackground(colour);
        platform::WriteText("    ");
    }
    platform::TextBackground(platform::TextColour::Blue);
    platform::TextColor(platform::TextColour::White);
    platform::GotoXY(10, 12);
    // Box-drawing and accented characters of code page 437.
    platform::WriteText("\xC9\xCD\xCD\xCD\xBB  \x82t\x82  \xB0\xB1\xB2\xDB  press a key");
}

void DrawGraphicsCard() {
    platform::BiosSetVideoMode(0x13);
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool edge = x == 0 || y == 0 || x == 319 || y == 199;
            // At x = 200, y = 150 the index is 2 + 1 = 3, yellow.
            frame[size_t(y) * 320 + x] = edge ? FrameColour : QuadrantColours[(y >= 100) * 2 + (x >= 160)];
        }
    }
    platform::WriteBytes(0xA000, 0, frame.data(), uint32_t(frame.size()));
}

}  // namespace

void Run() {
    escapePressed = 0;
    platform::RecordStartupVideoMode();
    DrawTextCard();
    while (!platform::KeyPressed()) WaitRetrace();
    while (platform::KeyPressed()) platform::ReadKey();

    DrawGraphicsCard();
    const platform::FarPointer saved = platform::GetInterruptVector(9);
    platform::SetInterruptVector(9, platform::AddressOfHandler(EscapeHook));
    while (!escapePressed) WaitRetrace();
    platform::SetInterruptVector(9, saved);

    platform::RestoreStartupVideoMode();
    platform::WriteLine(Farewell);
}

}  // namespace test_card
