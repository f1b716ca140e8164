// The engine's mixing side: the frames due handed to the render thread, or
// taken by the output device, through the card's mixer into the stream.
#include <algorithm>
#include <cstring>

#include "platform/sound/engine.h"

namespace sound {

namespace {

// The render thread hands on the frames due in pieces of at most this much.
constexpr size_t PieceBytes = 64 * 1024;

}  // namespace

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

void Engine::WaitForMixing() { renderer_.Wait(); }

// On the render thread: mixes the frames up to `frame` and hands them on.
// With no one to hear them they pass unmixed (a listener that comes later
// still hears the samples it would have heard).
void Engine::MixTo(Mixing& mixing, uint64_t frame, bool heard) {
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

void Engine::FillBlock(uint8_t* block, size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (!mixer_) {
        std::memset(block, 0, bytes);
        return;
    }
    if (machine_.runControl().Paused()) {
        // The card holds where it is while the machine is paused.
        std::memset(block, mixer_->format.bitsPerSample == 8 ? 0x80 : 0, bytes);
        return;
    }
    Mixing& mixing = *mixer_->mixing;
    const size_t frames = bytes / mixer_->format.BytesPerFrame();
    mixing.card.Mix(frames, block);
    stream_.Hand(mixing.framesMixed, block, bytes);
    mixing.framesMixed += frames;
    framesTaken_.store(mixing.framesMixed, std::memory_order_release);
}

}  // namespace sound
