/*
 * Joins the file in memory; the module lands at ModuleOffset because DriverImages throws unless
 * its result has that length.
 */
#include "tools/music/music_dat.h"

#include "tools/music/driver_images.h"
#include "tools/music/song.h"

namespace music {

std::vector<uint8_t> BuildMusicDat() {
    std::vector<uint8_t> file = DriverImages();
    const std::vector<uint8_t> module = SerialiseXm(ComposeSong());
    file.insert(file.end(), module.begin(), module.end());
    return file;
}

}  // namespace music
