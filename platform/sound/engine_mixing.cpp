// The engine's mixing side: the two paths along which the card's frames fall
// due and are mixed, through the card's mixer into the stream.
#include <algorithm>
#include <cstring>

#include "platform/sound/engine.h"

namespace sound {

namespace {

// The render thread hands on the frames due in pieces of at most this much.
constexpr size_t PieceBytes = 64 * 1024;
// While the machine runs ahead of the music (menus, quiet effects), the render
// thread renders the song's half-buffers ahead of their frames, up to this
// much, so that it is not left behind where the machine runs fast.
constexpr size_t AheadBytes = 16 * 1024 * 1024;

}  // namespace

// In step with the virtual clock: the machine's thread counts the frames due,
// and the render thread mixes them at each half-buffer's end (the card's
// interrupt, a timed device of the machine).
class Engine::InStepPath final : public MixingPath, public pc::TimedDevice {
public:
    explicit InStepPath(Engine& engine) : engine_(engine) {
        engine_.mixer_->nextFrameTime = engine_.DueTime(engine_.mixer_->framesDue + 1);
        engine_.position_ = engine_.TimelinePosition();
        engine_.renderer_.Start([&mixing = *engine_.mixer_->mixing] {
            return mixing.heard && mixing.card.RenderAhead(AheadBytes);
        });
        engine_.machine_.AddTimedDevice(this);
    }

    uint64_t Change(std::function<void()> change) override {
        engine_.CatchUp();
        engine_.renderer_.Post(std::move(change));
        return engine_.mixer_->framesDue;
    }
    void Settle() override {
        engine_.CatchUp();
        engine_.renderer_.Wait();
    }
    uint64_t NextFrame() const override { return engine_.mixer_->framesDue; }
    MusicPosition Position() override {
        const uint64_t now = engine_.machine_.Now();
        if (now >= engine_.mixer_->nextFrameTime) engine_.RenderUpTo(now);
        return engine_.position_;
    }
    bool FollowsClock() const override { return true; }
    void Stop() override {
        engine_.renderer_.Stop();
        engine_.machine_.RemoveTimedDevice(this);
    }

    uint64_t NextEventTime() const override {
        const uint64_t block = engine_.mixer_->blockFrames;
        return engine_.DueTime((engine_.mixer_->framesDue / block + 1) * block);
    }
    // With no one listening the frames due are handed to the render thread
    // only with the next change (of the song, the listeners, the mixer),
    // which spares it a wake-up a block.
    void OnEvent(uint64_t now) override {
        engine_.RenderUpTo(now);
        if (engine_.Heard()) engine_.PostMixing();
    }

private:
    Engine& engine_;
};

// Through the host's device: its thread takes the frames block by block, and
// the position heard is the frames taken less the buffer's latency.
class Engine::DevicePath final : public MixingPath, public BlockSource {
public:
    // The device takes over at `frame`, the least frame heard from now on.
    DevicePath(Engine& engine, uint64_t frame) : engine_(engine), framesTaken_(frame), heardFloor_(frame) {}

    uint64_t Change(std::function<void()> change) override {
        const std::lock_guard lock(engine_.mutex_);
        change();
        return engine_.mixer_->mixing->framesMixed;
    }
    void Settle() override {}
    uint64_t NextFrame() const override { return engine_.mixer_->mixing->framesMixed; }
    MusicPosition Position() override {
        const uint64_t taken = framesTaken_.load(std::memory_order_acquire);
        const uint64_t latency = engine_.mixer_->latencyFrames;
        const uint64_t heard = std::max(taken > latency ? taken - latency : 0, heardFloor_);
        const SongClock& song = engine_.song_;
        if (!song.started || !engine_.timeline_) return {0, 0};
        const uint64_t played = std::min(heard, song.stopFrame);
        const uint64_t frames = played > song.startFrame ? played - song.startFrame : 0;
        return engine_.timeline_->At(song.framesBefore + frames);
    }
    bool FollowsClock() const override { return false; }
    void Stop() override { engine_.output_->Stop(); }
    // What the device has not taken yet is mixed for the listeners alone:
    // the WAV and the recording have the song up to where the program
    // stopped it, as headless, however far the device lagged.
    void CatchUp(uint64_t now) override {
        const std::lock_guard lock(engine_.mutex_);
        const Mixer& mixer = *engine_.mixer_;
        Mixing& mixing = *mixer.mixing;
        const uint64_t due = engine_.FramesDue(now);
        if (due <= mixing.framesMixed || !engine_.stream_.Heard()) return;
        std::vector<uint8_t> block(size_t(due - mixing.framesMixed) * mixer.format.BytesPerFrame());
        mixing.card.Mix(size_t(due - mixing.framesMixed), block.data());
        engine_.stream_.Hand(mixing.framesMixed, block.data(), block.size());
        mixing.framesMixed = due;
    }

    void FillBlock(uint8_t* block, size_t bytes) override {
        const std::lock_guard lock(engine_.mutex_);
        const Mixer& mixer = *engine_.mixer_;
        if (engine_.machine_.runControl().Paused()) {
            // The card holds where it is while the machine is paused.
            std::memset(block, mixer.format.bitsPerSample == 8 ? 0x80 : 0, bytes);
            return;
        }
        Mixing& mixing = *mixer.mixing;
        const size_t frames = bytes / mixer.format.BytesPerFrame();
        mixing.card.Mix(frames, block);
        engine_.stream_.Hand(mixing.framesMixed, block, bytes);
        mixing.framesMixed += frames;
        framesTaken_.store(mixing.framesMixed, std::memory_order_release);
    }

private:
    Engine& engine_;
    std::atomic<uint64_t> framesTaken_;
    const uint64_t heardFloor_;
};

void Engine::StartInStep() {
    auto path = std::make_unique<InStepPath>(*this);
    const std::lock_guard lock(mutex_);
    mixer_->path = std::move(path);
}

// Hands the mixing to the output device, from the frame reached so far on.
void Engine::StartThroughOutput() {
    const size_t blockBytes = size_t(mixer_->blockFrames) * mixer_->format.BytesPerFrame();
    mixer_->path->Settle();
    mixer_->path->Stop();
    auto path = std::make_unique<DevicePath>(*this, mixer_->framesDue);
    DevicePath& device = *path;
    {
        const std::lock_guard lock(mutex_);
        mixer_->path = std::move(path);
    }
    // The device would not play this format: mix in step with the clock
    // instead, so that the music still moves on.
    if (!output_->Start(mixer_->format, blockBytes, device)) StartInStep();
}

// Asks the render thread for the frames due so far.
void Engine::PostMixing() {
    if (mixer_->framesDue <= mixer_->framesPosted) return;
    mixer_->framesPosted = mixer_->framesDue;
    Mixing& mixing = *mixer_->mixing;
    renderer_.Post([this, &mixing, due = mixer_->framesDue, heard = Heard()] { MixTo(mixing, due, heard); });
}

// Someone hears the card: a listener, or a device (held back now, it plays on
// from the frame reached, and must not wait for the song to be mixed up to there).
bool Engine::Heard() { return outputOpen_ || stream_.Heard(); }

void Engine::CatchUp() {
    RenderUpTo(machine_.Now());
    PostMixing();
}

// On the render thread: mixes the frames up to `frame` and hands them on.
// With no one to hear them they pass unmixed (a listener that comes later
// still hears the samples it would have heard).
void Engine::MixTo(Mixing& mixing, uint64_t frame, bool heard) {
    mixing.heard = heard;
    if (!heard) {
        mixing.card.Pass(size_t(frame - mixing.framesMixed));
        mixing.framesMixed = frame;
        return;
    }
    const size_t frameBytes = mixing.card.format().BytesPerFrame();
    const size_t pieceFrames = std::max<size_t>(PieceBytes / frameBytes, 1);
    while (mixing.framesMixed < frame) {
        const size_t frames = size_t(std::min<uint64_t>(frame - mixing.framesMixed, pieceFrames));
        mixing.buffer.resize(frames * frameBytes);
        mixing.card.Mix(frames, mixing.buffer.data());
        stream_.Hand(mixing.framesMixed, mixing.buffer.data(), mixing.buffer.size());
        mixing.framesMixed += frames;
    }
}

}  // namespace sound
