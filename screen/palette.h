// The VGA DAC: colour access, the vertical-retrace wait, palette loads, fades
// and the rotation of all 256 entries. The DAC is the only live palette; every
// fade reads it back and changes it in place.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of red, green, blue, each 0..63.
constexpr int PaletteEntries = 256;
using Palette = std::array<uint8_t, PaletteEntries * 3>;

// Passes of a whole fade: enough to take any 6-bit component all the way.
constexpr int FadeSteps = 64;
constexpr uint8_t MaxIntensity = 63;

void GetColor(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b);
void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
// Returns at the start of the next vertical retrace; a retrace already in
// progress is let finish first.
void WaitRetrace();

void SetPalette(const Palette& palette);
void BlackPalette();
void WhitePalette();

// 64 passes, each after `delay` ms and a retrace, one step per component.
void FadeOut(int16_t delay);
void FadeIn(const Palette& target, int16_t delay);
void FadeToWhite(int16_t delay);
// One pass of FadeOut with neither delay nor retrace wait.
void DarkenStep();
// Entry k takes entry k - 1's colour, entry 0 takes entry 255's.
void RotatePalette();
