#include "platform/ports.h"

#include "platform/pc/machine.h"

namespace platform {

uint8_t InByte(uint16_t port) { return pc::Machine::Current().In(port); }

uint8_t InByteWhile(uint16_t port, uint8_t mask, uint8_t value) {
    return pc::Machine::Current().InWhile(port, mask, value);
}

void OutByte(uint16_t port, uint8_t value) { pc::Machine::Current().Out(port, value); }

uint16_t InWord(uint16_t port) {
    pc::Machine& machine = pc::Machine::Current();
    const uint8_t low = machine.In(port);
    return uint16_t(low | machine.In(uint16_t(port + 1)) << 8);
}

void OutWord(uint16_t port, uint16_t value) {
    pc::Machine& machine = pc::Machine::Current();
    machine.Out(port, uint8_t(value));
    machine.Out(uint16_t(port + 1), uint8_t(value >> 8));
}

}  // namespace platform
