// Ports for the tests of the demo program that need no real display or
// keyboard: a retrace bit that flips on every read of 3DAh, and a keyboard
// data port that returns what the test puts there.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

struct FakeBoard : pc::PortDevice {
    explicit FakeBoard(pc::Machine& machine) {
        machine.MapPorts(0x60, 0x60, this);
        machine.MapPorts(0x3DA, 0x3DA, this);
    }
    uint8_t In(uint16_t port) override {
        if (port == 0x60) {
            ++dataReads;
            return keyboardData;
        }
        retrace = !retrace;
        return retrace ? 0x08 : 0x00;
    }
    void Out(uint16_t, uint8_t) override {}

    uint8_t keyboardData = 0x1C;  // Enter held: every menu takes its first item
    bool retrace = false;
    int dataReads = 0;
};
