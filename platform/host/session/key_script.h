// Scripted keys: a list of "WHEN KEY [HOLD_MS]" separated by ';', played into
// the keyboard controller as the virtual clock reaches each moment. A key
// with a hold time is pressed for that long (and repeats while held); a key
// without one is a tap (see KeyboardController::Tap).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/session/chapters.h"
#include "platform/host/session/moments.h"
#include "platform/host/session/viewer_controls.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace host {

// A control of the viewer's in a script, as the window's host keys give them.
struct ScriptControl {
    enum class Kind { Seek, Pause, Step, StepBack };
    Kind kind = Kind::Seek;
    SeekTarget target = SeekKey::NextChapter;  // of a seek
};

struct KeyEvent {
    Moment when;
    pc::ScanKey key;
    uint32_t holdMilliseconds = 0;  // 0: a tap
    // PageDown, PageUp, Home, Left, Right, Pause, Step, StepBack and
    // seek=WHEN are the host's, as in the window: they never reach the
    // emulated keyboard, but Left and Right do until the show is on.
    std::optional<ScriptControl> control;
    bool pcKeyBeforeShow = false;
};

std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& text, std::string& error);

// A script plays its keys in the order written, so a key whose moment is
// known to come before the one of a key ahead of it would only play late: why,
// as one line, or empty. t= and + moments are compared with each other, music
// positions with each other; a t= moment and a music position cannot be.
std::string KeysOutOfOrder(const std::vector<KeyEvent>& events);

// The taps that answer the four setup questions with item numbers C,P,I,D:
// Down until the item, then Enter, for each question.
std::optional<std::vector<KeyEvent>> AnswersScript(const std::string& text, std::string& error);

// What the host made of a script's control.
enum class ControlResult {
    Done,     // done, or nowhere to go
    Stepping, // a frame step is under way: the script's next events wait for its frame
    RunEnds,  // the run ends for it: the script waits for the next run
    NotOn,    // the show is not on yet: Left and Right go to the PC
};

// What a script's keys tell the host, on the machine's thread.
struct KeyScriptHooks {
    std::function<ControlResult(const ScriptControl&)> control;
    std::function<void()> escape;  // an Esc key went to the keyboard
    // Whether the show is paused; while a script's own Pause holds it, the
    // script's next events come at once, one frame step after another.
    std::function<bool()> paused;
    // The scripts are over while their Pause holds the show.
    std::function<void()> overWhilePaused;
};

class KeyScriptPlayer final : public pc::TimedDevice {
public:
    struct Script {
        std::vector<KeyEvent> events;
        size_t next = 0;
        uint64_t previous = 0;  // the moment of the event before `next`, on the script's clock
    };

    // Plays each script on its own; `+SECONDS` counts within a script.
    KeyScriptPlayer(pc::Machine& machine, std::vector<std::vector<KeyEvent>> scripts, KeyScriptHooks hooks = {});
    // Goes on with scripts another run has started, once Resume is called.
    // A script's clock is the viewer's: the time shown, run after run.
    KeyScriptPlayer(pc::Machine& machine, std::vector<Script> scripts, KeyScriptHooks hooks);
    ~KeyScriptPlayer() override;
    KeyScriptPlayer(const KeyScriptPlayer&) = delete;
    KeyScriptPlayer& operator=(const KeyScriptPlayer&) = delete;

    uint64_t NextEventTime() const override;
    void OnEvent(uint64_t now) override;
    bool Finished() const;
    // Whether a key may still come before the music plays: a t= or + moment
    // ahead, or a held key still to be let go.
    bool KeysToComeWithoutMusic() const;
    // The virtual time of the last key pressed or let go (0: none yet).
    uint64_t LastKeyTime() const { return lastKey_; }

    // The scripts' clock reads `scriptTime` at the machine's `machineTime`;
    // the events play from here on.
    void Resume(uint64_t scriptTime, uint64_t machineTime);
    // What is left of the scripts, for the next run.
    std::vector<Script> TakeScripts() { return std::move(scripts_); }
    // Whether the show is held by a script's Pause (carried to the next run
    // by a frame step back).
    bool PausedByScript() const { return pausedByScript_; }
    void SetPausedByScript(bool paused) { pausedByScript_ = paused; }
    // A frame was shown (machine's thread): while a script's Pause holds the
    // show, its next events come now.
    void FrameShown(uint64_t now);

private:
    struct PendingRelease {
        uint64_t at;
        pc::ScanKey key;
    };
    // The moment of a script's next event, when it is known (a music position
    // becomes known when the music gets there).
    std::optional<uint64_t> NextMoment(const Script& script, uint64_t now) const;
    void Fire(const KeyEvent& event, uint64_t now);
    // The scripts' events due at `now`, or all those a script's Pause lets come.
    void FireDue(uint64_t now);
    void Control(const KeyEvent& event, uint64_t now);
    bool HeldByScript() const { return pausedByScript_ && hooks_.paused && hooks_.paused(); }

    // The machine's time of a moment on the scripts' clock.
    uint64_t MachineTime(uint64_t scriptTime) const;

    pc::Machine& machine_;
    std::vector<Script> scripts_;
    KeyScriptHooks hooks_;
    bool active_ = true;
    // Machine time minus script time; runs after the first start behind the
    // scripts' clock by what they skipped.
    int64_t offset_ = 0;
    std::vector<PendingRelease> releases_;
    uint64_t musicCheck_ = 0;  // when the music position is looked at next
    uint64_t lastKey_ = 0;
    bool pausedByScript_ = false;
    bool awaitingFrame_ = false;  // a script's frame step is under way
};

// Headless, a program that waits for keys before its song starts (the demo's
// questions) would wait forever once the scripted keys have run out. A minute
// of virtual time after the last key, with none still to come and the song
// not started, `onStuck` runs, once, on the machine's thread.
class StuckWithoutKeys final : public pc::TimedDevice {
public:
    StuckWithoutKeys(pc::Machine& machine, const KeyScriptPlayer& keys, std::function<void()> onStuck);
    ~StuckWithoutKeys() override;
    StuckWithoutKeys(const StuckWithoutKeys&) = delete;
    StuckWithoutKeys& operator=(const StuckWithoutKeys&) = delete;

    uint64_t NextEventTime() const override;
    void OnEvent(uint64_t now) override;

    static constexpr uint64_t Patience = 60'000 * pc::NanosecondsPerMillisecond;

private:
    pc::Machine& machine_;
    const KeyScriptPlayer& keys_;
    std::function<void()> onStuck_;
    uint64_t nextCheck_ = 0;  // while keys may still come, a look each virtual second
    bool done_ = false;
};

}  // namespace host
