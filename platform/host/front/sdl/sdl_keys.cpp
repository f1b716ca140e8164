/*
 * Translates a key in two ways: letters, digits and F1 to F10 are contiguous in SDL's numbering
 * and are computed or indexed by their offset, while the other keys are looked up in a table. SDL
 * scancodes name positions on the keyboard, not characters, so the host's layout does not alter
 * the result.
 */
#include "platform/host/front/sdl/sdl_keys.h"

#include <SDL.h>

namespace host {

std::optional<pc::ScanKey> PcKeyForScancode(int scancode) {
    struct Entry {
        SDL_Scancode sdl;
        pc::ScanKey key;
    };
    // The entries with true share their code with another key, and only that flag tells them
    // apart: Return and keypad Enter are both 0x1C, keypad 7 and Home both 0x47.
    static constexpr Entry table[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}},     {SDL_SCANCODE_MINUS, {0x0C}},      {SDL_SCANCODE_EQUALS, {0x0D}},
        {SDL_SCANCODE_BACKSPACE, {0x0E}},  {SDL_SCANCODE_TAB, {0x0F}},        {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
        {SDL_SCANCODE_RIGHTBRACKET, {0x1B}}, {SDL_SCANCODE_RETURN, {0x1C}},   {SDL_SCANCODE_LCTRL, {0x1D}},
        {SDL_SCANCODE_SEMICOLON, {0x27}},  {SDL_SCANCODE_APOSTROPHE, {0x28}}, {SDL_SCANCODE_GRAVE, {0x29}},
        {SDL_SCANCODE_LSHIFT, {0x2A}},     {SDL_SCANCODE_BACKSLASH, {0x2B}},  {SDL_SCANCODE_COMMA, {0x33}},
        {SDL_SCANCODE_PERIOD, {0x34}},     {SDL_SCANCODE_SLASH, {0x35}},      {SDL_SCANCODE_RSHIFT, {0x36}},
        {SDL_SCANCODE_KP_MULTIPLY, {0x37}}, {SDL_SCANCODE_LALT, {0x38}},      {SDL_SCANCODE_SPACE, {0x39}},
        {SDL_SCANCODE_CAPSLOCK, {0x3A}},   {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}}, {SDL_SCANCODE_SCROLLLOCK, {0x46}},
        {SDL_SCANCODE_KP_7, {0x47}},       {SDL_SCANCODE_KP_8, {0x48}},       {SDL_SCANCODE_KP_9, {0x49}},
        {SDL_SCANCODE_KP_MINUS, {0x4A}},   {SDL_SCANCODE_KP_4, {0x4B}},       {SDL_SCANCODE_KP_5, {0x4C}},
        {SDL_SCANCODE_KP_6, {0x4D}},       {SDL_SCANCODE_KP_PLUS, {0x4E}},    {SDL_SCANCODE_KP_1, {0x4F}},
        {SDL_SCANCODE_KP_2, {0x50}},       {SDL_SCANCODE_KP_3, {0x51}},       {SDL_SCANCODE_KP_0, {0x52}},
        {SDL_SCANCODE_KP_PERIOD, {0x53}},  {SDL_SCANCODE_NONUSBACKSLASH, {0x56}}, {SDL_SCANCODE_F11, {0x57}},
        {SDL_SCANCODE_F12, {0x58}},        {SDL_SCANCODE_KP_ENTER, {0x1C, true}}, {SDL_SCANCODE_RCTRL, {0x1D, true}},
        {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_RALT, {0x38, true}}, {SDL_SCANCODE_HOME, {0x47, true}},
        {SDL_SCANCODE_UP, {0x48, true}},   {SDL_SCANCODE_PAGEUP, {0x49, true}}, {SDL_SCANCODE_LEFT, {0x4B, true}},
        {SDL_SCANCODE_RIGHT, {0x4D, true}}, {SDL_SCANCODE_END, {0x4F, true}}, {SDL_SCANCODE_DOWN, {0x50, true}},
        {SDL_SCANCODE_PAGEDOWN, {0x51, true}}, {SDL_SCANCODE_INSERT, {0x52, true}}, {SDL_SCANCODE_DELETE, {0x53, true}},
    };
    // Indexed from A to Z, but the codes run along the keyboard's rows: Q, W, E are 0x10, 0x11,
    // 0x12.
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return pc::ScanKey{letters[scancode - SDL_SCANCODE_A]};
    // SDL orders the digits 1 to 9, then 0, as the PC does.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        // 1 gives 0x02 and 0, the tenth, 0x0B.
        return pc::ScanKey{uint8_t(0x02 + (scancode - SDL_SCANCODE_1))};
    }
    // F1 gives 0x3B and F10 0x44. F11 and F12 do not continue that run (0x57, 0x58), so they stand
    // in the table.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return pc::ScanKey{uint8_t(0x3B + (scancode - SDL_SCANCODE_F1))};
    }
    // Each scancode stands in the table once, so the order of entries does not matter.
    for (const Entry& e : table) {
        if (e.sdl == scancode) return e.key;
    }
    // Callers must test for this before using the key.
    return std::nullopt;
}

}  // namespace host
