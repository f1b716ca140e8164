// BIOS services: the video interrupt 10h and the BIOS data area.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

// Int 10h function 00h: sets a video mode (3 and 13h), clears the screen and
// loads the default palette.
void BiosSetVideoMode(uint8_t mode);
// Int 10h function 0Fh: the current video mode.
uint8_t BiosVideoMode();
// Int 10h function 01h: the text cursor's start and end scan lines; a start
// line with bit 5 set (20h) hides the cursor.
void BiosSetCursorShape(uint8_t startLine, uint8_t endLine);

// The BIOS data area at 0040:0000.
constexpr Segment BiosDataSegment = 0x0040;
constexpr uint16_t BiosKeyboardHead = 0x001A;
constexpr uint16_t BiosKeyboardTail = 0x001C;

}  // namespace platform
