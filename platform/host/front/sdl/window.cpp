#include "platform/host/front/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "platform/host/front/sdl/audio_device_check.h"
#include "platform/host/front/sdl/sdl_audio_output.h"
#include "platform/host/front/sdl/sdl_keys.h"
#include "platform/host/outputs/snapshot_files.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/host/front/sdl/sdl_picture.h"
#include "platform/host/session/moments.h"
#include "platform/host/session/seek_times.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace host {

namespace {

constexpr const char* Title = "Tarnvale";
constexpr int BaseWidth = 320, BaseHeight = 240;
constexpr Uint32 WaitMilliseconds = 20;
// SDL takes a release and a press of the same key within 2 ms for the host's
// key repeat (X sends its autorepeat that way), so taps sent that fast arrive
// as one press and its "repeats". The host's own repeat starts far later than
// this after the press: a repeat sooner is a tap of its own.
constexpr Uint32 RetapMilliseconds = 200;

}  // namespace

struct Window::Impl {
    Impl(const WindowOptions& o, ViewerControls& v, KeyQueue& k) : options(o), viewer(v), keys(k) {}

    SDL_Window* window = nullptr;
    std::unique_ptr<SdlPicture> picture;
    Uint32 wakeEvent = 0;
    std::atomic<bool> wakePending{false};
    bool fullscreen = false;

    WindowOptions options;
    ViewerControls& viewer;
    KeyQueue& keys;
    std::string title = Title;

    std::mutex frameMutex;
    pc::DisplayFrame latest;
    sound::MusicPosition latestPosition;
    uint64_t posted = 0;
    uint64_t shown = 0;
    bool tookFrame = false;  // the window's thread's: a frame was taken since the last look
    pc::DisplayFrame showing;
    sound::MusicPosition showingPosition;

    // Shared by the runs; closed once the last run's machine lets it go.
    std::shared_ptr<SdlAudioDevice> audio;

    std::vector<SDL_Scancode> swallowed;  // keys whose release belongs to the host
    std::vector<std::pair<SDL_Scancode, Uint32>> pressedAt;  // the last press of each key held

    ~Impl() {
        picture.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void QueueKey(KeyAction action) { keys.Push(action); }

    void ToggleFullscreen() {
        fullscreen = !fullscreen;
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    // The chapter on show, "paused" or where a seek goes, as the session has it.
    void UpdateTitle() {
        const std::string wanted = ViewerTitle(viewer.chapters(), viewer.State());
        if (wanted == title) return;
        title = wanted;
        SDL_SetWindowTitle(window, title.c_str());
    }

    // The frame on show, as a snapshot, under the first free number.
    void WriteScreenshot() const {
        if (showing.width <= 0 || showing.height <= 0) {
            std::cerr << "tarnvale: no picture on show yet for a screenshot\n";
            return;
        }
        std::error_code failure;
        std::filesystem::create_directories(options.screenshotDirectory, failure);
        std::string base;
        for (int n = 1;; ++n) {
            base = options.screenshotDirectory + "/shot-" + std::to_string(n);
            if (!std::filesystem::exists(base + ".png", failure)) break;
        }
        std::string error;
        if (!WriteSnapshotFiles(base, showing, error)) {
            std::cerr << "tarnvale: " << error << "\n";
            return;
        }
        std::cerr << "tarnvale: screenshot " << base << ".png at " << Milliseconds(showing.time) << " ms, music at order "
                  << int(showingPosition.order) << " row " << int(showingPosition.row) << "\n";
    }

    // F9, F12, the seeks and the media keys: keys of the host, like F11.
    bool HandleHostKey(SDL_Scancode code) {
        if (code == SDL_SCANCODE_F9 || code == SDL_SCANCODE_AUDIOPLAY) {
            viewer.TogglePause();
        } else if (code == SDL_SCANCODE_F12) {
            WriteScreenshot();
        } else if (code == SDL_SCANCODE_PAGEDOWN || code == SDL_SCANCODE_AUDIONEXT) {
            viewer.Seek(SeekKey::NextChapter);
        } else if (code == SDL_SCANCODE_PAGEUP || code == SDL_SCANCODE_AUDIOPREV) {
            viewer.Seek(SeekKey::ChapterStart);
        } else if (code == SDL_SCANCODE_HOME) {
            viewer.Seek(SeekKey::FirstChapter);
        } else if (!HandleShowKey(code)) {
            return false;
        }
        swallowed.push_back(code);
        UpdateTitle();
        return true;
    }

    // Once the show is on, the arrows seek, Space pauses and '.' and ','
    // step a frame; during the questions they are the PC's.
    bool HandleShowKey(SDL_Scancode code) {
        if (!viewer.ShowOn()) return false;
        switch (code) {
            case SDL_SCANCODE_LEFT: viewer.Seek(SeekBy{-ShortSeekNanoseconds}); return true;
            case SDL_SCANCODE_RIGHT: viewer.Seek(SeekBy{ShortSeekNanoseconds}); return true;
            case SDL_SCANCODE_DOWN: viewer.Seek(SeekBy{-LongSeekNanoseconds}); return true;
            case SDL_SCANCODE_UP: viewer.Seek(SeekBy{LongSeekNanoseconds}); return true;
            case SDL_SCANCODE_SPACE: viewer.TogglePause(); return true;
            case SDL_SCANCODE_PERIOD: viewer.StepFrame(); return true;
            case SDL_SCANCODE_COMMA: viewer.StepBack(); return true;
            default: return false;
        }
    }

    Uint32& PressedAt(SDL_Scancode code) {
        for (auto& [key, time] : pressedAt) {
            if (key == code) return time;
        }
        return pressedAt.emplace_back(code, 0).second;
    }

    // The emulated keyboard repeats a held key by itself; only a quick
    // "repeat" (see RetapMilliseconds) is passed on, as a release and a press.
    void HandleRepeat(SDL_Scancode code, Uint32 timestamp) {
        if (std::find(swallowed.begin(), swallowed.end(), code) != swallowed.end()) return;
        const auto key = PcKeyForScancode(code);
        Uint32& pressed = PressedAt(code);
        if (!key || timestamp - pressed >= RetapMilliseconds) return;
        pressed = timestamp;
        QueueKey({KeyAction::Release, *key});
        QueueKey({KeyAction::Press, *key});
    }

    void HandleKey(const SDL_KeyboardEvent& event) {
        const SDL_Scancode code = event.keysym.scancode;
        if (event.type == SDL_KEYUP) {
            const auto it = std::find(swallowed.begin(), swallowed.end(), code);
            if (it != swallowed.end()) {
                swallowed.erase(it);
                return;
            }
            if (const auto key = PcKeyForScancode(code)) QueueKey({KeyAction::Release, *key});
            return;
        }
        if (event.repeat) {
            HandleRepeat(code, event.timestamp);
            return;
        }
        if (HandleHostKey(code)) return;
        if (code == SDL_SCANCODE_ESCAPE) viewer.EscapeTyped();
        PressedAt(code) = event.timestamp;
        const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
        if (code == SDL_SCANCODE_F11 || (enter && (event.keysym.mod & KMOD_ALT))) {
            swallowed.push_back(code);
            ToggleFullscreen();
            return;
        }
        if (const auto key = PcKeyForScancode(code)) QueueKey({KeyAction::Press, *key});
    }

    // Takes the newest frame; true when its picture differs from the one drawn.
    bool TakeFrame() {
        {
            std::lock_guard lock(frameMutex);
            if (posted == shown) return false;
            std::swap(latest, showing);
            showingPosition = latestPosition;
            shown = posted;
            tookFrame = true;
        }
        return picture->Differs(showing);
    }

};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

namespace {

// Without a display SDL falls back to a driver that draws nowhere: the window
// would never be seen and no key could reach the program. Unless the user asked
// for such a driver, that is no window at all.
bool DrawsNowhere() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

bool Unset(const char* name) {
    const char* value = SDL_getenv(name);
    return !value || !*value;
}

// The largest scale up to `asked` whose window fits the screen's usable area
// (never below 1); a line says so when it is smaller than asked.
int ScaleThatFits(int asked) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return asked;
    int scale = asked;
    while (scale > 1 && (BaseWidth * scale > usable.w || BaseHeight * scale > usable.h)) --scale;
    if (scale < asked) {
        std::cerr << "tarnvale: --scale " << asked << " (" << BaseWidth * asked << "x" << BaseHeight * asked
                  << ") does not fit the screen's " << usable.w << "x" << usable.h << ": the window opens at --scale "
                  << scale << " (" << BaseWidth * scale << "x" << BaseHeight * scale << ")\n";
    }
    return scale;
}

constexpr const char* NoDisplay = "no display to open a window on (DISPLAY is not set); --headless runs without one";

// Why no window could be opened, naming the display that was asked for.
std::string NoDisplayLine() {
    if (!Unset("DISPLAY")) {
        return "the display " + std::string(std::getenv("DISPLAY")) + " (DISPLAY) did not answer; --headless runs without one";
    }
    if (!Unset("WAYLAND_DISPLAY")) {
        return "the Wayland display " + std::string(std::getenv("WAYLAND_DISPLAY")) +
               " (WAYLAND_DISPLAY) did not answer; --headless runs without one";
    }
    return NoDisplay;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, ViewerControls& viewer, std::string& error) {
    // Ctrl+C and SIGTERM are the host's (see TerminationSignals), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface is plain memory that SDL puts on the screen, not a
    // texture of a renderer of its own (under Xvfb that would be OpenGL drawn
    // in software, for every frame).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With no desktop to talk to, only the console's own display can show a
    // window; SDL's probes of the others would only print their complaints.
    // With one kind of desktop named, only that one is asked: a display that
    // does not answer is then named, not followed by the others' complaints.
    const bool noDesktop = Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && Unset("SDL_VIDEODRIVER");
    const bool oneDesktop = Unset("SDL_VIDEODRIVER") && Unset("DISPLAY") != Unset("WAYLAND_DISPLAY");
    if (noDesktop) SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm");
    if (oneDesktop) SDL_SetHint(SDL_HINT_VIDEODRIVER, Unset("DISPLAY") ? "wayland" : "x11");
    // A Wayland display named relative to a runtime folder that is not set
    // cannot be found (and the library would say so on the terminal).
    if (oneDesktop && Unset("DISPLAY") && Unset("XDG_RUNTIME_DIR") && SDL_getenv("WAYLAND_DISPLAY")[0] != '/') {
        error = NoDisplayLine();
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (noDesktop || oneDesktop) {
            error = NoDisplayLine();
            return nullptr;
        }
        error = std::string("cannot open a window (") + SDL_GetError() + "); --headless runs without one";
        return nullptr;
    }
    if (DrawsNowhere()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = NoDisplayLine();
        return nullptr;
    }
    std::unique_ptr<Window> opened(new Window(nullptr));
    opened->impl_ = std::make_unique<Impl>(options, viewer, opened->keys_);
    Impl* impl = opened->impl_.get();
    impl->fullscreen = options.fullscreen;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int scale = options.fullscreen ? options.scale : ScaleThatFits(options.scale);
    impl->window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, BaseWidth * scale,
                                    BaseHeight * scale, flags);
    impl->picture = std::make_unique<SdlPicture>(impl->window, options.crt);
    const bool drawable = impl->picture->Drawable();
    impl->wakeEvent = SDL_RegisterEvents(1);
    if (!impl->window || !drawable || impl->wakeEvent == Uint32(-1)) {
        error = std::string("cannot open a window (") + SDL_GetError() + "); --headless runs without one";
        return nullptr;
    }
    impl->picture->Present(impl->showing, false);
    // Said before the questions, not after them.
    if (!options.mute) {
        if (const std::string problem = AudioDeviceProblem(); !problem.empty()) SayNoAudioDevice(problem);
    }
    return opened;
}

void Window::RunPrepared(pc::Machine& machine, bool) {
    if (impl_->options.mute) return;
    if (!impl_->audio) impl_->audio = std::make_shared<SdlAudioDevice>();
    InstallSdlAudioOutput(machine, impl_->audio);
}

void Window::Post(const pc::DisplayFrame& frame, sound::MusicPosition position) {
    {
        std::lock_guard lock(impl_->frameMutex);
        impl_->latest = frame;
        impl_->latestPosition = position;
        ++impl_->posted;
    }
    if (!impl_->wakePending.exchange(true)) Wake();
}

std::string Window::Complete(pc::Machine&) {
    impl_.reset();
    return {};
}

void Window::Discard(pc::Machine&) { impl_.reset(); }

void Window::Wake() {
    if (!impl_) return;
    SDL_Event event{};
    event.type = impl_->wakeEvent;
    SDL_PushEvent(&event);
}

void Window::Run(pc::Machine&, const std::atomic<bool>& programEnded) {
    Impl& w = *impl_;
    bool exitRequested = false;
    while (!programEnded.load()) {
        bool redraw = false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, WaitMilliseconds)) {
            do {
                switch (event.type) {
                    case SDL_QUIT:
                        if (!exitRequested) {
                            exitRequested = true;
                            SDL_HideWindow(w.window);
                            w.viewer.Close();
                        }
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP: w.HandleKey(event.key); break;
                    case SDL_WINDOWEVENT:
                        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                            w.QueueKey({KeyAction::ReleaseAll, {}});
                        }
                        redraw = true;
                        break;
                    default: break;
                }
            } while (SDL_PollEvent(&event));
        }
        w.wakePending.store(false);
        const bool newPicture = w.TakeFrame();
        if (newPicture || redraw) w.picture->Present(w.showing, newPicture);
        if (w.tookFrame) seek_times::PictureShown();  // also when its picture is the one on screen
        w.tookFrame = false;
        w.UpdateTitle();
    }
}

}  // namespace host
