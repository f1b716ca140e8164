/*
 * Two muted players on a helper thread turn a song into a list of position changes, each stamped
 * with the frame count from which it holds. Once the helper runs, it alone uses the players and
 * the scratch buffer. It adds each finished batch to changes_ and moves known_ on under the same
 * lock, then wakes the readers through grown_. A reader waits until known_ covers its frame count
 * and takes the last change at or before it.
 */
#include "platform/sound/position_timeline.h"

#include <algorithm>

#include "platform/sound/thread_name.h"

namespace sound {

namespace {

// The position once the song has ended (as the engine reports it).
constexpr MusicPosition AfterEnd = {255, 255};
// Far shorter than any tick (ticks last at least 2.5 ms).
constexpr uint32_t PiecesPerSecond = 1000;
constexpr size_t LongestRender = 4096;
// The helper hands on what it found this many pieces at a time.
constexpr int PiecesPerHandOver = 64;
constexpr uint64_t Unbounded = UINT64_MAX;

}  // namespace

std::unique_ptr<PositionTimeline> PositionTimeline::Create(std::span<const uint8_t> module, uint32_t rateHz,
                                                           uint8_t channels) {
    auto leading = ModulePlayer::Load(module, true);
    auto following = ModulePlayer::Load(module, true);
    if (!leading || !following) return nullptr;
    return std::unique_ptr<PositionTimeline>(
        new PositionTimeline(std::move(leading), std::move(following), rateHz, channels));
}

PositionTimeline::PositionTimeline(std::unique_ptr<ModulePlayer> leading, std::unique_ptr<ModulePlayer> following,
                                   uint32_t rateHz, uint8_t channels)
    : leading_(std::move(leading)),
      following_(std::move(following)),
      rateHz_(rateHz),
      channels_(channels),
      piece_(std::max<uint32_t>(rateHz / PiecesPerSecond, 1)),
      scratch_(LongestRender * channels) {
    // Entered before the helper starts, so the list is never empty and a lookup finds an entry at
    // or before any frame count, 0 included.
    changes_.push_back({0, PositionOf(*leading_)});
    current_ = changes_.front().position;
    nextChange_ = 1;
    helper_ = std::thread([this] { Run(); });
}

PositionTimeline::~PositionTimeline() {
    // Run looks at quit_ only between batches, so the join lasts until the batch in hand is
    // finished.
    quit_.store(true);
    helper_.join();
}

MusicPosition PositionTimeline::PositionOf(const ModulePlayer& player) const {
    if (player.Ended()) return AfterEnd;
    return {player.Order(), player.Row()};
}

// scratch_ holds LongestRender frames, so a longer request is cut down and the caller must go by
// the count returned.
size_t PositionTimeline::Render(ModulePlayer& player, size_t frames) {
    return player.Render(rateHz_, channels_, scratch_.data(), std::min(frames, LongestRender));
}

void PositionTimeline::WaitUntilKnown(std::unique_lock<std::mutex>& lock, uint64_t frames) const {
    grown_.wait(lock, [&] { return known_ >= frames; });
}

MusicPosition PositionTimeline::At(uint64_t frames) {
    // No lock is needed here: current_ and nextChange_ belong to the calling thread.
    if (frames < nextChange_) return current_;
    std::unique_lock lock(mutex_);
    WaitUntilKnown(lock, frames);
    while (cursor_ + 1 < changes_.size() && changes_[cursor_ + 1].frames <= frames) ++cursor_;
    current_ = changes_[cursor_].position;
    if (cursor_ + 1 < changes_.size()) {
        nextChange_ = changes_[cursor_ + 1].frames;
    } else {
        // With no later change listed, current_ is certain only as far as known_: at 2816, counts
        // up to 2816 skip the lock and 2817 looks again.
        nextChange_ = known_ == Unbounded ? Unbounded : known_ + 1;
    }
    return current_;
}

MusicPosition PositionTimeline::Lookup(uint64_t frames) const {
    std::unique_lock lock(mutex_);
    WaitUntilKnown(lock, frames);
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), frames,
                                        [](uint64_t f, const Change& change) { return f < change.frames; });
    return std::prev(after)->position;
}

std::optional<PositionTimeline::Change> PositionTimeline::WaitForChange(size_t index, uint64_t last) const {
    std::unique_lock lock(mutex_);
    // Either condition settles the question: the change is listed, or the song is known through
    // `last` without it.
    grown_.wait(lock, [&] { return index < changes_.size() || known_ >= last; });
    if (index >= changes_.size()) return std::nullopt;
    return changes_[index];
}

// Works the song out to its end (or until the timeline goes), handing on the
// changes a batch of pieces at a time.
void PositionTimeline::Run() {
    NameThisThread("song-timeline");
    std::vector<Change> found;
    bool ended = false;
    while (!ended && !quit_.load(std::memory_order_relaxed)) {
        for (int piece = 0; piece < PiecesPerHandOver && !ended; ++piece) {
            Extend(found);
            ended = leading_->Ended();
        }
        {
            const std::lock_guard lock(mutex_);
            changes_.insert(changes_.end(), found.begin(), found.end());
            // An ended render asked for frames past the end: the change to
            // the end position comes with the frame after the last.
            known_ = ended ? Unbounded : leadingFrames_;
        }
        found.clear();
        grown_.notify_all();
    }
}

void PositionTimeline::Extend(std::vector<Change>& found) {
    const uint64_t from = leadingFrames_;
    const MusicPosition before = PositionOf(*leading_);
    leadingFrames_ += Render(*leading_, piece_);
    const uint64_t to = leading_->Ended() ? leadingFrames_ + 1 : leadingFrames_;
    // A piece without a change costs one render. The following player stays behind until a change
    // turns up, then catches up to the piece's start in renders of up to 4096 frames.
    if (PositionOf(*leading_) == before) return;
    while (followingFrames_ < from) followingFrames_ += Render(*following_, from - followingFrames_);
    MusicPosition position = before;
    while (followingFrames_ < to && !following_->Ended()) {
        const size_t got = Render(*following_, 1);
        followingFrames_ += got;
        const MusicPosition now = PositionOf(*following_);
        // At the end the one-frame render yields nothing, hence the + 1: a song of 100 frames
        // takes the end position at 101, while 100 still has the position before it.
        if (now != position) found.push_back({got ? followingFrames_ : followingFrames_ + 1, now});
        position = now;
    }
}

}  // namespace sound
