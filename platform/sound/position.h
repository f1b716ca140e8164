// The music's position as the host sees it, for snapshots, key scripts and the
// trace: read without charging the virtual clock.
#pragma once

#include <cstdint>

namespace pc {
class Machine;
}

namespace sound {

struct MusicPosition {
    uint8_t order = 0;
    uint8_t row = 0;
    friend bool operator==(const MusicPosition&, const MusicPosition&) = default;
};

// What PlayingOrder and PlayingRow would report now (0, 0 before the song starts).
MusicPosition PositionNow(pc::Machine& machine);

}  // namespace sound
