// Scripted keys: a list of "WHEN KEY [HOLD_MS]" separated by ';', played into
// the keyboard controller as the virtual clock reaches each moment. A key
// with a hold time is pressed for that long (and repeats while held); a key
// without one is a tap (see KeyboardController::Tap).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/moments.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace host {

struct KeyEvent {
    Moment when;
    pc::ScanKey key;
    uint32_t holdMilliseconds = 0;  // 0: a tap
};

std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& text, std::string& error);

// The taps that answer the four setup questions with item numbers C,P,I,D:
// Down until the item, then Enter, for each question.
std::optional<std::vector<KeyEvent>> AnswersScript(const std::string& text, std::string& error);

class KeyScriptPlayer final : public pc::TimedDevice {
public:
    // Plays each script on its own; `+SECONDS` counts within a script.
    KeyScriptPlayer(pc::Machine& machine, std::vector<std::vector<KeyEvent>> scripts);
    ~KeyScriptPlayer() override;
    KeyScriptPlayer(const KeyScriptPlayer&) = delete;
    KeyScriptPlayer& operator=(const KeyScriptPlayer&) = delete;

    uint64_t NextEventTime() const override;
    void OnEvent(uint64_t now) override;
    bool Finished() const;

private:
    struct Script {
        std::vector<KeyEvent> events;
        size_t next = 0;
        uint64_t previous = 0;  // the moment of the event before `next`
    };
    struct PendingRelease {
        uint64_t at;
        pc::ScanKey key;
    };
    // The moment of a script's next event, when it is known (a music position
    // becomes known when the music gets there).
    std::optional<uint64_t> NextMoment(const Script& script, uint64_t now) const;
    void Fire(const KeyEvent& event, uint64_t now);

    pc::Machine& machine_;
    std::vector<Script> scripts_;
    std::vector<PendingRelease> releases_;
    uint64_t musicCheck_ = 0;  // when the music position is looked at next
};

}  // namespace host
