// A tunnel of 25 nested yellow triangles that turns and pulses in depth, on
// trig tables of 32 angles; it ends with a white flash and a random dissolve.
#pragma once

#include <cstdint>

#include "engine/transform.h"

void TriangleTunnel();

// Clears the lit pixels of VisibleScreen at random places, darkening the whole
// DAC one step every 3500 draws, until every lit pixel is cleared or 63 steps
// have been made.
void RandomDissolve();

constexpr int TunnelLayers = 25;

// The tunnel's rotation phase r and depth phase p, both masked into
// 0..AngleMask (31 while the tunnel runs) after every frame.
struct TunnelPhase {
    uint16_t r = 0, p = 0;

    // Layer 1 is the nearest: each farther layer turns one step more.
    uint16_t TurnOf(int layer) const { return uint16_t((r + layer) & AngleMask); }
    int32_t DistanceOf(int layer) const { return layer * 50 - p; }
    void Advance() {
        p = uint16_t((p + 5) & AngleMask);
        r = uint16_t((r + 1) & AngleMask);
    }
};
