/*
 * Decides which IRQ line may interrupt, with one bit a line in each of three bytes. Raise sets a
 * request, Deliverable picks the lowest-numbered line allowed through, and Acknowledge moves it
 * from requested to in service. An end-of-interrupt then frees the lowest-numbered line in
 * service.
 */
#include "platform/pc/interrupt_controller.h"

namespace pc {

uint8_t InterruptController::In(uint16_t port) {
    return port == MaskPort ? mask_ : requested_;
}

void InterruptController::Out(uint16_t port, uint8_t value) {
    if (port == MaskPort) {
        mask_ = value;
        return;
    }
    if (value == EndOfInterrupt) {  // non-specific: the highest-priority line in service
        for (int line = 0; line < 8; ++line) {
            if (inService_ & (1u << line)) {
                inService_ &= uint8_t(~(1u << line));
                break;
            }
        }
    }
}

int InterruptController::Deliverable() const {
    // Masking hides a request without dropping it: the bit stays set and counts again once the
    // mask opens.
    const uint8_t pending = requested_ & uint8_t(~mask_);
    for (int line = 0; line < 8; ++line) {
        if (inService_ & (1u << line)) return -1;  // it and every lower priority wait
        if (pending & (1u << line)) return line;
    }
    return -1;
}

void InterruptController::Acknowledge(uint8_t line) {
    requested_ &= uint8_t(~(1u << line));
    inService_ |= uint8_t(1u << line);
}

}  // namespace pc
