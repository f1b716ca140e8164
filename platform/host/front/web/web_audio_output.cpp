// The card's sound in a web page. A feeder thread stands for the card's
// interrupt: it pulls the card's blocks, converts them to float stereo and
// keeps the ring (web_audio_ring.h) a little ahead of what the page's
// AudioWorklet has played. The audio context runs at the card's rate, so the
// browser does any resampling. Feed() is the one place that takes the card's
// samples; whatever hands them over, the ring takes float stereo frames.
#include "platform/host/front/web/web_audio_output.h"

#include <emscripten/emscripten.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/host/front/fade_out_tail.h"
#include "platform/host/front/web/web_audio_ring.h"
#include "platform/host/session/seek_times.h"
#include "platform/pc/machine.h"
#include "platform/sound/audio_output.h"

namespace host {

namespace {

// How far the feeder keeps the ring ahead of the worklet, besides the card's
// block it is writing: the buffer the window asks of its SDL device, so the
// page's sound lags the music position no more than the window's.
constexpr uint32_t LeadFrames = 1024;

WebAudioRing ring;
WebAudioRing::Layout ringLayout;

float SampleAt(const uint8_t* block, const sound::OutputFormat& format, size_t index) {
    if (format.bitsPerSample == 8) return (float(block[index]) - 128.0f) / 128.0f;
    const int16_t value = int16_t(uint16_t(block[index * 2] | block[index * 2 + 1] << 8));
    return float(value) / 32768.0f;
}

// The card's block (8 or 16 bit, mono or stereo) as float stereo frames.
void ToStereo(const std::vector<uint8_t>& block, const sound::OutputFormat& format, std::vector<float>& stereo) {
    const size_t frames = block.size() / format.BytesPerFrame();
    stereo.resize(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const float left = SampleAt(block.data(), format, f * format.channels);
        stereo[f * 2] = left;
        stereo[f * 2 + 1] = format.channels == 2 ? SampleAt(block.data(), format, f * 2 + 1) : left;
    }
}

class WebAudioOutput final : public sound::AudioOutput {
public:
    // While `paused` says so the page plays silence, reached by a fade out
    // and left by a fade in.
    explicit WebAudioOutput(std::function<bool()> paused) : paused_(std::move(paused)) {}
    ~WebAudioOutput() override { Close(); }

    bool Open() override { return true; }

    bool Start(const sound::OutputFormat& format, size_t blockBytes, sound::BlockSource& source) override {
        if (blockBytes == 0 || format.BytesPerFrame() == 0) return false;
        if (blockBytes / format.BytesPerFrame() + LeadFrames > WebAudioRing::Frames) return false;
        Stop();
        format_ = format;
        source_ = &source;
        block_.assign(blockBytes, 0);
        // A run's sound begins from silence (the show's start, a seek's landing).
        tail_.emplace(format, size_t(format.rateHz) * FadeOutMilliseconds / 1000);
        tail_->FadeInNext();
        ring.Restart(format.rateHz);
        running_.store(true);
        feeder_ = std::thread([this] { Feed(); });
        MAIN_THREAD_ASYNC_EM_ASM({ if (Module.tarnvaleStartAudio) Module.tarnvaleStartAudio($0); }, format.rateHz);
        return true;
    }

    void Stop() override {
        if (!feeder_.joinable()) return;
        running_.store(false);
        feeder_.join();
        ring.Restart(0);
        MAIN_THREAD_ASYNC_EM_ASM({ if (Module.tarnvaleStopAudio) Module.tarnvaleStopAudio(); });
    }

    void Close() override { Stop(); }

private:
    void Feed() {
        std::vector<float> stereo;
        bool wasPaused = false;
        while (running_.load()) {
            if (ring.Queued() > LeadFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const bool pausedNow = paused_ && paused_();
            if (pausedNow != wasPaused) {
                // The card holds still while paused: what was held back fades
                // out, and the sound after the pause fades in.
                if (pausedNow) {
                    ToStereo(tail_->FadeOut(), format_, stereo);
                    ring.Write(stereo);
                } else {
                    tail_->FadeInNext();
                }
                wasPaused = pausedNow;
            }
            source_->FillBlock(block_.data(), block_.size());
            seek_times::SoundTaken();
            // While paused the card gives silence, which needs no fade.
            ToStereo(pausedNow ? block_ : tail_->Pass(block_.data(), block_.size()), format_, stereo);
            ring.Write(stereo);
        }
    }

    sound::OutputFormat format_;
    sound::BlockSource* source_ = nullptr;
    std::vector<uint8_t> block_;
    std::function<bool()> paused_;
    std::optional<FadeOutTail> tail_;
    std::atomic<bool> running_{false};
    std::thread feeder_;
};

}  // namespace

void InstallWebAudioOutput(pc::Machine& machine) {
    sound::InstallAudioOutput(machine, std::make_unique<WebAudioOutput>([&machine] { return machine.runControl().Paused(); }));
}

}  // namespace host

extern "C" {

// Where the worklet finds the ring in the wasm memory.
EMSCRIPTEN_KEEPALIVE const host::WebAudioRing::Layout* tarnvale_web_audio_ring() {
    host::ringLayout = host::ring.Describe();
    return &host::ringLayout;
}

}
