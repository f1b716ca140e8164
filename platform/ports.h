// Port I/O. Every access costs bus time on the virtual clock and polls the machine.
#pragma once

#include <cstdint>

namespace platform {

uint8_t InByte(uint16_t port);
void OutByte(uint16_t port, uint8_t value);
// Reads `port` again and again while the bits under `mask` equal `value`, and
// returns the first read that differs: the reads and moments of that loop
// written out, but a wait the machine can see through costs the host nothing.
uint8_t InByteWhile(uint16_t port, uint8_t mask, uint8_t value);

// A 16-bit access: the low byte goes to `port`, the high byte to `port + 1`.
uint16_t InWord(uint16_t port);
void OutWord(uint16_t port, uint16_t value);

}  // namespace platform
