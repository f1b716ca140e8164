// The viewer's controls of a session, as the front ends hand them on: the
// host's keys of the window and the page (pause, frame steps, seeks, Esc,
// closing) and the page's seek bar. The session is their one owner, so that
// every front end shows the same state.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/host/session/chapters.h"
#include "platform/host/session/moments.h"

namespace host {

// A chapter by its number, 1 for the first (the page's seek bar).
struct ChapterNumber {
    int value;
};
// Forward (positive) or back from the frame on show: Left, Right, Up, Down.
struct SeekBy {
    int64_t nanoseconds;
};
// A moment as --from names one: t=SECONDS on the run's clock or ORDER:ROW
// (a script's seek=WHEN, the page's links).
struct SeekToMoment {
    Moment moment;
};
// A moment of the show by its time since the song's start (the page's seek bar).
struct SeekToShowTime {
    uint64_t nanoseconds;
};
// Where the viewer asks to go.
using SeekTarget = std::variant<SeekKey, ChapterNumber, SeekBy, SeekToMoment, SeekToShowTime>;

// The arrow keys' steps.
constexpr int64_t ShortSeekNanoseconds = 5'000'000'000;
constexpr int64_t LongSeekNanoseconds = 60'000'000'000;

// What a front end shows of the session: its title, the page's status line.
struct ViewerState {
    int chapter = 0;   // on show; 0 before the show
    int goingTo = 0;   // the chapter a seek goes to, until its first frame is on show
    bool seeking = false;  // a seek to a moment is under way
    bool paused = false;
    bool ending = false;  // Esc was typed where it ends the show, which takes a while
    // The frame on show: its time on its run's clock, its time since the
    // song's start (0 before), its music position.
    uint64_t frameTime = 0;
    uint64_t showTime = 0;
    sound::MusicPosition music;
    uint64_t showLength = 0;  // the song's length, once it is known (0 before)
};

// The window's title (the page's status line) for a state.
inline std::string ViewerTitle(const Chapters& chapters, const ViewerState& state) {
    std::string title = WindowTitle(chapters, state.chapter, state.paused, state.goingTo, state.ending);
    if (state.goingTo > 0 || state.ending) return title;
    if (state.seeking) return title + " - seeking...";
    return state.paused && state.chapter > 0 ? PausedFrameTitle(title, state.frameTime, state.music) : title;
}

class ViewerControls {
public:
    // From the front end's thread (or any other).
    virtual void TogglePause() = 0;
    // True when the seek goes somewhere: the run on show ends and a new one
    // lands there; the picture on show stays meanwhile.
    virtual bool Seek(SeekTarget target) = 0;
    // `.`: paused, the next displayed frame; playing, a pause at the frame on show.
    virtual void StepFrame() = 0;
    // `,`: the displayed frame before the one on show, paused (a new run
    // that lands there); false when there is none.
    virtual bool StepBack() = 0;
    // Esc typed, besides going to the PC: it ends --loop.
    virtual void EscapeTyped() = 0;
    // The window was closed: the session ends.
    virtual void Close() = 0;
    virtual ViewerState State() const = 0;
    virtual const Chapters& chapters() const = 0;
    // Whether the show is on: the viewer's arrows, Space and the frame steps
    // are the host's from then on (during the questions they are the PC's).
    bool ShowOn() const {
        const ViewerState state = State();
        return state.chapter > 0 || state.goingTo > 0 || state.seeking;
    }

protected:
    ~ViewerControls() = default;
};

}  // namespace host
