// Three square fans stacked in depth, added into a frame that is never
// cleared, under green ramps that turn three places every frame.
#pragma once

#include <cstdint>

void AdditiveFans();

// What one covering face adds to a pixel, modulo 256.
constexpr uint16_t FanValue = 5;
