// A spiky cube whose edges leave blurred trails in a smoke buffer; the frame
// shows the smoke inside the cube's triangles, in a cyan ramp.
#pragma once

#include "screen/screen_buffer.h"

void Smoke();

// One in-place pass over offsets 320..63999 in ascending order: each byte
// becomes the 8-bit sum of its four neighbours, divided by 4. The left and upper
// neighbours are already blurred, so the smoke drifts up and to the left.
void SmokeBlur(ScreenBuffer buffer);

// Frames of the fade-out at the end: one darkening step each.
constexpr int SmokeFadeFrames = 63;
