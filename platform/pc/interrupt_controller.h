// The master 8259 interrupt controller at ports 20h and 21h: IRQ lines 0 to 7
// on vectors 8 to 15. An IRQ in service blocks itself and the lines below it
// until an end-of-interrupt reaches port 20h.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace pc {

class InterruptController : public PortDevice {
public:
    static constexpr uint16_t CommandPort = 0x20;
    static constexpr uint16_t MaskPort = 0x21;
    static constexpr uint8_t EndOfInterrupt = 0x20;
    static constexpr uint8_t VectorBase = 8;

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    void Raise(uint8_t line) { requested_ |= uint8_t(1u << line); }
    // The line to deliver now, or -1.
    int Deliverable() const;
    void Acknowledge(uint8_t line);
    uint8_t InService() const { return inService_; }

private:
    uint8_t requested_ = 0;
    uint8_t inService_ = 0;
    uint8_t mask_ = 0;
};

}  // namespace pc
