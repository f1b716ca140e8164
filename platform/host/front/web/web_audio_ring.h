// The ring of the page's sound: stereo float frames in the wasm memory,
// written by the program's feeder thread and read straight from that shared
// memory by the page's AudioWorklet (platform/host/front/web/page/tarnvale_audio.js)
// on the browser's audio thread. One writer, one reader, no locks: each side
// owns its counter and reads the other's with an atomic load.
//
// The page finds the ring through tarnvale_web_audio_ring(), the address of
// its Layout.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

class WebAudioRing {
public:
    // Frames; a power of two, so that the wrapping counters index it.
    static constexpr uint32_t Frames = 16384;

    // Frames written and not yet played.
    uint32_t Queued() const { return written_.load() - read_.load(); }
    uint32_t Free() const { return Frames - Queued(); }

    // Appends interleaved stereo frames; the caller keeps to Free().
    void Write(std::span<const float> stereo) {
        uint32_t at = written_.load();
        const size_t frames = std::min<size_t>(stereo.size() / 2, Free());
        for (size_t f = 0; f < frames; ++f, ++at) {
            samples_[(at % Frames) * 2] = stereo[f * 2];
            samples_[(at % Frames) * 2 + 1] = stereo[f * 2 + 1];
        }
        written_.store(at);
    }

    // A new stream at `rateHz` (0: none): what was queued is dropped.
    void Restart(uint32_t rateHz) {
        read_.store(written_.load());
        rateHz_.store(rateHz);
    }

    uint32_t RateHz() const { return rateHz_.load(); }

    // What the page reads, as 32-bit words (wasm addresses are 32 bits): the
    // addresses of the written counter, the read counter (the worklet stores
    // it) and the samples, and the ring's length in frames.
    struct Layout {
        uint32_t written, read, samples, frames;
    };
    Layout Describe() const {
        return {Address(&written_), Address(&read_), Address(samples_), Frames};
    }

private:
    static_assert(std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> read_{0};
    std::atomic<uint32_t> rateHz_{0};
    alignas(16) float samples_[Frames * 2]{};

    static uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
};

}  // namespace host
