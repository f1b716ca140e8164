// The show's chapters: the steps of its timeline, named for the window's
// title, --chapters and seeking. The program marks the start of each step
// (platform::MarkChapter); step k is entry k - 1 of the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/position.h"

namespace host {

struct Chapter {
    std::string name;
    sound::MusicPosition music;  // where the timeline starts the step
    bool escapeEnds = true;      // Esc typed during it ends the show
};
using Chapters = std::vector<Chapter>;

// The seek keys of the window and of key scripts: Page Down, Page Up, Home.
enum class SeekKey { NextChapter, ChapterStart, FirstChapter };

// Page Up within this much of a chapter's start goes to the chapter before,
// so that a second quick press steps back again.
constexpr uint64_t StepBackNanoseconds = 2'000'000'000;

// The chapter a seek key goes to from chapter `current` (0: the show has not
// begun), `intoChapter` nanoseconds after its start, in a show of `count`
// chapters; nothing when the key has nowhere to go.
std::optional<int> SeekDestination(SeekKey key, int current, uint64_t intoChapter, int count);

// "Tarnvale - <chapter>", with "(paused)", "going to <chapter>" or "ending"
// as the case is.
std::string WindowTitle(const Chapters& chapters, int chapter, bool paused, int goingTo = 0, bool ending = false);
// Paused, the frame on show besides: "... - t=67.820, music 11:9", its time
// on its run's clock (as --from takes it) and its music position.
std::string PausedFrameTitle(const std::string& title, uint64_t frameTime, sound::MusicPosition music);

// The name of chapter `chapter`, or "chapter N" when the list has none.
std::string ChapterName(const Chapters& chapters, int chapter);

// Where a run met the start of a chapter.
struct ChapterStart {
    int chapter;
    uint64_t time;  // virtual time of its first displayed frame
    sound::MusicPosition music;
};

// --chapters: one line per chapter met, with its music position and its time
// into the show (since the song's start at `songStart`).
std::string ChapterListing(const Chapters& chapters, const std::vector<ChapterStart>& starts, uint64_t songStart);

}  // namespace host
