/*
 * Runs the machine without real-time pacing and with its sound held until a chosen moment or
 * chapter arrives. OnFrame judges each frame, returning false while skipping; its phase moves only
 * forward, from optional Questions through Skipping to Showing.
 */
#include "platform/host/skip_ahead.h"

#include "platform/sound/audio_output.h"

namespace host {

SkipAhead::SkipAhead(pc::Machine& machine, std::optional<Moment> from, bool realTime, bool interactive,
                     std::function<void()> atMoment)
    : machine_(machine), from_(std::move(from)), realTime_(realTime), atMoment_(std::move(atMoment)) {
    if (!from_) return;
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

// The constructor returns early without a moment, so skipping starts here. The chapter must be
// above 0: Reached tests it before touching from_, which is empty.
SkipAhead SkipAhead::ToChapter(pc::Machine& machine, int chapter, bool realTime) {
    SkipAhead skip(machine, std::nullopt, realTime, false);
    skip.chapter_ = chapter;
    skip.StartSkipping();
    return skip;
}

void SkipAhead::StartSkipping() {
    phase_ = Phase::Skipping;
    machine_.runControl().SetRealTime(false);
    sound::HoldAudioOutput(machine_, true);
}

// At or past counts: with chapter_ 3, a machine already in chapter 4 has arrived.
bool SkipAhead::Reached(const pc::DisplaySnapshot& frame, sound::MusicPosition position) const {
    if (chapter_ > 0) return machine_.Chapter() >= chapter_;
    switch (from_->kind) {
        case Moment::Kind::Time:
        case Moment::Kind::After: return frame.time >= from_->nanoseconds;
        case Moment::Kind::Music: return MusicAtOrPast(position, from_->music);
    }
    return true;
}

// The first non-text frame ends the questions and is itself tested below.
bool SkipAhead::OnFrame(const pc::DisplaySnapshot& frame, sound::MusicPosition position) {
    if (phase_ == Phase::Questions) {
        if (frame.kind == pc::DisplaySnapshot::Kind::Text) return true;
        StartSkipping();
    }
    // The arriving frame returns true, after atMoment_ has run and before sound is released to
    // later frames.
    if (phase_ == Phase::Skipping) {
        if (!Reached(frame, position)) return false;
        phase_ = Phase::Showing;
        if (atMoment_) atMoment_();
        if (realTime_) machine_.runControl().SetRealTime(true);
        sound::HoldAudioOutput(machine_, false);
    }
    return true;
}

}  // namespace host
