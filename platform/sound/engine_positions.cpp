// The engine's position answers: the frames due with the virtual clock, the
// position after them from the timeline, and the skip of a repeated query.
#include <algorithm>

#include "platform/pc/time_units.h"
#include "platform/sound/engine.h"

namespace sound {

MusicPosition Engine::Position() {
    // Only the machine's thread asks.
    if (mixer_) return mixer_->path->Position();
    if (!module_ || !song_.started) return {0, 0};
    const ModulePlayer& player = *module_->player;
    if (player.Ended()) return PositionAfterEnd;
    return {player.Order(), player.Row()};
}

uint64_t Engine::FramesDue(uint64_t time) const {
    if (time <= mixer_->startTime) return 0;
    return pc::FramesDue(time - mixer_->startTime, mixer_->format.rateHz);
}

uint64_t Engine::DueTime(uint64_t frame) const {
    // The smallest time t with FramesDue(t) >= frame.
    return mixer_->startTime + pc::FrameStartRoundedUp(frame, mixer_->format.rateHz);
}

void Engine::RenderUpTo(uint64_t time) {
    const uint64_t due = FramesDue(time);
    if (due > mixer_->framesDue) AskFrames(due);
}

// The frames up to `due` have fallen due: the position moves on with them.
void Engine::AskFrames(uint64_t due) {
    const uint64_t frames = due - mixer_->framesDue;
    if (song_.playing) song_.frames += frames;
    mixer_->framesDue = due;
    mixer_->nextFrameTime = DueTime(due + 1);
    position_ = TimelinePosition();
}

MusicPosition Engine::TimelinePosition() {
    if (!module_ || !song_.started || !timeline_) return {0, 0};
    return timeline_->At(song_.frames);
}

// --- Skipping a repeated query ------------------------------------------------

const Engine::AskedQuery& Engine::Asked(size_t back) const {
    return asked_[(askedCount_ - back) % RememberedQueries];
}

// The length of the cycle of queries that the queries so far repeat, when the
// next one, `next`, starts it again right after the last: the last two cycles
// asked the same in the same order, got the same answers, and nothing but
// their own charges came between them. 0 when there is no such cycle.
size_t Engine::RepeatingCycle(PositionQuery next) const {
    if (askedCount_ == 0) return 0;
    const uint64_t cost = machine_.costs().engineQuery;
    if (machine_.Operations() != Asked(1).operations || machine_.Now() != Asked(1).time) return 0;
    for (size_t length = 1; 2 * length <= std::min(askedCount_, RememberedQueries); ++length) {
        if (Asked(length).query != next) continue;
        bool repeats = true;
        for (size_t j = 1; j <= length && repeats; ++j) {
            repeats = Asked(j).query == Asked(j + length).query && Asked(j).answer == Asked(j + length).answer;
        }
        for (size_t j = 1; j < 2 * length && repeats; ++j) {
            repeats = Asked(j).operations == Asked(j + 1).operations + 1 && Asked(j).time == Asked(j + 1).time + cost;
        }
        if (repeats) return length;
    }
    return 0;
}

// Query m of the cycle (counted from 1 from now) is answered at t0 + m * cost,
// in iteration (m - 1) / length. The iterations that end before the machine's
// next event and see none of their answers change are skipped; the frames
// they pass fall due at once, and the position answered after them is the
// timeline's, as it would have been query by query.
void Engine::SkipRepeatedQueries(PositionQuery next) {
    const uint64_t cost = machine_.costs().engineQuery;
    if (cost == 0 || (mixer_ && !mixer_->path->FollowsClock())) return;
    const size_t length = RepeatingCycle(next);
    if (length == 0) return;
    const uint64_t t0 = machine_.Now();
    const uint64_t period = length * cost;
    const uint64_t quiet = machine_.QuietUntil();
    if (quiet == pc::Never || quiet <= t0 + period) return;
    uint64_t iterations = (quiet - 1 - t0) / period;
    if (mixer_) {
        if (cost * mixer_->format.rateHz > pc::NanosecondsPerSecond) return;
        const uint64_t due = mixer_->framesDue;
        const uint64_t last = FramesDue(t0 + iterations * period);
        if (song_.playing && timeline_ && last > due) {
            const auto differs = [&](const MusicPosition& position) {
                for (size_t j = 1; j <= length; ++j) {
                    const AskedQuery& asked = Asked(j);
                    const uint8_t now = asked.query == PositionQuery::Order ? position.order : position.row;
                    if (now != asked.answer) return true;
                }
                return false;
            };
            const uint64_t change = timeline_->FirstChange(song_.frames, song_.frames + (last - due), differs);
            if (change != 0) {
                const uint64_t changeDue = DueTime(due + (change - song_.frames));
                const uint64_t query = std::max<uint64_t>((changeDue - t0 + cost - 1) / cost, 1);
                iterations = std::min(iterations, (query - 1) / length);
            }
        }
        const uint64_t skipped = FramesDue(t0 + iterations * period);
        if (skipped > due) AskFrames(skipped);
    }
    machine_.SkipTo(t0 + iterations * period);
}

}  // namespace sound
