// Port I/O. Every access costs bus time on the virtual clock and polls the machine.
#pragma once

#include <cstdint>

namespace platform {

uint8_t InByte(uint16_t port);
void OutByte(uint16_t port, uint8_t value);

// A 16-bit access: the low byte goes to `port`, the high byte to `port + 1`.
uint16_t InWord(uint16_t port);
void OutWord(uint16_t port, uint16_t value);

}  // namespace platform
