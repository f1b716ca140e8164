// Small stand-ins for the display adapter's DAC and retrace status and for the
// keyboard controller's data port, mapped into a test machine's port bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/pc/machine.h"

namespace test_support {

// The DAC (3C7h, 3C8h, 3C9h with the index advancing after every third
// access) and input status 1 (3DAh) with a vertical retrace at the start of
// every 70 Hz frame of the virtual clock. Values are kept as written, so a
// component pushed past 63 shows.
class FakeDisplay : public pc::PortDevice {
public:
    static constexpr uint64_t FrameNs = 14'268'000;
    static constexpr uint64_t RetraceNs = 64'000;

    explicit FakeDisplay(pc::Machine& machine) : machine_(machine) {
        machine.MapPorts(0x3C7, 0x3C9, this);
        machine.MapPorts(0x3DA, 0x3DA, this);
    }

    uint8_t In(uint16_t port) override {
        if (port == 0x3C9) {
            const uint8_t value = dac[readIndex_][readComponent_];
            if (++readComponent_ == 3) {
                readComponent_ = 0;
                ++readIndex_;
            }
            return value;
        }
        if (port == 0x3DA) {
            const bool retrace = machine_.Now() % FrameNs < RetraceNs;
            if (retrace && !lastStatusInRetrace_) {
                ++retraceStarts;
                if (onRetraceStart) onRetraceStart();
            }
            lastStatusInRetrace_ = retrace;
            return retrace ? 0x08 : 0x00;
        }
        return 0xFF;
    }

    void Out(uint16_t port, uint8_t value) override {
        if (port == 0x3C7) {
            readIndex_ = value;
            readComponent_ = 0;
            ++readIndexWrites;
        } else if (port == 0x3C8) {
            writeIndex_ = value;
            writeComponent_ = 0;
            ++writeIndexWrites;
        } else if (port == 0x3C9) {
            dac[writeIndex_][writeComponent_] = value;
            if (++writeComponent_ == 3) {
                writeComponent_ = 0;
                ++writeIndex_;
            }
        }
    }

    std::array<std::array<uint8_t, 3>, 256> dac{};
    // Retrace starts seen through 3DAh: one per completed wait for a retrace.
    int retraceStarts = 0;
    int readIndexWrites = 0, writeIndexWrites = 0;
    std::function<void()> onRetraceStart;

private:
    pc::Machine& machine_;
    uint8_t readIndex_ = 0, writeIndex_ = 0;
    int readComponent_ = 0, writeComponent_ = 0;
    bool lastStatusInRetrace_ = true;  // a wait begun inside a retrace counts only the next
};

// Port 60h. `script(sample, now)` gives the code latched when the program reads
// the port for the sample-th time (counting from 0). `onSample` runs before the
// code is returned, for looking at the screen as the program samples.
class FakeKeyboard : public pc::PortDevice {
public:
    using Script = std::function<uint8_t(int sample, uint64_t now)>;

    FakeKeyboard(pc::Machine& machine, Script script) : machine_(machine), script_(std::move(script)) {
        machine.MapPorts(0x60, 0x60, this);
    }
    // A script that returns `codes` in turn and keeps the last one latched.
    static Script Sequence(std::vector<uint8_t> codes) {
        return [codes](int sample, uint64_t) {
            return codes[std::min<size_t>(size_t(sample), codes.size() - 1)];
        };
    }

    uint8_t In(uint16_t) override {
        const int sample = samples++;
        sampleTimes.push_back(machine_.Now());
        if (typeIntoBiosBuffer) TypeKey();
        if (onSample) onSample(sample);
        return script_(sample, machine_.Now());
    }
    void Out(uint16_t, uint8_t) override {}

    int samples = 0;
    std::vector<uint64_t> sampleTimes;
    // Puts a typed key into the BIOS buffer at each sample, as the BIOS handler
    // would for keys arriving while the program runs.
    bool typeIntoBiosBuffer = false;
    std::function<void(int sample)> onSample;

private:
    void TypeKey() {
        using platform::BiosDataSegment;
        const uint8_t tail = platform::PeekByte(BiosDataSegment, platform::BiosKeyboardTail);
        uint8_t next = uint8_t(tail + 2);
        if (next >= 0x3E) next = 0x1E;
        if (next == platform::PeekByte(BiosDataSegment, platform::BiosKeyboardHead)) return;  // full
        platform::PokeWord(BiosDataSegment, tail, 0x1E61);  // 'a'
        platform::PokeByte(BiosDataSegment, platform::BiosKeyboardTail, next);
    }

    pc::Machine& machine_;
    Script script_;
};

}  // namespace test_support
