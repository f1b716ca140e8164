/*
 * Reads and writes the VGA colour registers through ports and builds palette loads, fades and a
 * rotation on single-entry access. A fade pass waits for a retrace, then reads each entry, moves
 * its components by at most one and writes it back. The palette load waits for one retrace too,
 * while the fills, the single darkening step and the rotation start at once and leave timing to
 * the caller.
 */
#include "screen/palette.h"

#include "platform/ports.h"
#include "platform/timer.h"

namespace {

constexpr uint16_t DacReadIndexPort = 0x3C7;
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;

// Rewrites every entry with `change` applied to its (r, g, b), in ascending order.
template <typename Change>
void ChangeEveryEntry(Change change) {
    for (int i = 0; i < PaletteEntries; ++i) {
        const uint8_t index = uint8_t(i);
        uint8_t r, g, b;
        GetColor(index, r, g, b);
        change(index, r, g, b);
        SetColor(index, r, g, b);
    }
}

// The tests keep the unsigned components from wrapping from 0 to 255: (2, 1, 0) becomes (1, 0, 0).
void Darken(uint8_t, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (r > 0) --r;
    if (g > 0) --g;
    if (b > 0) --b;
}

void SetEveryEntry(uint8_t intensity) {
    for (int i = 0; i < PaletteEntries; ++i) SetColor(uint8_t(i), intensity, intensity, intensity);
}

}  // namespace

void GetColor(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) {
    platform::OutByte(DacReadIndexPort, index);
    r = platform::InByte(DacDataPort);
    g = platform::InByte(DacDataPort);
    b = platform::InByte(DacDataPort);
}

void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    platform::OutByte(DacWriteIndexPort, index);
    platform::OutByte(DacDataPort, r);
    platform::OutByte(DacDataPort, g);
    platform::OutByte(DacDataPort, b);
}

void WaitRetrace() {
    // While bit 3 is 1, read again; then while it is 0, read again.
    platform::InByteWhile(InputStatusPort, VerticalRetraceBit, VerticalRetraceBit);
    // Without the wait before it, a call made during a retrace would return at once, and two fade
    // passes could fall in the same one.
    platform::InByteWhile(InputStatusPort, VerticalRetraceBit, 0);
}

void SetPalette(const Palette& palette) {
    WaitRetrace();
    for (int i = 0; i < PaletteEntries; ++i) {
        SetColor(uint8_t(i), palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    }
}

void BlackPalette() { SetEveryEntry(0); }

void WhitePalette() { SetEveryEntry(MaxIntensity); }

void FadeOut(int16_t delay) {
    for (int pass = 0; pass < FadeSteps; ++pass) {
        platform::Delay(delay);
        WaitRetrace();
        ChangeEveryEntry(Darken);
    }
}

void FadeIn(const Palette& target, int16_t delay) {
    for (int pass = 0; pass < FadeSteps; ++pass) {
        if (delay > 0) platform::Delay(delay);
        WaitRetrace();
        ChangeEveryEntry([&](uint8_t i, uint8_t& r, uint8_t& g, uint8_t& b) {
            // Components only rise, so one that starts above its target stays there. From 0, a
            // target of 63 is met on pass 63 and the last pass changes nothing.
            if (r < target[3 * i]) ++r;
            if (g < target[3 * i + 1]) ++g;
            if (b < target[3 * i + 2]) ++b;
        });
    }
}

void FadeToWhite(int16_t delay) {
    for (int pass = 0; pass < FadeSteps; ++pass) {
        platform::Delay(delay);
        WaitRetrace();
        ChangeEveryEntry([](uint8_t, uint8_t& r, uint8_t& g, uint8_t& b) {
            if (r < MaxIntensity) ++r;
            if (g < MaxIntensity) ++g;
            if (b < MaxIntensity) ++b;
        });
    }
}

void DarkenStep() { ChangeEveryEntry(Darken); }

void RotatePalette() {
    uint8_t savedR, savedG, savedB;
    GetColor(255, savedR, savedG, savedB);
    // Going down, each entry is read before its lower neighbour overwrites it; going up would
    // spread entry 0 over the whole table.
    for (int i = 254; i >= 0; --i) {
        uint8_t r, g, b;
        GetColor(uint8_t(i), r, g, b);
        SetColor(uint8_t(i + 1), r, g, b);
    }
    SetColor(0, savedR, savedG, savedB);
}
