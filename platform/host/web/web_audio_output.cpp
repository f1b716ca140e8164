// The card's sound in a web page. A feeder thread stands for the card's
// interrupt: it pulls the card's blocks and keeps a ring of float samples a
// little ahead of what the page has taken; the page's audio node, on the
// browser's thread, takes from the ring (tarnvale_web_audio_pull). The audio
// context runs at the card's rate, so the browser does any resampling.
#include "platform/host/web/web_audio_output.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sound/audio_output.h"

namespace host {

namespace {

// Frames of stereo floats; a power of two.
constexpr uint32_t RingFrames = 16384;
// What the page's node takes at once. The feeder keeps the ring that far
// ahead and at most a block more: it never runs dry, and the music position
// runs as little as it can ahead of the sound.
constexpr uint32_t PageTakesFrames = 2048;

struct Ring {
    std::array<float, RingFrames * 2> samples{};
    std::atomic<uint32_t> written{0};  // frames, wrapping
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> rateHz{0};   // 0: not playing

    uint32_t Filled() const { return written.load() - read.load(); }
};

Ring ring;

float SampleAt(const uint8_t* block, const sound::OutputFormat& format, size_t index) {
    if (format.bitsPerSample == 8) return (float(block[index]) - 128.0f) / 128.0f;
    const int16_t value = int16_t(uint16_t(block[index * 2] | block[index * 2 + 1] << 8));
    return float(value) / 32768.0f;
}

class WebAudioOutput final : public sound::AudioOutput {
public:
    ~WebAudioOutput() override { Close(); }

    bool Open() override { return true; }

    bool Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source) override {
        if (blockBytes == 0 || format.BytesPerFrame() == 0) return false;
        if (blockBytes / format.BytesPerFrame() + PageTakesFrames > RingFrames) return false;
        Stop();
        format_ = format;
        source_ = &source;
        block_.assign(blockBytes, 0);
        ring.read.store(ring.written.load());
        ring.rateHz.store(format.rateHz);
        running_.store(true);
        feeder_ = std::thread([this] { Feed(); });
        MAIN_THREAD_ASYNC_EM_ASM({ if (Module.tarnvaleStartAudio) Module.tarnvaleStartAudio($0); }, format.rateHz);
        return true;
    }

    void Stop() override {
        if (!feeder_.joinable()) return;
        running_.store(false);
        feeder_.join();
        ring.rateHz.store(0);
        MAIN_THREAD_ASYNC_EM_ASM({ if (Module.tarnvaleStopAudio) Module.tarnvaleStopAudio(); });
    }

    void Close() override { Stop(); }

private:
    void Feed() {
        const size_t frames = block_.size() / format_.BytesPerFrame();
        const size_t ahead = PageTakesFrames + frames;
        while (running_.load()) {
            if (ring.Filled() + frames > ahead) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            source_->FillBlock(block_.data(), block_.size());
            uint32_t at = ring.written.load();
            for (size_t f = 0; f < frames; ++f, ++at) {
                const float left = SampleAt(block_.data(), format_, f * format_.channels);
                const float right = format_.channels == 2 ? SampleAt(block_.data(), format_, f * 2 + 1) : left;
                ring.samples[(at % RingFrames) * 2] = left;
                ring.samples[(at % RingFrames) * 2 + 1] = right;
            }
            ring.written.store(at);
        }
    }

    sound::OutputFormat format_;
    sound::BlockSource* source_ = nullptr;
    std::vector<uint8_t> block_;
    std::atomic<bool> running_{false};
    std::thread feeder_;
};

}  // namespace

void InstallWebAudioOutput(pc::Machine& machine) {
    sound::InstallAudioOutput(machine, std::make_unique<WebAudioOutput>());
}

}  // namespace host

extern "C" {

// The page's node takes `frames` frames into `left` and `right`; what the
// ring does not hold yet is silence. Returns the frames taken.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_audio_pull(float* left, float* right, int frames) {
    using host::ring;
    const uint32_t available = std::min<uint32_t>(ring.Filled(), uint32_t(std::max(frames, 0)));
    uint32_t at = ring.read.load();
    for (uint32_t f = 0; f < available; ++f, ++at) {
        left[f] = ring.samples[(at % host::RingFrames) * 2];
        right[f] = ring.samples[(at % host::RingFrames) * 2 + 1];
    }
    ring.read.store(at);
    std::fill(left + available, left + frames, 0.0f);
    std::fill(right + available, right + frames, 0.0f);
    return int(available);
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_audio_rate() { return int(host::ring.rateHz.load()); }
}
