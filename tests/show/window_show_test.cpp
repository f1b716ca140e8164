// The show in a real window on a virtual X server, in real time: the first
// question on screen, the four answered with xdotool, and the first closing
// picture shown. It lasts as long as the music up to that picture (about five
// and a half minutes). Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include "tests/host/x_session.h"
#include "tests/show/indexed_png.h"

namespace {

using namespace x_session;

// The standard text colours as the window shows them.
constexpr Rgb Cyan{0, 170, 170}, Blue{0, 0, 170}, Black{0, 0, 0};

// A pixel of the 720x400 text picture, in a window picture of 640x480.
Rgb TextPixel(const Screen& screen, const Screen::Box& box, int x, int y) {
    return screen.At(box.x + x * box.width / 720, box.y + y * box.height / 400);
}

// Where the window lies on the screen (the picture fills it at 4:3 when it is
// at its starting size).
Screen::Box WindowBox(const std::string& xdotool, const std::string& window) {
    std::istringstream shell(Command(xdotool + " getwindowgeometry --shell " + window));
    Screen::Box box;
    for (std::string line; std::getline(shell, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") box.x = value;
        if (key == "Y") box.y = value;
        if (key == "WIDTH") box.width = value;
        if (key == "HEIGHT") box.height = value;
    }
    return box;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShowInAWindow, AsksItsQuestionsAndReachesTheFirstClosingPicture) {
    const std::string xdotool = FindProgram("xdotool");
    if (FindProgram("Xvfb").empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";

    const ScratchDirectory scratch("tarnvale-window-show");
    const fs::path& directory = scratch.path();
    XServer server;
    ASSERT_TRUE(server.Start(directory)) << "the X server did not start";

    // No sound card here: SDL's dummy device plays the music in real time.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    Child show;
    ASSERT_TRUE(show.Start({TARNVALE_PROGRAM, "--data", TARNVALE_DATA, "--scale", "2", "--snapshot",
                            "t=0.5,54:40", "--snapshot-dir", directory.string()},
                           (directory / "show.out").string()));
    const std::string window = FindTarnvaleWindow(xdotool, 20s);
    ASSERT_FALSE(window.empty()) << "no window named Tarnvale";

    // The first question: its title bar light cyan on cyan on row 8, the bar
    // of item 1 on row 11 blue.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(directory / "snap-1.txt"); }, 20s));
    Screen screen;
    Screen::Box box;
    const bool menuShown = WaitFor(
        [&] {
            screen = Screen::Read(server.frameBuffer);
            box = WindowBox(xdotool, window);
            return box.width == 640 && box.height == 480 && screen.width > 0 && TextPixel(screen, box, 30 * 9, 7 * 16 + 1) == Cyan &&
                   TextPixel(screen, box, 23 * 9 + 4, 10 * 16 + 8) == Blue;
        },
        20s);
    screen.SavePng(directory / "window_show_menu.png");
    ASSERT_TRUE(menuShown) << "the first question is not in the window";
    const std::string text = ReadText(directory / "snap-1.txt");
    EXPECT_NE(text.find("     sound card name    "), std::string::npos) << text;
    EXPECT_NE(text.find("Gravis Ultrasound"), std::string::npos) << text;
    EXPECT_NE(text.find("SoundBlaster 16 "), std::string::npos) << text;

    // Enter held down answers the open question and, still held when the next
    // one takes its first sample, every question after it with item 1.
    Command(xdotool + " mousemove " + std::to_string(box.x + 320) + " " + std::to_string(box.y + 240) +
            " windowfocus " + window + " keydown Return sleep 1.5 keyup Return");

    // The first closing picture, faded in by (54, 40).
    ASSERT_TRUE(WaitFor([&] { return fs::exists(directory / "snap-2.png"); }, 420s))
        << ReadText(directory / "show.out");
    IndexedPng picture;
    ASSERT_TRUE(ReadIndexedPng((directory / "snap-2.png").string(), picture));
    ASSERT_EQ(picture.width, 320);
    const std::string archive = ReadText(fs::path(TARNVALE_DATA) / "tarnvale.dat");
    const uint32_t frame = 515840, palette = 515072;
    EXPECT_EQ(std::string(picture.indices.begin(), picture.indices.end()), archive.substr(frame, 64000));

    std::this_thread::sleep_for(500ms);  // the window presents the snapshot's frame
    screen = Screen::Read(server.frameBuffer);
    box = WindowBox(xdotool, window);
    screen.SavePng(directory / "window_show_credits.png");
    ASSERT_EQ(box.width * 3, box.height * 4);
    int matching = 0, compared = 0;
    for (int y = 10; y < 200; y += 20) {
        for (int x = 10; x < 320; x += 20) {
            const uint8_t index = uint8_t(archive[frame + y * 320 + x]);
            auto component = [&](int c) {
                const uint8_t v = uint8_t(archive[palette + index * 3 + c]);
                return uint8_t((v << 2) | (v >> 4));
            };
            const Rgb expected{component(0), component(1), component(2)};
            const Rgb shown = screen.At(box.x + (2 * x + 1) * box.width / 640, box.y + (2 * y + 1) * box.height / 400);
            ++compared;
            if (shown == expected) ++matching;
        }
    }
    EXPECT_EQ(matching, compared) << "the window does not show the first closing picture";
    EXPECT_NE(screen.At(box.x + box.width / 2, box.y + box.height / 2), Black);
}

}  // namespace
