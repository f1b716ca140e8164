/*
 * Passes the program's port accesses to whichever machine is current at the moment of the call;
 * the bus costs are charged there and nothing is kept here.
 */
#include "platform/ports.h"

#include "platform/pc/machine.h"

namespace platform {

uint8_t InByte(uint16_t port) { return pc::Machine::Current().In(port); }

uint8_t InByteWhile(uint16_t port, uint8_t mask, uint8_t value) {
    return pc::Machine::Current().InWhile(port, mask, value);
}

void OutByte(uint16_t port, uint8_t value) { pc::Machine::Current().Out(port, value); }

uint16_t InWord(uint16_t port) { return pc::Machine::Current().InWord(port); }

void OutWord(uint16_t port, uint16_t value) { pc::Machine::Current().OutWord(port, value); }

}  // namespace platform
