/*
 * Turns the browser's name for a physical key into a PC scan key. Letters, digits and F1 to F9 are
 * worked out from the character that ends the name, F10 has its own test, and the remaining names
 * are searched for in a constant table. Matching is exact and case-sensitive, and no state is kept
 * between calls.
 */
#include "platform/host/front/web/web_keys.h"

#include <array>

namespace host {

namespace {

struct Entry {
    std::string_view code;
    pc::ScanKey key;
};

// A second value of true tells apart two keys with the same code: Enter and NumpadEnter are both
// 0x1C, Numpad8 and ArrowUp both 0x48.
constexpr Entry Table[] = {
    {"Escape", {0x01}},        {"Minus", {0x0C}},          {"Equal", {0x0D}},         {"Backspace", {0x0E}},
    {"Tab", {0x0F}},           {"BracketLeft", {0x1A}},    {"BracketRight", {0x1B}},  {"Enter", {0x1C}},
    {"ControlLeft", {0x1D}},   {"Semicolon", {0x27}},      {"Quote", {0x28}},         {"Backquote", {0x29}},
    {"ShiftLeft", {0x2A}},     {"Backslash", {0x2B}},      {"Comma", {0x33}},         {"Period", {0x34}},
    {"Slash", {0x35}},         {"ShiftRight", {0x36}},     {"NumpadMultiply", {0x37}}, {"AltLeft", {0x38}},
    {"Space", {0x39}},         {"CapsLock", {0x3A}},       {"NumLock", {0x45}},       {"ScrollLock", {0x46}},
    {"Numpad7", {0x47}},       {"Numpad8", {0x48}},        {"Numpad9", {0x49}},       {"NumpadSubtract", {0x4A}},
    {"Numpad4", {0x4B}},       {"Numpad5", {0x4C}},        {"Numpad6", {0x4D}},       {"NumpadAdd", {0x4E}},
    {"Numpad1", {0x4F}},       {"Numpad2", {0x50}},        {"Numpad3", {0x51}},       {"Numpad0", {0x52}},
    {"NumpadDecimal", {0x53}}, {"IntlBackslash", {0x56}},  {"F11", {0x57}},           {"F12", {0x58}},
    {"NumpadEnter", {0x1C, true}}, {"ControlRight", {0x1D, true}}, {"NumpadDivide", {0x35, true}},
    {"AltRight", {0x38, true}},    {"Home", {0x47, true}},         {"ArrowUp", {0x48, true}},
    {"PageUp", {0x49, true}},      {"ArrowLeft", {0x4B, true}},    {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}},         {"ArrowDown", {0x50, true}},    {"PageDown", {0x51, true}},
    {"Insert", {0x52, true}},      {"Delete", {0x53, true}},
};

// The letter keys A to Z, in the order of the alphabet.
constexpr std::array<uint8_t, 26> Letters = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

std::optional<pc::ScanKey> PcKeyForDomCode(std::string_view code) {
    // The length is tested first, so code[3] is within the name. "KeyQ" gives index 16, which is
    // 0x10.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return pc::ScanKey{Letters[size_t(code[3] - 'A')]};
    }
    // "Digit7" gives 0x02 + 6 = 0x08.
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
        // The PC orders the digits 1 to 9, then 0.
        return pc::ScanKey{uint8_t(code[5] == '0' ? 0x0B : 0x02 + (code[5] - '1'))};
    }
    // "F5" gives 0x3B + 4 = 0x3F. Two characters exactly, so "F10" to "F12" pass on to the tests
    // below.
    if (code.size() == 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
        return pc::ScanKey{uint8_t(0x3B + (code[1] - '1'))};
    }
    // F10 carries on from F9's 0x43; F11 and F12 do not follow it, so they stand in the table.
    if (code == "F10") return pc::ScanKey{0x44};
    for (const Entry& e : Table) {
        if (e.code == code) return e.key;
    }
    // Unlisted names such as "MetaLeft" end here, as does an empty one.
    return std::nullopt;
}

}  // namespace host
