// Screen buffers: a 64 KB DOS memory block named by its segment, or the mode 13h
// frame buffer itself.
#pragma once

#include <cstdint>

using ScreenBuffer = uint16_t;

// The mode 13h frame buffer at segment A000h, accepted wherever a buffer is.
constexpr ScreenBuffer VisibleScreen = 0xA000;

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr uint32_t FrameBytes = 64000;
constexpr uint32_t BufferBytes = 65536;
