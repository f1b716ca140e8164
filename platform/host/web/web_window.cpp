// The window host in a web page. Design: main() runs on a worker (emscripten's
// PROXY_TO_PTHREAD), so the demo thread blocks and sleeps exactly as it does
// natively; the page's own thread never runs the program. It pulls the newest
// frame from here on each animation frame (tarnvale_web_take_frame) and hands
// keys in (tarnvale_web_key); both cross threads through the mutexes below,
// as the SDL window's events do.
#include <emscripten/emscripten.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/frame_scaler.h"
#include "platform/host/key_actions.h"
#include "platform/host/moments.h"
#include "platform/host/snapshots.h"
#include "platform/host/web/web_keys.h"
#include "platform/host/window.h"
#include "platform/pc/keyboard.h"
#include "platform/sound/position.h"

namespace host {

namespace {

// What the page and the window share.
struct PageLink {
    std::mutex frameMutex;
    pc::DisplaySnapshot latest;
    uint64_t posted = 0;
    uint64_t taken = 0;
    int position = -1;  // order * 256 + row of the newest frame
    // The page may keep the first frame at or past a moment on the canvas
    // (a picture to compare); the program runs on meanwhile.
    std::optional<Moment> holdAt;
    bool holding = false;
    std::atomic<pc::Machine*> machine{nullptr};  // while the window runs
    bool paused = false;
    std::vector<uint8_t> rgba;  // the frame the page was last given
    int width = 0, height = 0;
    WindowOptions options;  // the chapters, the seeks, --crt
    int goingTo = 0;        // the chapter a seek goes to, until a frame of it arrives
    // --crt: the page gets the picture drawn at this size, as the window draws it.
    static constexpr int CrtWidth = 960, CrtHeight = 720;
    std::unique_ptr<FrameScaler> crtScaler;
    std::vector<uint32_t> crtPixels;

    std::mutex keyMutex;
    std::vector<KeyAction> keys;

    void QueueKey(KeyAction action) {
        std::lock_guard lock(keyMutex);
        keys.push_back(action);
    }

    // The newest frame as RGBA bytes through its DAC; null when none is new.
    const uint8_t* TakeFrame() {
        std::lock_guard lock(frameMutex);
        if (posted == taken || latest.width <= 0 || latest.height <= 0) return nullptr;
        taken = posted;
        uint8_t palette[256][4];
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) palette[i][c] = Expand6To8(latest.dac[size_t(i * 3 + c)]);
            palette[i][3] = 0xFF;
        }
        if (options.crt) return TakeCrtFrame();
        width = latest.width;
        height = latest.height;
        rgba.resize(latest.pixels.size() * 4);
        for (size_t i = 0; i < latest.pixels.size(); ++i) {
            const uint8_t* colour = palette[latest.pixels[i]];
            std::copy(colour, colour + 4, &rgba[i * 4]);
        }
        return rgba.data();
    }

    const uint8_t* TakeCrtFrame() {
        if (!crtScaler) crtScaler = std::make_unique<FrameScaler>(CrtWidth, CrtHeight, true);
        crtPixels.resize(size_t(CrtWidth) * CrtHeight);
        crtScaler->ToBgr0(latest, reinterpret_cast<uint8_t*>(crtPixels.data()), CrtWidth * 4);
        width = CrtWidth;
        height = CrtHeight;
        rgba.resize(crtPixels.size() * 4);
        for (size_t i = 0; i < crtPixels.size(); ++i) {
            const uint32_t p = crtPixels[i];
            rgba[i * 4] = uint8_t(p >> 16);
            rgba[i * 4 + 1] = uint8_t(p >> 8);
            rgba[i * 4 + 2] = uint8_t(p);
            rgba[i * 4 + 3] = 0xFF;
        }
        return rgba.data();
    }
};

// The page talks to the one window of the run.
std::mutex currentMutex;
PageLink* current = nullptr;
std::optional<Moment> pendingHold;  // asked for before the window opened

bool Reached(const Moment& moment, uint64_t now, sound::MusicPosition position) {
    if (moment.kind == Moment::Kind::Music) return MusicAtOrPast(position, moment.music);
    return now >= moment.nanoseconds;
}

}  // namespace

struct Window::Impl : PageLink {};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    std::lock_guard lock(currentMutex);
    current = impl_.get();
    current->holdAt = pendingHold;
}

Window::~Window() {
    std::lock_guard lock(currentMutex);
    if (current == impl_.get()) current = nullptr;
}

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string&) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::Post(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position) {
    const uint64_t now = pc::Machine::Current().Now();
    std::lock_guard lock(impl_->frameMutex);
    if (impl_->holding) return;
    impl_->latest = snapshot;
    impl_->position = position.order * 256 + position.row;
    ++impl_->posted;
    impl_->goingTo = 0;
    if (impl_->holdAt && Reached(*impl_->holdAt, now, position)) {
        impl_->holdAt.reset();
        impl_->holding = true;
    }
}

void Window::Wake() {}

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
    // The page draws by itself; this thread only waits for the program.
    impl_->machine.store(&machine);
    while (!programEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    impl_->machine.store(nullptr);
}

}  // namespace host

// The page's side, called on the browser's thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* tarnvale_web_take_frame() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? host::current->TakeFrame() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_frame_width() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? host::current->width : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_frame_height() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? host::current->height : 0;
}

// 1 when the PC has the key of this KeyboardEvent.code.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_is_pc_key(const char* code) { return host::PcKeyForDomCode(code) ? 1 : 0; }

// A key went down (down != 0) or up; 1 when the PC has the key.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_key(const char* code, int down) {
    const auto key = host::PcKeyForDomCode(code);
    if (!key) return 0;
    std::lock_guard lock(host::currentMutex);
    if (host::current) {
        using Kind = host::KeyAction::Kind;
        host::current->QueueKey({down ? Kind::Press : Kind::Release, *key});
        if (down && *key == pc::Keys::Escape && host::current->options.escape) host::current->options.escape();
    }
    return 1;
}

// The chapters, for the page's seek bar: how many, and each one's name and
// the music position (order * 256 + row) at which the timeline starts it.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter_count() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? int(host::current->options.chapters.size()) : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tarnvale_web_chapter_name(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || chapter < 1 || chapter > int(host::current->options.chapters.size())) return "";
    return host::current->options.chapters[size_t(chapter - 1)].name.c_str();
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter_music(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || chapter < 1 || chapter > int(host::current->options.chapters.size())) return -1;
    const sound::MusicPosition music = host::current->options.chapters[size_t(chapter - 1)].music;
    return music.order * 256 + music.row;
}

// The chapter on show (0 before the show), or the one a seek goes to.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return 0;
    pc::Machine* machine = host::current->machine.load();
    return machine ? machine->Chapter() : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_going_to() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return 0;
    std::lock_guard frameLock(host::current->frameMutex);
    return host::current->goingTo;
}

// Page Down (0), Page Up (1), Home (2) as in the window, or straight to a
// chapter (the seek bar): a new run to its start. The chapter it goes to, or 0.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek(int key) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || !host::current->options.seek || key < 0 || key > 2) return 0;
    const int target = host::current->options.seek(static_cast<host::SeekKey>(key));
    std::lock_guard frameLock(host::current->frameMutex);
    if (target > 0) host::current->goingTo = target;
    return target;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek_chapter(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || !host::current->options.seekTo) return 0;
    const int target = host::current->options.seekTo(chapter);
    std::lock_guard frameLock(host::current->frameMutex);
    if (target > 0) host::current->goingTo = target;
    return target;
}

// The music position of the newest frame (order * 256 + row), -1 before the first.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_position() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return -1;
    std::lock_guard frameLock(host::current->frameMutex);
    return host::current->position;
}

// Keeps the first frame at or past `moment` (as --snapshot names one) on the
// canvas; 0 when the moment is not one.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_hold_at(const char* moment) {
    std::string error;
    const auto parsed = host::ParseMoment(moment, error);
    if (!parsed || parsed->kind == host::Moment::Kind::After) return 0;
    std::lock_guard lock(host::currentMutex);
    host::pendingHold = parsed;
    if (host::current) {
        std::lock_guard frameLock(host::current->frameMutex);
        host::current->holdAt = parsed;
    }
    return 1;
}

// 1 while a frame is held.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_holding() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return 0;
    std::lock_guard frameLock(host::current->frameMutex);
    return host::current->holding ? 1 : 0;
}

// The canvas follows the program again.
EMSCRIPTEN_KEEPALIVE void tarnvale_web_release_hold() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return;
    std::lock_guard frameLock(host::current->frameMutex);
    host::current->holding = false;
}

// F9: pauses or resumes the machine, as in the window; 1 when now paused.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_toggle_pause() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return 0;
    pc::Machine* machine = host::current->machine.load();
    if (!machine) return 0;
    if (host::current->goingTo > 0) return 0;  // a seek is under way: its run is not paused
    host::current->paused = !host::current->paused;
    machine->runControl().SetPaused(host::current->paused);
    return host::current->paused ? 1 : 0;
}

// The page lost the focus: no key stays held.
EMSCRIPTEN_KEEPALIVE void tarnvale_web_release_all() {
    std::lock_guard lock(host::currentMutex);
    if (host::current) host::current->QueueKey({host::KeyAction::ReleaseAll, {}});
}
}
