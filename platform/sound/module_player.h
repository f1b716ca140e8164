// The module player: one module in any format libopenmpt reads, played once
// from order 0 to its end (no looping), rendered as float samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sound {

struct ModuleInfo {
    std::string title;
    std::string type;  // the format's short name, such as "xm"
    int channels = 0;
    int orders = 0;
    int patterns = 0;
    int instruments = 0;
    int samples = 0;
    int speed = 0;  // ticks per row at the start
    int tempo = 0;
    double durationSeconds = 0;
    // When each entry of the order list begins, in seconds from the song's
    // start (known for an audible player only).
    std::vector<double> orderStartSeconds;
};

class ModulePlayer {
public:
    // False only when the data's start matches no format libopenmpt knows.
    static bool FormatKnown(std::span<const uint8_t> data);
    // Null when libopenmpt cannot load the data. A silent player mutes every
    // channel: it plays the song's positions at a fraction of the cost and
    // renders silence.
    static std::unique_ptr<ModulePlayer> Load(std::span<const uint8_t> data, bool silent = false);

    ~ModulePlayer();
    ModulePlayer(const ModulePlayer&) = delete;
    ModulePlayer& operator=(const ModulePlayer&) = delete;

    const ModuleInfo& Info() const { return info_; }
    std::span<const uint8_t> Data() const;

    // Renders up to `frames` frames of interleaved float samples (1 or 2
    // channels) at `rateHz`. Returns the frames rendered: fewer once the song
    // has reached its end, after which Ended() is true.
    size_t Render(uint32_t rateHz, uint8_t channels, float* out, size_t frames);
    bool Ended() const { return ended_; }
    uint8_t Order() const;
    uint8_t Row() const;
    // Back to the state right after loading: order 0, row 0 (the
    // interpolation set is kept).
    void Restart();
    // libopenmpt's interpolation filter length from the next render on: 1
    // none, 2 linear, 4 cubic, 8 windowed sinc, 0 its default.
    void SetInterpolation(int filterLength);

private:
    struct Impl;
    explicit ModulePlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    ModuleInfo info_;
    bool silent_ = false;
    int interpolation_ = 0;
    bool fresh_ = true;
    bool ended_ = false;
};

}  // namespace sound
