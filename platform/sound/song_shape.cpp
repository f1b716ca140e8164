/*
 * Reads the row count at each order of a module through libopenmpt and hands it to a callback kept
 * per machine. WatchSongLoads stores the callback in the machine's attachment, and SongLoaded
 * looks it up there and calls it with the result of SongShapeOf. A module that cannot be read
 * leads to no call.
 */
#include "platform/sound/song_shape.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "platform/pc/machine.h"

namespace sound {

namespace {

// The machine's watcher of module loads.
struct SongLoadWatch {
    explicit SongLoadWatch(pc::Machine&) {}
    std::function<void(const SongShape&)> onLoad;
};

}  // namespace

std::optional<SongShape> SongShapeOf(std::span<const uint8_t> module) {
    std::ostringstream log;  // libopenmpt's messages are not shown
    try {
        const openmpt::module song(module.data(), module.size(), log);
        SongShape shape;
        const int32_t patterns = song.get_num_patterns();
        for (int32_t order = 0; order < song.get_num_orders(); ++order) {
            const int32_t pattern = song.get_order_pattern(order);
            // Skip and end markers give no valid pattern index, so they count as 0 rows and keep
            // their place in the list.
            const int32_t rows = pattern >= 0 && pattern < patterns ? song.get_pattern_num_rows(pattern) : 0;
            shape.rowsPerOrder.push_back(uint16_t(std::clamp(rows, 0, 0xFFFF)));
        }
        return shape;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void WatchSongLoads(pc::Machine& machine, std::function<void(const SongShape&)> onLoad) {
    machine.Attachment<SongLoadWatch>().onLoad = std::move(onLoad);
}

void SongLoaded(pc::Machine& machine, std::span<const uint8_t> module) {
    const SongLoadWatch& watch = machine.Attachment<SongLoadWatch>();
    // Without a watcher the module is not parsed at all.
    if (!watch.onLoad) return;
    if (const std::optional<SongShape> shape = SongShapeOf(module)) watch.onLoad(*shape);
}

}  // namespace sound
