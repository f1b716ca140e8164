// The window the show is watched in: SDL2's natively (front/sdl), the page's
// canvas in a browser (front/web). It shows the newest displayed frame at 4:3,
// plays the card's sound on the host's device, passes the PC's keys to the
// emulated keyboard and the host's keys to the session.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/session/front_end.h"
#include "platform/host/front/key_queue.h"
#include "platform/host/session/viewer_controls.h"

namespace host {

struct WindowOptions {
    int scale = 3;  // the starting size: 320x240 pixels per step
    bool fullscreen = false;
    std::string screenshotDirectory = ".";  // F12 writes shot-N there
    bool crt = false;   // scan lines and a glow, as a period monitor
    bool mute = false;  // no sound device
};

class Window final : public FrontEnd {
public:
    // Null, with `error` set, when no window can be opened.
    static std::unique_ptr<Window> Open(const WindowOptions& options, ViewerControls& viewer, std::string& error);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The card plays on the host's device from the run's start (unless muted).
    void RunPrepared(pc::Machine& machine, bool firstRun) override;
    // Every frame but those of a skip; from the machine's thread.
    void Frame(const ShownFrame& shown) override;
    // The program runs on a thread of its own while this one keeps the window.
    int Play(pc::Machine& machine, const std::function<int()>& program) override;
    void Wake() override;
    // The window goes.
    std::string Complete(pc::Machine& last) override;
    void Discard(pc::Machine& last) override;

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    // The newest frame and the music's position at it.
    void Post(const pc::DisplayFrame& frame, sound::MusicPosition position);
    // Runs the window until `programEnded` is set.
    void Run(pc::Machine& machine, const std::atomic<bool>& programEnded);

    std::unique_ptr<Impl> impl_;
    KeyQueue keys_;
};

}  // namespace host
