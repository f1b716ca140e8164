#include "platform/host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "platform/host/key_actions.h"
#include "platform/host/sdl_keys.h"
#include "platform/host/snapshots.h"
#include "platform/pc/keyboard.h"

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

void ToArgb(const pc::DisplaySnapshot& snapshot, std::vector<uint32_t>& argb) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = 0xFF000000u | uint32_t(Expand6To8(snapshot.dac[i * 3])) << 16 |
                     uint32_t(Expand6To8(snapshot.dac[i * 3 + 1])) << 8 | Expand6To8(snapshot.dac[i * 3 + 2]);
    }
    argb.resize(snapshot.pixels.size());
    const uint8_t* in = snapshot.pixels.data();
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = palette[in[i]];
}

Rectangle FourByThree(int width, int height) {
    Rectangle r{0, 0, width, height};
    if (int64_t(width) * 3 > int64_t(height) * 4) {
        r.width = int(int64_t(height) * 4 / 3);
        r.x = (width - r.width) / 2;
    } else {
        r.height = int(int64_t(width) * 3 / 4);
        r.y = (height - r.height) / 2;
    }
    return r;
}

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    Uint32 wakeEvent = 0;
    std::atomic<bool> wakePending{false};
    bool fullscreen = false;

    bool paused = false;
    std::string screenshotDirectory;
    WindowOptions options;
    Chapters chapters;
    int titleChapter = 0;
    int goingTo = 0;  // the chapter a seek goes to, until its first frame is on show
    uint64_t postedBeforeRun = 0;
    std::string title = Title;

    std::mutex frameMutex;
    pc::DisplaySnapshot latest;
    sound::MusicPosition latestPosition;
    uint64_t posted = 0;
    uint64_t shown = 0;
    pc::DisplaySnapshot showing;
    sound::MusicPosition showingPosition;
    std::vector<uint32_t> argb;
    // What the texture holds, so that a frame equal to it is not drawn again
    // (the show often holds a still picture for minutes).
    std::vector<uint8_t> texturePixels;
    std::array<uint8_t, 768> textureDac{};

    std::mutex keyMutex;
    std::vector<KeyAction> keys;
    std::vector<SDL_Scancode> swallowed;  // keys whose release belongs to the host
    std::vector<std::pair<SDL_Scancode, Uint32>> pressedAt;  // the last press of each key held

    ~Impl() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void QueueKey(KeyAction action) {
        std::lock_guard lock(keyMutex);
        keys.push_back(action);
    }

    void ToggleFullscreen() {
        fullscreen = !fullscreen;
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    void UpdateTitle() {
        const std::string wanted = WindowTitle(chapters, titleChapter, paused, goingTo);
        if (wanted == title) return;
        title = wanted;
        SDL_SetWindowTitle(window, title.c_str());
    }

    void TogglePause(pc::Machine& machine) {
        paused = !paused;
        machine.SetPaused(paused);
        UpdateTitle();
    }

    // Page Down, Page Up, Home: the run on show ends and a new one goes to
    // the chapter; the picture stays until it is there.
    void Seek(SeekKey key, pc::Machine& machine) {
        if (!options.seek) return;
        const int target = options.seek(key);
        if (target <= 0) return;
        goingTo = target;
        if (paused) {
            paused = false;
            machine.SetPaused(false);
        }
        UpdateTitle();
    }

    // The frame on show, as a snapshot, under the first free number.
    void WriteScreenshot() const {
        if (showing.width <= 0 || showing.height <= 0) {
            std::cerr << "tarnvale: no picture on show yet for a screenshot\n";
            return;
        }
        std::error_code failure;
        std::filesystem::create_directories(screenshotDirectory, failure);
        std::string base;
        for (int n = 1;; ++n) {
            base = screenshotDirectory + "/shot-" + std::to_string(n);
            if (!std::filesystem::exists(base + ".png", failure)) break;
        }
        std::string error;
        if (!WriteSnapshotFiles(base, showing, error)) {
            std::cerr << "tarnvale: " << error << "\n";
            return;
        }
        std::cerr << "tarnvale: screenshot " << base << ".png at " << Milliseconds(showing.time) << " ms, music "
                  << int(showingPosition.order) << ":" << int(showingPosition.row) << "\n";
    }

    // F9 and F12: keys of the host, like F11.
    bool HandleHostKey(SDL_Scancode code, pc::Machine& machine) {
        if (code == SDL_SCANCODE_F9) {
            TogglePause(machine);
        } else if (code == SDL_SCANCODE_F12) {
            WriteScreenshot();
        } else if (code == SDL_SCANCODE_PAGEDOWN) {
            Seek(SeekKey::NextChapter, machine);
        } else if (code == SDL_SCANCODE_PAGEUP) {
            Seek(SeekKey::ChapterStart, machine);
        } else if (code == SDL_SCANCODE_HOME) {
            Seek(SeekKey::FirstChapter, machine);
        } else {
            return false;
        }
        swallowed.push_back(code);
        return true;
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

    void HandleKey(const SDL_KeyboardEvent& event, pc::Machine& machine) {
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
        if (HandleHostKey(code, machine)) return;
        if (code == SDL_SCANCODE_ESCAPE && options.escape) options.escape();
        PressedAt(code) = event.timestamp;
        const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
        if (code == SDL_SCANCODE_F11 || (enter && (event.keysym.mod & KMOD_ALT))) {
            swallowed.push_back(code);
            ToggleFullscreen();
            return;
        }
        if (const auto key = PcKeyForScancode(code)) QueueKey({KeyAction::Press, *key});
    }

    // Takes the newest frame into the texture; false when there is none.
    bool TakeFrame() {
        {
            std::lock_guard lock(frameMutex);
            if (posted == shown) return false;
            std::swap(latest, showing);
            showingPosition = latestPosition;
            shown = posted;
        }
        if (shown > postedBeforeRun) goingTo = 0;
        if (showing.width <= 0 || showing.height <= 0) return false;
        if (!texture || textureWidth != showing.width || textureHeight != showing.height) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        showing.width, showing.height);
            if (!texture) return false;
            SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
            textureWidth = showing.width;
            textureHeight = showing.height;
            texturePixels.clear();
        }
        if (showing.pixels == texturePixels && showing.dac == textureDac) return false;
        texturePixels = showing.pixels;
        textureDac = showing.dac;
        ToArgb(showing, argb);
        SDL_UpdateTexture(texture, nullptr, argb.data(), showing.width * int(sizeof(uint32_t)));
        return true;
    }

    void Present() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (texture) {
            int width = 0, height = 0;
            SDL_GetRendererOutputSize(renderer, &width, &height);
            const Rectangle r = FourByThree(width, height);
            const SDL_Rect target{r.x, r.y, r.width, r.height};
            SDL_RenderCopy(renderer, texture, nullptr, &target);
        }
        SDL_RenderPresent(renderer);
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

constexpr const char* NoDisplay = "no display to open a window on (DISPLAY is not set); --headless runs without one";

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    // Ctrl+C and SIGTERM are the host's (see TerminationSignals), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is small: SDL's own renderer scales it at no cost worth
    // naming, and opens at once, where starting OpenGL takes a tenth of a
    // second or more before the first question can show. SDL_RENDER_DRIVER
    // in the environment still chooses another.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With no desktop to talk to, only the console's own display can show a
    // window; SDL's probes of the others would only print their complaints.
    const bool noDesktop = Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && Unset("SDL_VIDEODRIVER");
    if (noDesktop) SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (noDesktop) {
            error = NoDisplay;
            return nullptr;
        }
        error = std::string("cannot open a window (") + SDL_GetError() + "); --headless runs without one";
        return nullptr;
    }
    if (DrawsNowhere()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = NoDisplay;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->fullscreen = options.fullscreen;
    impl->screenshotDirectory = options.screenshotDirectory;
    impl->options = options;
    for (const std::string& name : options.chapterNames) impl->chapters.push_back({name, {}});
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    impl->window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, BaseWidth * options.scale,
                                    BaseHeight * options.scale, flags);
    if (impl->window) {
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    }
    impl->wakeEvent = SDL_RegisterEvents(1);
    if (!impl->window || !impl->renderer || impl->wakeEvent == Uint32(-1)) {
        error = std::string("cannot open a window (") + SDL_GetError() + "); --headless runs without one";
        return nullptr;
    }
    impl->Present();
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::Post(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    {
        std::lock_guard lock(impl_->frameMutex);
        impl_->latest = snapshot;
        impl_->latestPosition = position;
        ++impl_->posted;
    }
    if (!impl_->wakePending.exchange(true)) Wake();
}

void Window::Wake() {
    SDL_Event event{};
    event.type = impl_->wakeEvent;
    SDL_PushEvent(&event);
}

void Window::DeliverKeys(pc::Machine& machine) {
    std::vector<KeyAction> actions;
    {
        std::lock_guard lock(impl_->keyMutex);
        if (impl_->keys.empty()) return;
        actions.swap(impl_->keys);
    }
    DeliverKeyActions(actions, machine.keyboard());
}

void Window::Run(pc::Machine& machine, const std::atomic<bool>& programEnded) {
    Impl& w = *impl_;
    bool exitRequested = false;
    {
        std::lock_guard lock(w.frameMutex);
        w.postedBeforeRun = w.posted;
    }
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
                            if (w.options.closed) w.options.closed();
                            machine.RequestExit(0);
                        }
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP: w.HandleKey(event.key, machine); break;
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
        if (w.TakeFrame() || redraw) w.Present();
        w.titleChapter = machine.Chapter();
        w.UpdateTitle();
    }
}

}  // namespace host
