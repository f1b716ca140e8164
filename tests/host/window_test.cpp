// The window host for real: the test card in a window on a virtual X server,
// keys sent with xdotool, the picture read back from the server's frame
// buffer. Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include "tests/host/test_card.h"
#include "tests/host/x_session.h"

namespace {

using namespace x_session;

// The mode 13h default palette's colours of the card, as the window shows them.
constexpr Rgb Red{170, 0, 0}, Green{0, 170, 0}, Blue{0, 0, 170}, Yellow{255, 255, 85}, White{255, 255, 255};

TEST(WindowHost, ShowsTheCardAtFourByThreeAndPassesKeys) {
    const std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";

    const ScratchDirectory scratch("tarnvale-window-test");
    const fs::path& directory = scratch.path();
    XServer server;
    ASSERT_TRUE(server.Start(directory)) << "the X server did not start";
    const fs::path frameBuffer = server.frameBuffer;

    const fs::path output = directory / "card.out";
    // In a sanitizer build the system's display libraries keep memory to the
    // end; the program's own code is leak-checked by the headless tests.
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    Child card;
    ASSERT_TRUE(card.Start({TARNVALE_TEST_CARD, "--scale", "2"}, output.string()));
    const std::string window = FindTarnvaleWindow(xdotool, 20s);
    ASSERT_FALSE(window.empty()) << "no window named Tarnvale";

    // The text card: 640x480 at scale 2, all of it the card's blue.
    Screen screen;
    const bool textShown = WaitFor(
        [&] {
            screen = Screen::Read(frameBuffer);
            const Screen::Box box = screen.Picture();
            return box.width == 640 && box.height == 480 && screen.At(box.x + 5, box.y + 5) == Blue;
        },
        20s);
    screen.SavePng(directory / "window_text_card.png");
    ASSERT_TRUE(textShown) << "the text card did not appear";

    // A key typed into the window moves the card on to mode 13h.
    const Screen::Box textBox = screen.Picture();
    Command(xdotool + " mousemove " + std::to_string(textBox.x + 320) + " " + std::to_string(textBox.y + 240) +
            " windowfocus " + window + " key space");
    ASSERT_TRUE(WaitFor(
        [&] {
            screen = Screen::Read(frameBuffer);
            return screen.At(textBox.x + 160, textBox.y + 120) == Red;
        },
        20s))
        << "the key did not reach the program";

    // A wider window: the picture stays 4:3 in the middle, with black bars.
    Command(xdotool + " windowsize " + window + " 800 480");
    Screen::Box box;
    const bool letterboxed = WaitFor(
        [&] {
            screen = Screen::Read(frameBuffer);
            box = screen.Picture();
            return box.width == 640 && box.height == 480 && box.x == textBox.x + 80;
        },
        20s);
    screen.SavePng(directory / "window_graphics_card.png");
    ASSERT_TRUE(letterboxed) << "picture at " << box.x << "," << box.y << " size " << box.width << "x" << box.height;
    EXPECT_EQ(box.width * 3, box.height * 4);
    EXPECT_EQ(screen.At(box.x, box.y), White);
    EXPECT_EQ(screen.At(box.x + 160, box.y + 120), Red);
    EXPECT_EQ(screen.At(box.x + 480, box.y + 120), Green);
    EXPECT_EQ(screen.At(box.x + 160, box.y + 360), Blue);
    EXPECT_EQ(screen.At(box.x + 480, box.y + 360), Yellow);

    // Esc reaches the program's own keyboard handler, and the program ends.
    Command(xdotool + " key Escape");
    ASSERT_TRUE(card.Wait(20s)) << "the program did not end after Esc";
    ASSERT_TRUE(WIFEXITED(card.status));
    EXPECT_EQ(WEXITSTATUS(card.status), 0);
    std::ifstream echoed(output);
    const std::string text((std::istreambuf_iterator<char>(echoed)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(test_card::Farewell), std::string::npos) << text;
}

}  // namespace
