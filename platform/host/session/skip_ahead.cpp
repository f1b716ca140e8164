/*
 * Each displayed frame goes through OnFrame, which moves a run one way from questions to skipping
 * to showing and switches pacing, scanning and sound on the way. The constructor picks the
 * starting phase, and Reached tells which frame ends the skip.
 */
#include "platform/host/session/skip_ahead.h"

#include "platform/sound/audio_capture.h"
#include "platform/sound/audio_output.h"

namespace host {

SkipAhead::SkipAhead(pc::Machine& machine, Destination to, bool realTime, bool interactive, bool unseen,
                     std::function<void(uint64_t)> landed)
    : machine_(machine), to_(std::move(to)), realTime_(realTime), unseen_(unseen), landed_(std::move(landed)) {
    // The phase stays Showing, so OnFrame passes every frame and never calls landed_.
    if (to_.FromPowerOn()) return;
    if (realTime_ && interactive) {
        phase_ = Phase::Questions;
        machine_.runControl().SetRealTime(true);
        // The card is started after the questions; it must not reach the
        // device until the moment.
        sound::HoldAudioOutput(machine_, true);
    } else {
        StartSkipping();
    }
}

void SkipAhead::StartSkipping() {
    phase_ = Phase::Skipping;
    machine_.runControl().SetRealTime(false);
    if (unseen_) machine_.vga().SetScanning(false);
    sound::HoldAudioOutput(machine_, true);
}

bool SkipAhead::Reached(const pc::DisplayFrame& frame, sound::MusicPosition position) const {
    if (to_.chapter > 0) return machine_.Chapter() >= to_.chapter;
    if (to_.showTime) {
        const sound::SongTiming song = sound::SongTimingNow(machine_);
        // With the song started at 2 s and a show time of 5 s, the first frame at 7 s or later
        // matches.
        return song.started && frame.time >= song.startTime + *to_.showTime;
    }
    return host::Reached(*to_.moment, position, frame.time);
}

bool SkipAhead::OnFrame(const pc::DisplayFrame& frame, sound::MusicPosition position) {
    if (phase_ == Phase::Questions) {
        if (frame.kind == pc::DisplayFrame::Kind::Text) return true;
        // No return here: this first non-text frame is tested below and may itself be the landing.
        StartSkipping();
    }
    if (phase_ == Phase::Skipping) {
        if (!Reached(frame, position)) return false;
        // Set before landed_ runs, so phase() already says Showing there.
        phase_ = Phase::Showing;
        machine_.vga().SetScanning(true);
        machine_.vga().ScanGivenFrame();  // `frame`, the landing's picture
        if (landed_) landed_(frame.time);
        if (realTime_) machine_.runControl().SetRealTime(true);
        sound::HoldAudioOutput(machine_, false);
    }
    return true;
}

}  // namespace host
