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

#include "platform/host/front/web/web_audio_output.h"
#include "platform/host/front/web/web_keys.h"
#include "platform/host/front/window.h"
#include "platform/host/picture/dac_colours.h"
#include "platform/host/picture/frame_scaler.h"
#include "platform/host/session/moments.h"
#include "platform/host/session/seek_times.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/sound/position.h"

namespace host {

namespace {

// What the page and the window share.
struct PageLink {
    PageLink(const WindowOptions& o, ViewerControls& v, KeyQueue& k) : options(o), viewer(v), keys(k) {}

    WindowOptions options;  // --crt, --mute
    ViewerControls& viewer;  // the host's keys, the chapters, pause and seeks
    KeyQueue& keys;

    std::mutex frameMutex;
    pc::DisplayFrame latest;
    uint64_t posted = 0;
    uint64_t taken = 0;
    int position = -1;  // order * 256 + row of the newest frame
    // The page may keep the first frame at or past a moment on the canvas
    // (a picture to compare); the program runs on meanwhile.
    std::optional<Moment> holdAt;
    bool holding = false;
    std::vector<uint8_t> rgba;  // the frame the page was last given
    int width = 0, height = 0;
    // --crt: the page gets the picture drawn at this size, as the window draws it.
    static constexpr int CrtWidth = 960, CrtHeight = 720;
    std::unique_ptr<FrameScaler> crtScaler;
    std::vector<uint32_t> crtPixels;

    // The newest frame as RGBA bytes through its DAC; null when none is new.
    const uint8_t* TakeFrame() {
        std::lock_guard lock(frameMutex);
        if (posted == taken || latest.width <= 0 || latest.height <= 0) return nullptr;
        taken = posted;
        if (options.crt) return TakeCrtFrame();
        uint8_t palette[256][4];
        for (size_t i = 0; i < 256; ++i) {
            const Rgb c = RgbAt(latest.dac, i);
            palette[i][0] = c.red;
            palette[i][1] = c.green;
            palette[i][2] = c.blue;
            palette[i][3] = 0xFF;
        }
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

}  // namespace

struct Window::Impl : PageLink {
    using PageLink::PageLink;
    ~Impl() {
        std::lock_guard lock(currentMutex);
        if (current == this) current = nullptr;
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Open(const WindowOptions& options, ViewerControls& viewer, std::string&) {
    std::unique_ptr<Window> opened(new Window(nullptr));
    opened->impl_ = std::make_unique<Impl>(options, viewer, opened->keys_);
    std::lock_guard lock(currentMutex);
    current = opened->impl_.get();
    current->holdAt = pendingHold;
    return opened;
}

void Window::RunPrepared(pc::Machine& machine, bool) {
    if (!impl_->options.mute) InstallWebAudioOutput(machine);
}

void Window::Post(const pc::DisplayFrame& frame, sound::MusicPosition position) {
    const uint64_t now = pc::Machine::Current().Now();
    std::lock_guard lock(impl_->frameMutex);
    if (impl_->holding) return;
    impl_->latest = frame;
    impl_->position = position.order * 256 + position.row;
    ++impl_->posted;
    if (impl_->holdAt && Reached(*impl_->holdAt, position, now)) {
        impl_->holdAt.reset();
        impl_->holding = true;
    }
}

std::string Window::Complete(pc::Machine&) {
    impl_.reset();
    return {};
}

void Window::Discard(pc::Machine&) { impl_.reset(); }

void Window::Wake() {}

void Window::Run(pc::Machine&, const std::atomic<bool>& programEnded) {
    // The page draws by itself; this thread only waits for the program.
    while (!programEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace host

// The page's side, called on the browser's thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* tarnvale_web_take_frame() {
    std::lock_guard lock(host::currentMutex);
    const uint8_t* frame = host::current ? host::current->TakeFrame() : nullptr;
    if (frame) host::seek_times::PictureShown();  // the page draws it now
    return frame;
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
        host::current->keys.Push({down ? Kind::Press : Kind::Release, *key});
        if (down && *key == pc::Keys::Escape) host::current->viewer.EscapeTyped();
    }
    return 1;
}

// The chapters, for the page's seek bar: how many, and each one's name and
// the music position (order * 256 + row) at which the timeline starts it.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter_count() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? int(host::current->viewer.chapters().size()) : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tarnvale_web_chapter_name(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return "";
    const host::Chapters& chapters = host::current->viewer.chapters();
    if (chapter < 1 || chapter > int(chapters.size())) return "";
    return chapters[size_t(chapter - 1)].name.c_str();
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter_music(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return -1;
    const host::Chapters& chapters = host::current->viewer.chapters();
    if (chapter < 1 || chapter > int(chapters.size())) return -1;
    const sound::MusicPosition music = chapters[size_t(chapter - 1)].music;
    return music.order * 256 + music.row;
}

// The chapter on show (0 before the show), the one a seek goes to (0: none),
// and whether the show is paused, as the session has them.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_chapter() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? host::current->viewer.State().chapter : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_going_to() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? host::current->viewer.State().goingTo : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_ending() {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.State().ending ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_paused() {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.State().paused ? 1 : 0;
}

// Page Down (0), Page Up (1), Home (2) as in the window, or straight to a
// chapter (the seek bar): a new run to its start. The chapter it goes to, or 0.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek(int key) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || key < 0 || key > 2) return 0;
    if (!host::current->viewer.Seek(static_cast<host::SeekKey>(key))) return 0;
    return host::current->viewer.State().goingTo;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek_chapter(int chapter) {
    std::lock_guard lock(host::currentMutex);
    if (!host::current || !host::current->viewer.Seek(host::ChapterNumber{chapter})) return 0;
    return host::current->viewer.State().goingTo;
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

// F9: pauses or resumes the show, as in the window; 1 when now paused.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_toggle_pause() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return 0;
    host::current->viewer.TogglePause();
    return host::current->viewer.State().paused ? 1 : 0;
}

// The page lost the focus: no key stays held.
EMSCRIPTEN_KEEPALIVE void tarnvale_web_release_all() {
    std::lock_guard lock(host::currentMutex);
    if (host::current) host::current->keys.Push({host::KeyAction::ReleaseAll, {}});
}
}

// The viewer's controls of the window's keys, for the page's keys, seek bar,
// links and media session.
extern "C" {

// 1 once the show is on: the arrows, Space, '.' and ',' are the page's then.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_show_on() {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.ShowOn() ? 1 : 0;
}

// Left, Right, Up, Down: `milliseconds` on (or back, negative) from the frame
// on show; 1 when the seek goes somewhere.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek_by(int milliseconds) {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.Seek(host::SeekBy{int64_t(milliseconds) * 1'000'000}) ? 1 : 0;
}

// A moment as --from names one (t=SECONDS or ORDER:ROW): the seek bar's
// clicks; 1 when the seek goes somewhere.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_seek_moment(const char* moment) {
    std::string error;
    const auto parsed = host::ParseMoment(moment, error);
    if (!parsed || parsed->kind == host::Moment::Kind::After) return 0;
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.Seek(host::SeekToMoment{*parsed}) ? 1 : 0;
}

// '.': the next frame (paused), or a pause.
EMSCRIPTEN_KEEPALIVE void tarnvale_web_step() {
    std::lock_guard lock(host::currentMutex);
    if (host::current) host::current->viewer.StepFrame();
}

// ',': the frame before, paused; 1 when there is one.
EMSCRIPTEN_KEEPALIVE int tarnvale_web_step_back() {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.StepBack() ? 1 : 0;
}

// The frame on show: its time on its run's clock (as --from takes it), in
// milliseconds; 1 while a seek to a moment is under way.
EMSCRIPTEN_KEEPALIVE double tarnvale_web_frame_ms() {
    std::lock_guard lock(host::currentMutex);
    return host::current ? double(host::current->viewer.State().frameTime / 1000) / 1000 : 0;
}

EMSCRIPTEN_KEEPALIVE int tarnvale_web_seeking() {
    std::lock_guard lock(host::currentMutex);
    return host::current && host::current->viewer.State().seeking ? 1 : 0;
}

// The music position of the frame on show, as the session has it (order * 256 + row).
EMSCRIPTEN_KEEPALIVE int tarnvale_web_shown_music() {
    std::lock_guard lock(host::currentMutex);
    if (!host::current) return -1;
    const sound::MusicPosition music = host::current->viewer.State().music;
    return music.order * 256 + music.row;
}
}
