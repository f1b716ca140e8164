// The song's shape, for the host's checks of the moments it is given: the
// orders the module plays and the rows of the pattern at each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace pc {
class Machine;
}

namespace sound {

struct SongShape {
    // The rows of the pattern at each order, from order 0; 0 where an order
    // holds no pattern (a skip or end marker).
    std::vector<uint16_t> rowsPerOrder;
};

// Nothing when libopenmpt cannot read the module.
std::optional<SongShape> SongShapeOf(std::span<const uint8_t> module);

// From now on `onLoad` is called, on the machine's thread, each time the
// program has loaded a module; an empty function stops it.
void WatchSongLoads(pc::Machine& machine, std::function<void(const SongShape&)> onLoad);

// The engine's side: a module has been loaded.
void SongLoaded(pc::Machine& machine, std::span<const uint8_t> module);

}  // namespace sound
