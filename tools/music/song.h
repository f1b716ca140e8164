// The soundtrack: a module of 64 orders composed for the show's timeline.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/music/xm_module.h"

namespace music {

constexpr int SongOrders = 64;
constexpr int SongSpeed = 6;   // ticks per row
constexpr int SongBpm = 160;   // one row a sixteenth note at 160 beats a minute (but
                               // for the opening's ritardando into (1, 52))

// The music positions the show waits for; each gets an accent on its row.
struct SyncPosition {
    int order;
    int row;
};
const std::vector<SyncPosition>& SyncPositions();

XmModule ComposeSong();

}  // namespace music
