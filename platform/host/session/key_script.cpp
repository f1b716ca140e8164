#include "platform/host/session/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/sound/audio_capture.h"
#include "platform/sound/position.h"

namespace host {

namespace {

constexpr uint32_t MaxHoldMilliseconds = 600'000;
// How often a script waiting for a music position looks at the music.
constexpr uint64_t MusicCheckInterval = pc::NanosecondsPerMillisecond;

std::optional<uint32_t> ParseHold(const std::string& text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    if (value == 0 || value > MaxHoldMilliseconds) return {};
    return value;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Lower(const std::string& name) {
    std::string lower;
    for (const char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The host's controls by name; Left and Right are also the PC's keys.
std::optional<ScriptControl> ControlByName(const std::string& name) {
    using Kind = ScriptControl::Kind;
    const std::string lower = Lower(name);
    if (lower == "pagedown") return ScriptControl{Kind::Seek, SeekKey::NextChapter};
    if (lower == "pageup") return ScriptControl{Kind::Seek, SeekKey::ChapterStart};
    if (lower == "home") return ScriptControl{Kind::Seek, SeekKey::FirstChapter};
    if (lower == "left") return ScriptControl{Kind::Seek, SeekBy{-ShortSeekNanoseconds}};
    if (lower == "right") return ScriptControl{Kind::Seek, SeekBy{ShortSeekNanoseconds}};
    if (lower == "pause") return ScriptControl{Kind::Pause};
    if (lower == "step") return ScriptControl{Kind::Step};
    if (lower == "stepback") return ScriptControl{Kind::StepBack};
    return std::nullopt;
}

// seek=WHEN: a moment as --from has it, +SECONDS or -SECONDS from the frame on show.
std::optional<ScriptControl> ParseSeek(const std::string& word, std::string& error) {
    std::string when = word.substr(5);
    const bool back = !when.empty() && when[0] == '-';
    if (back) when[0] = '+';
    const auto moment = ParseMoment(when, error);
    if (!moment) {
        error = "'" + word + "': " + (when.empty() ? "seek= needs a moment" : error) + ", or -SECONDS";
        return std::nullopt;
    }
    if (moment->kind == Moment::Kind::After) {
        const int64_t by = int64_t(moment->nanoseconds);
        return ScriptControl{ScriptControl::Kind::Seek, SeekBy{back ? -by : by}};
    }
    return ScriptControl{ScriptControl::Kind::Seek, SeekToMoment{*moment}};
}

}  // namespace

std::optional<std::vector<KeyEvent>> ParseKeyScript(const std::string& text, std::string& error) {
    std::vector<KeyEvent> events;
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ';');) {
        const std::vector<std::string> words = Words(entry);
        if (words.empty()) continue;
        if (words.size() > 3 || words.size() < 2) {
            error = "'" + entry + "' is not a key event: use WHEN KEY [HOLD_MS]";
            return std::nullopt;
        }
        KeyEvent event;
        const auto when = ParseMoment(words[0], error);
        if (!when) return std::nullopt;
        event.when = *when;
        if (Lower(words[1]).rfind("seek=", 0) == 0) {
            event.control = ParseSeek(words[1], error);
            if (!event.control) return std::nullopt;
        } else {
            event.control = ControlByName(words[1]);
        }
        const auto key = event.control && Lower(words[1]) != "left" && Lower(words[1]) != "right"
                             ? std::nullopt
                             : pc::KeyByName(words[1]);
        if (!key && !event.control) {
            error = "unknown key '" + words[1] +
                    "': use Esc, Enter, Up, Down, Left, Right, Space, a letter, a digit, 0xNN, "
                    "PageDown, PageUp, Home or seek=WHEN to seek, Pause, Step or StepBack";
            return std::nullopt;
        }
        if (event.control && words.size() == 3) {
            error = "'" + entry + "': " +
                    (event.control->kind == ScriptControl::Kind::Seek ? "a seek key takes no hold time"
                                                                      : "Pause, Step and StepBack take no hold time");
            return std::nullopt;
        }
        if (key) event.key = *key;
        event.pcKeyBeforeShow = key && event.control;
        if (words.size() == 3) {
            const auto hold = ParseHold(words[2]);
            if (!hold) {
                error = "hold time '" + words[2] + "' must be 1 to " + std::to_string(MaxHoldMilliseconds) +
                        " milliseconds";
                return std::nullopt;
            }
            event.holdMilliseconds = *hold;
        }
        events.push_back(event);
    }
    error = KeysOutOfOrder(events);
    if (!error.empty()) return std::nullopt;
    return events;
}

std::string KeysOutOfOrder(const std::vector<KeyEvent>& events) {
    // The earliest time the next key can play, and the key that sets it.
    uint64_t earliest = 0;
    const KeyEvent* timeSetter = nullptr;
    const KeyEvent* lastMusic = nullptr;
    for (const KeyEvent& event : events) {
        const Moment& when = event.when;
        const KeyEvent* before = nullptr;
        switch (when.kind) {
            case Moment::Kind::Time:
                if (timeSetter && when.nanoseconds < earliest) before = timeSetter;
                earliest = when.nanoseconds;
                timeSetter = &event;
                break;
            case Moment::Kind::After: earliest += when.nanoseconds; break;
            case Moment::Kind::Music:
                if (lastMusic && !MusicAtOrPast(when.music, lastMusic->when.music)) before = lastMusic;
                lastMusic = &event;
                break;
        }
        if (before) {
            return "the key at " + when.text + " comes after the one at " + before->when.text +
                   " in the script but before it in time: write the keys in the order they play";
        }
    }
    return {};
}

std::optional<std::vector<KeyEvent>> AnswersScript(const std::string& text, std::string& error) {
    static constexpr const char* Questions[4] = {"sound card", "port", "IRQ", "DMA channel"};
    static constexpr unsigned Items[4] = {5, 6, 5, 5};
    std::vector<KeyEvent> events;
    std::istringstream in(text);
    std::string item;
    int question = 0;
    for (; std::getline(in, item, ','); ++question) {
        unsigned number = 0;
        const auto [end, failure] = std::from_chars(item.data(), item.data() + item.size(), number);
        if (question >= 4 || item.empty() || failure != std::errc() || end != item.data() + item.size() ||
            number < 1 || number > Items[question]) {
            error = question >= 4 ? std::string("takes four item numbers: C,P,I,D")
                                  : "the " + std::string(Questions[question]) + " answer '" + item +
                                        "' must be an item number from 1 to " + std::to_string(Items[question]);
            return std::nullopt;
        }
        Moment now;
        now.text = "t=0";
        for (unsigned down = 1; down < number; ++down) events.push_back({now, pc::Keys::Down, 0, std::nullopt});
        events.push_back({now, pc::Keys::Enter, 0, std::nullopt});
    }
    if (question != 4) {
        error = "takes four item numbers: C,P,I,D";
        return std::nullopt;
    }
    return events;
}

KeyScriptPlayer::KeyScriptPlayer(pc::Machine& machine, std::vector<std::vector<KeyEvent>> scripts,
                                 KeyScriptHooks hooks)
    : machine_(machine), hooks_(std::move(hooks)) {
    for (auto& events : scripts) {
        if (!events.empty()) scripts_.push_back({std::move(events)});
    }
    machine_.AddTimedDevice(this);
}

KeyScriptPlayer::KeyScriptPlayer(pc::Machine& machine, std::vector<Script> scripts, KeyScriptHooks hooks)
    : machine_(machine), scripts_(std::move(scripts)), hooks_(std::move(hooks)), active_(false) {
    machine_.AddTimedDevice(this);
}

void KeyScriptPlayer::Resume(uint64_t scriptTime, uint64_t machineTime) {
    offset_ = int64_t(machineTime) - int64_t(scriptTime);
    active_ = true;
    machine_.Reschedule();
}

uint64_t KeyScriptPlayer::MachineTime(uint64_t scriptTime) const {
    const int64_t time = int64_t(scriptTime) + offset_;
    return time < 0 ? 0 : uint64_t(time);
}

KeyScriptPlayer::~KeyScriptPlayer() { machine_.RemoveTimedDevice(this); }

std::optional<uint64_t> KeyScriptPlayer::NextMoment(const Script& script, uint64_t now) const {
    const Moment& when = script.events[script.next].when;
    // A music moment is met on the machine's clock; the others are on the scripts'.
    if (when.kind == Moment::Kind::Music) return MomentTime(when, 0, sound::PositionNow(machine_), now);
    return MachineTime(*MomentTime(when, script.previous, {}, 0));
}

uint64_t KeyScriptPlayer::NextEventTime() const {
    uint64_t next = pc::Never;
    for (const PendingRelease& release : releases_) next = std::min(next, release.at);
    if (!active_) return next;
    for (const Script& script : scripts_) {
        if (script.next >= script.events.size()) continue;
        const Moment& when = script.events[script.next].when;
        if (when.kind == Moment::Kind::Music) {
            next = std::min(next, musicCheck_);
        } else {
            next = std::min(next, *NextMoment(script, 0));
        }
    }
    return next;
}

void KeyScriptPlayer::OnEvent(uint64_t now) {
    pc::KeyboardController& keyboard = machine_.keyboard();
    for (auto it = releases_.begin(); it != releases_.end();) {
        if (it->at <= now) {
            keyboard.Release(it->key);
            lastKey_ = now;
            it = releases_.erase(it);
        } else {
            ++it;
        }
    }
    FireDue(now);
    musicCheck_ = now + MusicCheckInterval;
}

void KeyScriptPlayer::FrameShown(uint64_t now) {
    awaitingFrame_ = false;
    if (HeldByScript()) FireDue(now);
}

void KeyScriptPlayer::FireDue(uint64_t now) {
    for (Script& script : scripts_) {
        while (active_ && !awaitingFrame_ && script.next < script.events.size()) {
            // A script's own Pause holds no time to wait for: its events come at once.
            const bool held = HeldByScript();
            const auto moment = held ? std::optional<uint64_t>(now) : NextMoment(script, now);
            if (!moment || *moment > now) break;
            const KeyEvent& event = script.events[script.next];
            script.previous = uint64_t(std::max<int64_t>(int64_t(*moment) - offset_, 0));
            ++script.next;
            if (event.control) {
                Control(event, now);
                continue;
            }
            Fire(event, now);
        }
    }
    if (pausedByScript_ && !awaitingFrame_ && active_ && Finished() && HeldByScript() && hooks_.overWhilePaused) {
        hooks_.overWhilePaused();
    }
}

void KeyScriptPlayer::Control(const KeyEvent& event, uint64_t now) {
    using Kind = ScriptControl::Kind;
    const ControlResult result = hooks_.control ? hooks_.control(*event.control) : ControlResult::NotOn;
    if (result == ControlResult::RunEnds) {
        // The run ends here; the rest of the scripts waits for the next one.
        active_ = false;
        pausedByScript_ = event.control->kind == Kind::StepBack;
        return;
    }
    if (result == ControlResult::NotOn) {
        if (event.pcKeyBeforeShow) Fire(event, now);
        return;
    }
    const bool paused = hooks_.paused && hooks_.paused();
    if (event.control->kind == Kind::Pause || event.control->kind == Kind::Step) pausedByScript_ = paused;
    awaitingFrame_ = result == ControlResult::Stepping;
}

void KeyScriptPlayer::Fire(const KeyEvent& event, uint64_t now) {
    pc::KeyboardController& keyboard = machine_.keyboard();
    if (event.key == pc::Keys::Escape && hooks_.escape) hooks_.escape();
    lastKey_ = now;
    if (event.holdMilliseconds == 0) {
        keyboard.Tap(event.key);
        return;
    }
    keyboard.Press(event.key);
    releases_.push_back({now + uint64_t(event.holdMilliseconds) * pc::NanosecondsPerMillisecond, event.key});
}

bool KeyScriptPlayer::Finished() const {
    if (!releases_.empty()) return false;
    return std::all_of(scripts_.begin(), scripts_.end(),
                       [](const Script& s) { return s.next >= s.events.size(); });
}

bool KeyScriptPlayer::KeysToComeWithoutMusic() const {
    if (!releases_.empty()) return true;
    return std::any_of(scripts_.begin(), scripts_.end(), [](const Script& s) {
        return s.next < s.events.size() && s.events[s.next].when.kind != Moment::Kind::Music;
    });
}

StuckWithoutKeys::StuckWithoutKeys(pc::Machine& machine, const KeyScriptPlayer& keys, std::function<void()> onStuck)
    : machine_(machine), keys_(keys), onStuck_(std::move(onStuck)) {
    machine_.AddTimedDevice(this);
}

StuckWithoutKeys::~StuckWithoutKeys() { machine_.RemoveTimedDevice(this); }

uint64_t StuckWithoutKeys::NextEventTime() const {
    return done_ ? pc::Never : std::max(keys_.LastKeyTime() + Patience, nextCheck_);
}

void StuckWithoutKeys::OnEvent(uint64_t now) {
    if (sound::SongTimingNow(machine_).started) {
        done_ = true;  // past the questions
        return;
    }
    if (now < keys_.LastKeyTime() + Patience || keys_.KeysToComeWithoutMusic()) {
        nextCheck_ = now + 1000 * pc::NanosecondsPerMillisecond;
        return;
    }
    done_ = true;
    onStuck_();
}

}  // namespace host
