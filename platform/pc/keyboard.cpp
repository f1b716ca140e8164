/*
 * Turns key presses into timed scan-code bytes, and those bytes into BIOS keystrokes. Press,
 * Release and Tap queue steps; Advance moves their bytes to sending_, and OnEvent puts one at a
 * time into latch_ and raises the IRQ. The BIOS handler takes the byte through ReadForBios,
 * updates the shift states and stores typed keys in the BIOS data area. A program reading the data
 * port itself goes through In, which also sets programRead_ and so lets a waiting barrier in
 * steps_ fall.
 */
#include "platform/pc/keyboard.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/bios.h"
#include "platform/pc/interrupt_controller.h"
#include "platform/pc/power_on.h"

namespace pc {

namespace {

constexpr uint8_t Prefix = 0xE0;
constexpr uint8_t BreakBit = 0x80;

// Set-1 make codes of the letters a to z.
constexpr uint8_t LetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed since tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<ScanKey> KeyByName(std::string_view name) {
    struct Named {
        std::string_view name;
        ScanKey key;
    };
    static constexpr Named named[] = {{"Esc", Keys::Escape}, {"Enter", Keys::Enter},
                                      {"Space", Keys::Space}, {"Up", Keys::Up},
                                      {"Down", Keys::Down},   {"Left", Keys::Left},
                                      {"Right", Keys::Right}};
    for (const Named& n : named) {
        if (EqualsIgnoringCase(name, n.name)) return n.key;
    }
    if (name.size() == 1) {
        const char c = char(std::tolower(static_cast<unsigned char>(name[0])));
        if (c >= 'a' && c <= 'z') return ScanKey{LetterCodes[c - 'a']};
        // The digit row runs 1 to 9, then 0, from code 02h: '5' gives 02h + 4 = 06h, and 0 follows
        // 9 at 0Bh.
        if (c >= '1' && c <= '9') return ScanKey{uint8_t(0x02 + (c - '1'))};
        if (c == '0') return ScanKey{0x0B};
    }
    if (name.size() == 4 && (name.substr(0, 2) == "0x" || name.substr(0, 2) == "0X")) {
        unsigned code = 0;
        const auto [end, error] = std::from_chars(name.data() + 2, name.data() + 4, code, 16);
        // from_chars stops at the first character that is no hex digit, so the end is checked too:
        // "0x1g" parses as 1 but is refused. Codes from 80h up would collide with the break bit.
        if (error == std::errc() && end == name.data() + 4 && code > 0 && code < BreakBit) {
            return ScanKey{uint8_t(code)};
        }
    }
    return std::nullopt;
}

// --- The controller -----------------------------------------------------------

KeyboardController::KeyboardController(Machine& machine) : machine_(machine) {
    machine_.MapPorts(DataPort, DataPort, this);
    machine_.MapPorts(StatusPort, StatusPort, this);
    machine_.AddTimedDevice(this);
}

uint8_t KeyboardController::In(uint16_t port) {
    if (port == StatusPort) return uint8_t(0x14 | (outputFull_ ? 0x01 : 0x00));
    if (port != DataPort) return 0xFF;
    // The latch is freed and the read noted before Advance runs, so that a barrier at the front
    // falls at once and the release behind it can follow. Advance leaves latch_ alone, so the byte
    // returned is still the one read; reading an empty latch gives the last byte again.
    ClearOutput();
    programRead_ = true;
    Advance();
    if (readObserver_) readObserver_(latch_);
    return latch_;
}

void KeyboardController::Out(uint16_t, uint8_t) {
    // Commands to the keyboard or the controller (LEDs, rates) change nothing here.
}

uint8_t KeyboardController::ReadForBios() {
    // This read does not pass through Machine::In, which would charge the port access, so it is
    // charged here.
    machine_.Charge(machine_.costs().portAccess);
    ClearOutput();
    Advance();
    return latch_;
}

void KeyboardController::ClearOutput() {
    if (!outputFull_) return;
    outputFull_ = false;
    // With the latch free, NextEventTime may turn from Never to nextSend_, and the machine has to
    // ask again.
    machine_.Reschedule();
}

uint64_t KeyboardController::NextEventTime() const {
    // While the latch is full no send is due, so an unread byte is not overwritten, however long
    // it waits.
    const uint64_t send = (!outputFull_ && !sending_.empty()) ? nextSend_ : Never;
    return std::min({send, nextRepeat_, barrierEnd_});
}

void KeyboardController::OnEvent(uint64_t now) {
    // The barrier comes first and the send last, so that bytes set free or repeated here can still
    // go out in this call.
    if (now >= barrierEnd_) Advance();
    if (repeating_ && now >= nextRepeat_) {
        if (sending_.size() < KeyboardBufferBytes) {
            // Repeats go straight to sending_, past any barrier in steps_. The limit is tested
            // before the whole code is added, so an extended key's two bytes stay together: 15
            // waiting bytes can become 17.
            for (uint8_t byte : MakeBytes(*repeating_)) sending_.push_back(byte);
        }
        nextRepeat_ += TypematicPeriod;
        // After a late call the missed repeats are skipped instead of following in a burst.
        if (nextRepeat_ <= now) nextRepeat_ = now + TypematicPeriod;
    }
    if (!outputFull_ && !sending_.empty() && now >= nextSend_) {
        latch_ = sending_.front();
        sending_.pop_front();
        outputFull_ = true;
        programRead_ = false;
        latchedAt_ = now;
        nextSend_ = now + ByteInterval;
        // Raised last, because it reschedules the machine, which asks NextEventTime for a time
        // based on the fields set above.
        machine_.RaiseIrq(Irq);
    }
}

std::vector<uint8_t> KeyboardController::MakeBytes(ScanKey key) {
    if (key.extended) return {Prefix, key.code};
    return {key.code};
}

std::vector<uint8_t> KeyboardController::BreakBytes(ScanKey key) {
    // The up arrow, code 48h, is released as E0h C8h.
    const uint8_t code = uint8_t(key.code | BreakBit);
    if (key.extended) return {Prefix, code};
    return {code};
}

void KeyboardController::Queue(Step step) {
    steps_.push_back(std::move(step));
    Advance();
}

// Moves queued keys into the line to the latch, up to a tap whose make code
// the program has not read yet.
void KeyboardController::Advance() {
    barrierEnd_ = Never;
    while (!steps_.empty()) {
        Step& step = steps_.front();
        if (step.waitForProgramRead) {
            // While bytes are still waiting to be sent, programRead_ speaks of an earlier byte
            // than the make code, so the barrier cannot be judged yet.
            if (!sending_.empty()) break;
            if (!programRead_) {
                // A tap's barrier has no time limit: only a read by the program lifts it.
                if (step.readWait == Never) break;
                // The wait counts from when the byte reached the latch, not from the key press:
                // latched at 2000 ms with a wait of 1000 ms, the barrier falls at 3000 ms.
                const uint64_t end = latchedAt_ + step.readWait;
                if (machine_.Now() < end) {
                    barrierEnd_ = end;
                    break;
                }
            }
        } else {
            sending_.insert(sending_.end(), step.bytes.begin(), step.bytes.end());
        }
        steps_.pop_front();
    }
    machine_.Reschedule();
}

void KeyboardController::Press(ScanKey key) {
    if (std::find(held_.begin(), held_.end(), key) != held_.end()) return;
    held_.push_back(key);
    // The newest key takes over the repeat. Releasing it ends the repeat, and an older key still
    // held does not resume.
    repeating_ = key;
    nextRepeat_ = machine_.Now() + TypematicDelay;
    Queue({MakeBytes(key)});
}

void KeyboardController::PressReal(ScanKey key) {
    // Press makes this test too, but without it here a second call for a held key would queue a
    // barrier with no make code before it.
    if (std::find(held_.begin(), held_.end(), key) != held_.end()) return;
    Press(key);
    Queue({{}, true, RealKeyReadWait});
}

void KeyboardController::Release(ScanKey key) {
    const auto it = std::find(held_.begin(), held_.end(), key);
    if (it == held_.end()) return;
    held_.erase(it);
    if (repeating_ == key) {
        repeating_.reset();
        nextRepeat_ = Never;
    }
    Queue({BreakBytes(key)});
}

// A tap enters neither held_ nor repeating_, so it does not repeat and ReleaseAll does not release
// it a second time.
void KeyboardController::Tap(ScanKey key) {
    Queue({MakeBytes(key)});
    Queue({{}, true});
    Queue({BreakBytes(key)});
}

void KeyboardController::ReleaseAll() {
    while (!held_.empty()) Release(held_.back());
}

// --- The BIOS keyboard handler ------------------------------------------------

namespace {

namespace Bda {
constexpr uint16_t ShiftFlags = 0x17, HeldFlags = 0x18, BufferStart = 0x80, BufferEnd = 0x82,
                   KeyboardStatus = 0x96;
}
namespace Shift {
constexpr uint8_t Right = 0x01, Left = 0x02, Ctrl = 0x04, Alt = 0x08, ScrollLock = 0x10,
                  NumLock = 0x20, CapsLock = 0x40, Insert = 0x80;
}
namespace Status {
constexpr uint8_t AfterPrefix = 0x02, RightCtrl = 0x04, RightAlt = 0x08, Enhanced = 0x10;
}
namespace Held {
constexpr uint8_t LeftCtrl = 0x01, LeftAlt = 0x02;
}

struct KeyText {
    char normal;
    char shifted;
};
// The characters of make codes 00h to 39h on the US layout.
constexpr KeyText MainKeys[0x3A] = {
    {0, 0},     {27, 27},   {'1', '!'}, {'2', '@'},  {'3', '#'},  {'4', '$'}, {'5', '%'},
    {'6', '^'}, {'7', '&'}, {'8', '*'}, {'9', '('},  {'0', ')'},  {'-', '_'}, {'=', '+'},
    {8, 8},     {9, 0},     {'q', 'Q'}, {'w', 'W'},  {'e', 'E'},  {'r', 'R'}, {'t', 'T'},
    {'y', 'Y'}, {'u', 'U'}, {'i', 'I'}, {'o', 'O'},  {'p', 'P'},  {'[', '{'}, {']', '}'},
    {13, 13},   {0, 0},     {'a', 'A'}, {'s', 'S'},  {'d', 'D'},  {'f', 'F'}, {'g', 'G'},
    {'h', 'H'}, {'j', 'J'}, {'k', 'K'}, {'l', 'L'},  {';', ':'},  {'\'', '"'}, {'`', '~'},
    {0, 0},     {'\\', '|'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'},  {'v', 'V'}, {'b', 'B'},
    {'n', 'N'}, {'m', 'M'}, {',', '<'}, {'.', '>'},  {'/', '?'},  {0, 0},     {'*', '*'},
    {0, 0},     {' ', ' '}};
// The keypad, make codes 47h to 53h, with Num Lock on.
constexpr char KeypadKeys[] = "789-456+1230.";

void SetBit(uint8_t& flags, uint8_t bit, bool on) { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }

uint16_t BdaWord(const uint8_t* bda, uint16_t offset) { return uint16_t(bda[offset] | bda[offset + 1] << 8); }
void SetBdaWord(uint8_t* bda, uint16_t offset, uint16_t value) {
    bda[offset] = uint8_t(value);
    bda[offset + 1] = uint8_t(value >> 8);
}

// Appends a character and scan code to the typed-key buffer; a full buffer drops it.
void StoreKey(uint8_t* bda, uint8_t character, uint8_t scanCode) {
    const uint16_t tail = BdaWord(bda, platform::BiosKeyboardTail);
    uint16_t next = uint16_t(tail + 2);
    // In a buffer from 1Eh to 3Dh, a tail of 3Ch gives 3Eh, which wraps to 1Eh.
    if (next >= BdaWord(bda, Bda::BufferEnd)) next = BdaWord(bda, Bda::BufferStart);
    // Equal head and tail mean an empty buffer, so one slot stays free and 16 words hold 15 keys.
    // A tail of 100h or more is refused because the key is stored wherever it points.
    if (next == BdaWord(bda, platform::BiosKeyboardHead) || tail >= 0x100) return;
    bda[tail] = character;
    bda[tail + 1] = scanCode;
    SetBdaWord(bda, platform::BiosKeyboardTail, next);
}

// Shift, Ctrl, Alt and the lock keys; true when the code was one of them.
bool TrackShiftKeys(uint8_t* bda, uint8_t make, bool release, bool extended) {
    uint8_t& shift = bda[Bda::ShiftFlags];
    uint8_t& held = bda[Bda::HeldFlags];
    uint8_t& status = bda[Bda::KeyboardStatus];
    auto toggle = [&](uint8_t bit) {
        // The lock's state flips on the first make; the held bit stops repeats from flipping it.
        if (!release && !(held & bit)) shift ^= bit;
        SetBit(held, bit, !release);
    };
    switch (make) {
        case 0x2A:
        case 0x36:
            // E0h 2Ah and E0h 36h are the keyboard's own shift corrections.
            if (!extended) SetBit(shift, make == 0x2A ? Shift::Left : Shift::Right, !release);
            return true;
        case 0x1D:
            SetBit(extended ? status : held, extended ? Status::RightCtrl : Held::LeftCtrl, !release);
            // Left and right are kept apart and the common flag is rebuilt from both, so releasing
            // one Ctrl while the other is down leaves Ctrl on. Alt works the same way.
            SetBit(shift, Shift::Ctrl, (held & Held::LeftCtrl) || (status & Status::RightCtrl));
            return true;
        case 0x38:
            SetBit(extended ? status : held, extended ? Status::RightAlt : Held::LeftAlt, !release);
            SetBit(shift, Shift::Alt, (held & Held::LeftAlt) || (status & Status::RightAlt));
            return true;
        case 0x3A: toggle(Shift::CapsLock); return true;
        case 0x45: toggle(Shift::NumLock); return true;
        case 0x46: toggle(Shift::ScrollLock); return true;
        case 0x52: toggle(Shift::Insert); return false;  // Insert is also a key of its own
        default: return false;
    }
}

void StoreTypedKey(uint8_t* bda, uint8_t make, bool extended) {
    const uint8_t shift = bda[Bda::ShiftFlags];
    const bool shifted = shift & (Shift::Left | Shift::Right);
    const bool ctrl = shift & Shift::Ctrl, alt = shift & Shift::Alt;
    // Extended keys carry E0h in one of their two bytes: Enter and slash as the scan code, the
    // cursor block as the character. Shift, Ctrl and Alt make no difference to them.
    if (extended) {
        if (make == 0x1C) StoreKey(bda, 13, Prefix);  // keypad Enter
        if (make == 0x35) StoreKey(bda, '/', Prefix);  // keypad slash
        if (make >= 0x47 && make <= 0x53) StoreKey(bda, Prefix, make);  // the cursor block
        return;
    }
    if (make >= 0x3B && make <= 0x44) {  // F1 to F10
        // F1, make code 3Bh, is stored as 3Bh alone, 54h with Shift, 5Eh with Ctrl and 68h with
        // Alt; Alt wins over Ctrl, and Ctrl over Shift.
        StoreKey(bda, 0, uint8_t(make + (alt ? 0x2D : ctrl ? 0x23 : shifted ? 0x19 : 0)));
        return;
    }
    if (make == 0x57 || make == 0x58) {  // F11, F12
        StoreKey(bda, 0, uint8_t(make + 0x2E + (alt ? 6 : ctrl ? 4 : shifted ? 2 : 0)));
        return;
    }
    if (make >= 0x47 && make <= 0x53) {
        const char c = KeypadKeys[make - 0x47];
        // Shift reverses Num Lock, so digits come when exactly one of them is on. Code 48h then
        // stores '8', otherwise character 0; minus and plus are stored either way.
        const bool numbers = bool(shift & Shift::NumLock) != shifted;
        StoreKey(bda, (c == '-' || c == '+' || numbers) ? uint8_t(c) : 0, make);
        return;
    }
    // The range test must come first: make can reach 7Fh, but the table ends at 39h.
    if (make >= 0x3A || !MainKeys[make].normal) return;
    const KeyText text = MainKeys[make];
    const bool letter = text.normal >= 'a' && text.normal <= 'z';
    if (alt) {
        if (letter) StoreKey(bda, 0, make);
        // The row from '1' to '=' moves from 02h-0Dh to 78h-83h, with character 0.
        if (make >= 0x02 && make <= 0x0D) StoreKey(bda, 0, uint8_t(make + 0x76));
        return;
    }
    if (ctrl) {
        // Letters become control characters 1 to 26: Ctrl+C gives 'c' - 'a' + 1 = 3.
        if (letter) StoreKey(bda, uint8_t(text.normal - 'a' + 1), make);
        if (make == 0x1C) StoreKey(bda, 10, make);
        if (make == 0x0E) StoreKey(bda, 127, make);
        return;
    }
    if (make == 0x0F && shifted) {
        StoreKey(bda, 0, make);  // Shift+Tab
        return;
    }
    // Caps Lock affects letters only, and Shift cancels it: both together give a small letter.
    const bool upper = letter ? shifted != bool(shift & Shift::CapsLock) : shifted;
    StoreKey(bda, uint8_t(upper ? text.shifted : text.normal), make);
}

void HandleScanCode(uint8_t* bda, uint8_t code) {
    uint8_t& status = bda[Bda::KeyboardStatus];
    if (code == Prefix) {
        // The prefix arrives in an interrupt of its own, so it is remembered in the BIOS data area
        // for the next byte, which clears it.
        status |= Status::AfterPrefix;
        return;
    }
    const bool extended = status & Status::AfterPrefix;
    status &= uint8_t(~Status::AfterPrefix);
    const bool release = code & BreakBit;
    const uint8_t make = code & 0x7F;
    // Releases must reach TrackShiftKeys to clear the held states, but they store no key.
    if (TrackShiftKeys(bda, make, release, extended) || release) return;
    StoreTypedKey(bda, make, extended);
}

void BiosKeyboardInterrupt() {
    Machine& machine = Machine::Current();
    const uint8_t code = machine.keyboard().ReadForBios();
    HandleScanCode(machine.Ram() + platform::LinearAddress(platform::BiosDataSegment, 0), code);
    // Until this write the keyboard's line stays in service, and the controller would hold back
    // the next key and every lower-priority line.
    machine.Out(InterruptController::CommandPort, InterruptController::EndOfInterrupt);
}

}  // namespace

void InstallBiosKeyboard(Machine& machine) {
    RegisterHandler(BiosKeyboardEntry, BiosKeyboardInterrupt);
    // Vector 9 is the controller's base vector 8 plus the keyboard's IRQ 1.
    WriteVector(machine, 9, BiosKeyboardEntry);
    uint8_t* bda = machine.Ram() + platform::LinearAddress(platform::BiosDataSegment, 0);
    bda[Bda::KeyboardStatus] = Status::Enhanced;
}

}  // namespace pc
