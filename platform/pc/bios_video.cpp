// Int 10h video services. A first form that keeps the BIOS data area and the
// text buffer; the display adapter's registers come with the VGA.
#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"

namespace platform {

void BiosSetVideoMode(uint8_t mode) {
    pc::Machine& machine = pc::Machine::Current();
    machine.Ram()[LinearAddress(BiosDataSegment, 0x49)] = mode;
    if (mode == 3) FillWords(0xB800, 0, 0x0720, 80 * 25);
    machine.Poll();
}

uint8_t BiosVideoMode() {
    return pc::Machine::Current().Ram()[LinearAddress(BiosDataSegment, 0x49)];
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
    uint8_t* bda = pc::Machine::Current().Ram() + LinearAddress(BiosDataSegment, 0);
    bda[0x60] = endLine;
    bda[0x61] = startLine;
}

}  // namespace platform
