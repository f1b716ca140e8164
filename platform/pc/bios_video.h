// The video BIOS of the emulated PC: the standard register values and
// palettes of text mode 3 and mode 13h, and the text cursor.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/vga.h"

namespace pc {

class Machine;

// The registers that int 10h function 00h programs for mode 3 or 13h.
const VgaRegisters& StandardModeRegisters(uint8_t mode);
// The DAC contents the BIOS loads with the mode: the 64 colours of the text
// palette for mode 3, the 256-colour default palette for mode 13h.
std::array<uint8_t, 768> DefaultPalette(uint8_t mode);

// The machine starts in text mode 3 with its font and palette loaded.
void InstallBiosVideo(Machine& machine);

// Int 10h function 02h: the cursor of page 0, columns and rows from 0, in the
// BIOS data area and in the CRTC.
void SetTextCursor(Machine& machine, int column, int row);

}  // namespace pc
