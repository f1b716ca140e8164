/*
 * Renders tracker modules held in memory to float stereo and measures how loud the result is. Both
 * render entry points share one loop, which collects audio in small chunks and notes the frame at
 * which each row is first seen. StartOf turns an order and row into such a frame, and the level
 * functions take frame ranges, with -200 dB standing for silence or an empty range.
 */
#include "tools/music/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace music {

namespace {

openmpt::module Load(const std::vector<uint8_t>& module) {
    std::ostringstream log;  // libopenmpt's warnings are not ours to print
    try {
        return openmpt::module(module, log);
    } catch (const openmpt::exception& e) {
        throw std::runtime_error(std::string("libopenmpt cannot load the module: ") + e.what());
    }
}

}  // namespace

// Positions keep the module's order numbers, but frames count from the start of this rendering, so
// a rendering begun at order 4 has that order at frame 0.
size_t Rendering::StartOf(int order, int row) const {
    for (const auto& [position, frame] : rowStarts)
        if (position == std::make_pair(order, row)) return frame;
    return std::numeric_limits<size_t>::max();
}

ModuleLayout InspectModule(const std::vector<uint8_t>& module) {
    openmpt::module m = Load(module);
    ModuleLayout layout;
    layout.channels = m.get_num_channels();
    for (int order = 0; order < m.get_num_orders(); ++order) {
        const int pattern = m.get_order_pattern(order);
        layout.orderPatterns.push_back(pattern);
        layout.orderRows.push_back(m.get_pattern_num_rows(pattern));
    }
    for (int pattern = 0; pattern < m.get_num_patterns(); ++pattern)
        for (int row = 0; row < m.get_pattern_num_rows(pattern); ++row)
            for (int channel = 0; channel < layout.channels; ++channel) {
                const std::string effect =
                    m.format_pattern_row_channel_command(pattern, row, channel, openmpt::module::command_effect);
                for (const char c : effect)
                    if (c != '.' && c != ' ' && layout.effectLetters.find(c) == std::string::npos)
                        layout.effectLetters += c;
            }
    std::sort(layout.effectLetters.begin(), layout.effectLetters.end());
    layout.durationSeconds = m.get_duration_seconds();
    return layout;
}

namespace {

// Each chunk is read first and its position queried afterwards, so a row that begins inside a
// chunk gets the chunk's first frame, up to 63 frames early.
Rendering Render(openmpt::module& m, int rate, int stopOrder) {
    m.set_repeat_count(0);
    Rendering r;
    r.rate = rate;
    constexpr size_t Chunk = 64;  // small, so that row starts are known to about a millisecond
    std::vector<float> buffer(Chunk * 2);
    std::pair<int, int> last{-1, -1};
    bool ended = false;
    for (;;) {
        const size_t start = r.FrameCount();
        const size_t got = m.read_interleaved_stereo(rate, Chunk, buffer.data());
        if (got == 0) break;
        const std::pair<int, int> now{m.get_current_order(), m.get_current_row()};
        // Tested before the append, so the chunk in which stopOrder begins is dropped whole and
        // none of that order is heard.
        if (now.first >= stopOrder) break;
        // After the last row libopenmpt reports the start again while it renders the tail.
        if (now < last) ended = true;
        // Only forward moves are recorded, so rowStarts is strictly ascending and holds no
        // position twice. After any jump back, audio is still collected but no more starts are.
        if (now != last && !ended) {
            r.rowStarts.push_back({now, start});
            last = now;
        }
        r.frames.insert(r.frames.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * 2));
    }
    return r;
}

}  // namespace

Rendering RenderModule(const std::vector<uint8_t>& module, int rate) {
    openmpt::module m = Load(module);
    return Render(m, rate, std::numeric_limits<int>::max());
}

Rendering RenderOrders(const std::vector<uint8_t>& module, int rate, int fromOrder, int toOrder,
                       const std::vector<int>& solo) {
    std::ostringstream log;
    // Muting needs the extension interface, so the module is built here rather than through Load,
    // and a load failure arrives as openmpt::exception.
    openmpt::module_ext m(module, log);
    auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    if (!solo.empty() && interactive)
        for (int channel = 0; channel < m.get_num_channels(); ++channel)
            interactive->set_channel_mute_status(channel,
                                                 std::find(solo.begin(), solo.end(), channel) == solo.end());
    m.set_position_order_row(fromOrder, 0);
    return Render(m, rate, toOrder);
}

// Half amplitude gives about -6.02. Zero gets a fixed floor, since its logarithm would be minus
// infinity.
double ToDb(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -200.0; }

double PeakDbfs(const Rendering& r) {
    float peak = 0;
    for (const float x : r.frames) peak = std::max(peak, std::abs(x));
    return ToDb(peak);
}

double RmsDb(const Rendering& r, size_t from, size_t to) {
    to = std::min(to, r.FrameCount());
    if (from >= to) return -200.0;
    double sum = 0;
    for (size_t i = from * 2; i < to * 2; ++i) sum += double(r.frames[i]) * r.frames[i];
    return ToDb(std::sqrt(sum / double((to - from) * 2)));
}

// The earlier window is cut short at the start of the rendering; at frame 0 it is empty and counts
// as -200 dB.
double AccentDb(const Rendering& r, size_t frame, double before, double after) {
    const size_t back = size_t(before * r.rate);
    const size_t ahead = size_t(after * r.rate);
    return RmsDb(r, frame, frame + ahead) - RmsDb(r, frame >= back ? frame - back : 0, frame);
}

double LongestQuietSeconds(const Rendering& r, size_t from, size_t to, double floorDb) {
    const size_t window = size_t(r.rate / 20);
    size_t run = 0, longest = 0;
    // At a rate of 48000 a window is 2400 frames, and ten quiet ones in a row give 0.5 seconds.
    // One loud window resets the run, and a remainder shorter than a window is ignored.
    for (size_t at = from; at + window <= std::min(to, r.FrameCount()); at += window) {
        run = RmsDb(r, at, at + window) < floorDb ? run + window : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / r.rate;
}

void WriteWav(const Rendering& r, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(char(v >> (8 * i)));
    };
    const auto u16 = [&](uint32_t v) {
        out.put(char(v));
        out.put(char(v >> 8));
    };
    const uint32_t bytes = uint32_t(r.frames.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(r.rate));
    u32(uint32_t(r.rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // Samples past full scale are clamped first, as they would not fit in 16 bits.
    for (const float x : r.frames) u16(uint16_t(int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))));
    // Stream errors stick, so this one check also catches an open that failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace music
