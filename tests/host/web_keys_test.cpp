// The page's key codes as PC keys: the same set-1 codes the window gives.
#include <gtest/gtest.h>

#include "platform/host/front/web/web_keys.h"

namespace {

// Looks up each browser key code through PcKeyForDomCode and compares the whole ScanKey, so a
// right make code with a wrong second value still fails.
TEST(WebKeys, NamedKeysGiveTheirMakeCodes) {
    struct Case {
        const char* code;
        pc::ScanKey key;
    };
    // The rows cover the places where set 1 breaks its sequence: Digit1 to Digit9 run from 0x02 to
    // 0x0A but Digit0 follows at 0x0B, and F10 is 0x44 while F11 jumps to 0x57. The true in
    // NumpadEnter and ControlRight tells them from the main Enter and left Ctrl, which have the
    // same make codes.
    const Case cases[] = {
        {"KeyA", {0x1E}},        {"KeyZ", {0x2C}},         {"KeyM", {0x32}},          {"Digit1", {0x02}},
        {"Digit9", {0x0A}},      {"Digit0", {0x0B}},       {"F1", {0x3B}},            {"F10", {0x44}},
        {"F11", {0x57}},         {"F12", {0x58}},          {"Escape", pc::Keys::Escape}, {"Enter", pc::Keys::Enter},
        {"Space", pc::Keys::Space}, {"ArrowUp", pc::Keys::Up}, {"ArrowDown", pc::Keys::Down},
        {"ArrowLeft", pc::Keys::Left}, {"ArrowRight", pc::Keys::Right}, {"NumpadEnter", {0x1C, true}},
        {"ControlRight", {0x1D, true}}, {"Numpad8", {0x48}}, {"ShiftLeft", pc::Keys::LeftShift},
    };
    for (const Case& c : cases) {
        const auto key = host::PcKeyForDomCode(c.code);
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(key.has_value()) << c.code;
        EXPECT_EQ(*key, c.key) << c.code;
    }
}

TEST(WebKeys, KeysThePcDoesNotHaveGiveNothing) {
    // Near misses of valid names: a bare prefix, wrong case, one character too many, and F0 and
    // F13 on either side of F1 to F12.
    for (const char* code : {"", "Key", "Keya", "KeyAA", "Digit", "Digit10", "F0", "F13", "F1x", "MetaLeft",
                             "ContextMenu", "AudioVolumeUp", "escape"}) {
        EXPECT_FALSE(host::PcKeyForDomCode(code).has_value()) << code;
    }
}

}  // namespace
