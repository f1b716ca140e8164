// The soundtrack as a listener gets it: the module rendered through
// libopenmpt, with the moment every row begins, and level measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace music {

struct ModuleLayout {
    int channels = 0;
    std::string effectLetters;  // every effect command used, as the module's format writes it
    std::vector<int> orderPatterns;  // pattern number of each order
    std::vector<int> orderRows;      // rows of each order's pattern
    double durationSeconds = 0;
};

struct Rendering {
    int rate = 0;
    std::vector<float> frames;  // interleaved stereo
    // The first frame of each (order, row) in the order they were reached.
    std::vector<std::pair<std::pair<int, int>, size_t>> rowStarts;
    size_t FrameCount() const { return frames.size() / 2; }
    // First frame of a position, or SIZE_MAX when it was never reached.
    size_t StartOf(int order, int row) const;
};

// Throws std::runtime_error when libopenmpt cannot load the module.
ModuleLayout InspectModule(const std::vector<uint8_t>& module);
Rendering RenderModule(const std::vector<uint8_t>& module, int rate);
// Orders [fromOrder, toOrder) with only the channels in `solo` sounding (all when empty).
Rendering RenderOrders(const std::vector<uint8_t>& module, int rate, int fromOrder, int toOrder,
                       const std::vector<int>& solo);

double ToDb(double amplitude);
double PeakDbfs(const Rendering& r);
// Root-mean-square level of both channels over [from, to), in dBFS.
double RmsDb(const Rendering& r, size_t from, size_t to);
// How much louder the `after` seconds from a frame are than the `before` seconds up to it.
double AccentDb(const Rendering& r, size_t frame, double before, double after);
// The longest stretch, in seconds, whose 50 ms windows all stay below `floorDb`.
double LongestQuietSeconds(const Rendering& r, size_t from, size_t to, double floorDb);

// 16-bit stereo WAV of the rendering.
void WriteWav(const Rendering& r, const std::string& path);

}  // namespace music
