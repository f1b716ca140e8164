// The viewer's controls of a session, as the front ends hand them on: the
// host's keys of the window and the page (pause, seeks, Esc, closing) and the
// page's seek bar. The session is their one owner, so that every front end
// shows the same state.
#pragma once

#include <variant>

#include "platform/host/session/chapters.h"

namespace host {

// A chapter by its number, 1 for the first (the page's seek bar).
struct ChapterNumber {
    int value;
};
// Where the viewer asks to go.
using SeekTarget = std::variant<SeekKey, ChapterNumber>;

// What a front end shows of the session: its title, the page's status line.
struct ViewerState {
    int chapter = 0;   // on show; 0 before the show
    int goingTo = 0;   // where a seek goes, until its first frame is on show
    bool paused = false;
    bool ending = false;  // Esc was typed where it ends the show, which takes a while
};

class ViewerControls {
public:
    // From the front end's thread (or any other).
    virtual void TogglePause() = 0;
    // True when the seek goes somewhere: the run on show ends and a new one
    // lands there; the picture on show stays meanwhile.
    virtual bool Seek(SeekTarget target) = 0;
    // Esc typed, besides going to the PC: it ends --loop.
    virtual void EscapeTyped() = 0;
    // The window was closed: the session ends.
    virtual void Close() = 0;
    virtual ViewerState State() const = 0;
    virtual const Chapters& chapters() const = 0;

protected:
    ~ViewerControls() = default;
};

}  // namespace host
