// The keyboard and its controller: host keys become set-1 scan codes (make
// and break, E0h before the extended keys), sent one byte at a time into the
// controller's latch at port 60h, each raising IRQ 1. A held key repeats.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/machine.h"

namespace pc {

// One key of the PC keyboard: its set-1 make code, and whether the code
// follows an E0h prefix (the cursor block, the right Ctrl and Alt, ...).
struct ScanKey {
    uint8_t code = 0;
    bool extended = false;
    friend bool operator==(const ScanKey&, const ScanKey&) = default;
};

namespace Keys {
constexpr ScanKey Escape{0x01}, Enter{0x1C}, Space{0x39}, LeftShift{0x2A}, LeftCtrl{0x1D},
    LeftAlt{0x38}, Up{0x48, true}, Down{0x50, true}, Left{0x4B, true}, Right{0x4D, true};
}

// The key a script names: Esc, Enter, Space, Up, Down, Left, Right, a letter,
// a digit, or a raw make code 0xNN (below 80h).
std::optional<ScanKey> KeyByName(std::string_view name);

class KeyboardController final : public PortDevice, public TimedDevice {
public:
    static constexpr uint16_t DataPort = 0x60;
    static constexpr uint16_t StatusPort = 0x64;
    static constexpr uint8_t Irq = 1;
    // A byte takes about a millisecond on the keyboard's serial line.
    static constexpr uint64_t ByteInterval = NanosecondsPerMillisecond;
    // The AT keyboard's default typematic: 500 ms, then 10.9 repeats a second.
    static constexpr uint64_t TypematicDelay = 500 * NanosecondsPerMillisecond;
    static constexpr uint64_t TypematicPeriod = 91'743'119;
    // The keyboard's own buffer: repeats are dropped while it holds this many bytes.
    static constexpr size_t KeyboardBufferBytes = 16;

    explicit KeyboardController(Machine& machine);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    uint64_t NextEventTime() const override;
    void OnEvent(uint64_t now) override;

    // The host's keys. A press starts the typematic repeat; a tap is a press
    // whose release follows once the program has read port 60h after the make
    // code, and every later key waits for that release.
    void Press(ScanKey key);
    void Release(ScanKey key);
    void Tap(ScanKey key);
    void ReleaseAll();
    // A real key's press: like Press, but the codes after it (its release, the
    // next keys) wait until the program has read its make code at port 60h, so
    // that a program polling the port sees every press however short. A
    // program that never reads the port gets them after RealKeyReadWait.
    void PressReal(ScanKey key);
    static constexpr uint64_t RealKeyReadWait = 1000 * NanosecondsPerMillisecond;

    // The BIOS keyboard handler's read of port 60h: it costs a port access but
    // does not count as the program's own read.
    uint8_t ReadForBios();

    // Sees every byte the program's own code reads from port 60h (not the
    // BIOS handler's reads), e.g. for the host to replay the keys a program
    // acted on. Null: none.
    void SetProgramReadObserver(std::function<void(uint8_t)> observer) { readObserver_ = std::move(observer); }

    // For tests: the byte port 60h reads now.
    uint8_t Latch() const { return latch_; }
    // Nothing waits to be sent.
    bool Idle() const { return steps_.empty() && sending_.empty(); }

private:
    struct Step {
        std::vector<uint8_t> bytes;
        bool waitForProgramRead = false;  // a barrier after a tap's make code
        uint64_t readWait = Never;        // how long the barrier holds at most
    };

    static std::vector<uint8_t> MakeBytes(ScanKey key);
    static std::vector<uint8_t> BreakBytes(ScanKey key);
    void Queue(Step step);
    void Advance();
    void ClearOutput();

    Machine& machine_;
    uint8_t latch_ = 0;
    bool outputFull_ = false;
    bool programRead_ = true;  // the program has read the latch since it last changed
    uint64_t latchedAt_ = 0;
    uint64_t barrierEnd_ = Never;  // when the barrier at the front gives way unread
    uint64_t nextSend_ = 0;
    std::deque<uint8_t> sending_;
    std::deque<Step> steps_;
    std::vector<ScanKey> held_;
    std::optional<ScanKey> repeating_;
    uint64_t nextRepeat_ = Never;
    std::function<void(uint8_t)> readObserver_;
};

// The BIOS's int 9 handler and its data in the BIOS data area: the typed-key
// buffer (head 0040:001A, tail 0040:001C, words from 001E to 003D) and the
// shift states at 0040:0017.
void InstallBiosKeyboard(Machine& machine);

}  // namespace pc
