// The window host: an SDL2 window on the main thread that shows the newest
// displayed frame, letterboxed at 4:3 with nearest-neighbour pixels, and
// hands the keys typed into it to the emulated keyboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/chapters.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "platform/sound/position.h"

namespace host {

struct WindowOptions {
    int scale = 3;  // the starting size: 320x240 pixels per step
    bool fullscreen = false;
    std::string screenshotDirectory = ".";  // F12 writes shot-N there
    bool crt = false;  // scan lines and a glow, as a period monitor
    // The title names the chapter on show (the machine's Chapter()).
    Chapters chapters;
    // Page Down, Page Up, Home: returns the chapter the seek goes to (0:
    // none); the title says so until the next frame arrives.
    std::function<int(SeekKey)> seek;
    // The page's seek bar: straight to a chapter; the same answer.
    std::function<int(int chapter)> seekTo;
    std::function<void()> escape;  // Esc typed, besides going to the PC
    std::function<void()> closed;  // the window was closed
};

// The frame's pixels as 32-bit ARGB through its DAC.
void ToArgb(const pc::DisplaySnapshot& snapshot, std::vector<uint32_t>& argb);

// The largest 4:3 rectangle centred in an output of width x height.
struct Rectangle {
    int x, y, width, height;
};
Rectangle FourByThree(int width, int height);

class Window {
public:
    // Null, with `error` set, when no window can be opened.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A displayed frame and the music's position at it; from the machine's thread.
    void Post(const pc::DisplaySnapshot& snapshot, sound::MusicPosition position = {});
    // Passes the keys that arrived since the last call to the keyboard
    // controller; from the machine's thread.
    void DeliverKeys(pc::Machine& machine);
    // Runs the window until `programEnded` is set. Closing it ends the
    // program through the machine's RequestExit(0); F9 pauses and resumes
    // the machine, F12 writes a screenshot of the frame on show.
    void Run(pc::Machine& machine, const std::atomic<bool>& programEnded);
    // Wakes Run from another thread.
    void Wake();

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
