// The show in a real window on a virtual X server: the questions answered
// with zero-length taps, the show started near its first closing picture
// with --from, pause and screenshots, --mute, and the signals that end it.
// Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include "tests/host/x_session.h"
#include "tests/show/indexed_png.h"

namespace {

using namespace x_session;
using Clock = std::chrono::steady_clock;

// The standard text colours as the window shows them.
constexpr Rgb Cyan{0, 170, 170}, Blue{0, 0, 170}, Black{0, 0, 0};
// The first closing picture in the archive: its pixels and its palette.
constexpr uint32_t ClosingFrame = 515840, ClosingPalette = 515072;
constexpr int FirstItemRow = 10, ItemColumn = 23;  // the bars of the five cards

// A pixel of the 720x400 text picture, in a window picture of 640x480.
Rgb TextPixel(const Screen& screen, const Screen::Box& box, int x, int y) {
    return screen.At(box.x + x * box.width / 720, box.y + y * box.height / 400);
}
Rgb ItemBar(const Screen& screen, const Screen::Box& box, int item) {
    return TextPixel(screen, box, ItemColumn * 9 + 4, (FirstItemRow + item - 1) * 16 + 8);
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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// The screenshot lines the program writes on its terminal: path and virtual ms.
struct Screenshot {
    std::string path, milliseconds;
};
std::vector<Screenshot> Screenshots(const fs::path& errors) {
    std::vector<Screenshot> shots;
    for (const std::string& line : Lines(ReadText(errors))) {
        const std::string prefix = "tarnvale: screenshot ";
        const size_t at = line.find(" at ");
        if (line.rfind(prefix, 0) != 0 || at == std::string::npos) continue;
        const size_t ms = line.find(" ms", at + 4);
        shots.push_back({line.substr(prefix.size(), at - prefix.size()), line.substr(at + 4, ms - at - 4)});
    }
    return shots;
}

// Whether a pixel of `colour` is anywhere on the X server's screen (XWD, 32
// bits a pixel, least significant byte first), looked at in place.
bool ScreenHas(const fs::path& frameBuffer, Rgb colour) {
    const int fd = ::open(frameBuffer.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* mapped = size > 100 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    const auto* data = static_cast<const uint8_t*>(mapped);
    auto field = [&](int i) {
        const uint8_t* p = data + i * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    bool found = false;
    for (size_t at = field(0) + size_t(field(19)) * 12; !found && at + 4 <= size_t(size); at += 4) {
        found = data[at] == colour.b && data[at + 1] == colour.g && data[at + 2] == colour.r;
    }
    ::munmap(mapped, size_t(size));
    return found;
}

// Whether a 16-bit track (little-endian samples) holds, from its sample
// `from` on, the first `count` samples of 8-bit WAV data.
bool TrackHolds(const std::string& track, size_t from, const std::string& eightBit, size_t count) {
    if (track.size() < 2 * (from + count) || eightBit.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * (from + i);
        const auto sample = int16_t(uint8_t(track[at]) | uint8_t(track[at + 1]) << 8);
        if (sample != int16_t((uint8_t(eightBit[i]) - 128) * 256)) return false;
    }
    return true;
}

std::string Hex8(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", value);
    return text;
}

// The run's exit code, once it has ended.
int ExitCode(Child& child) {
    if (!child.Wait(20s) || !WIFEXITED(child.status)) return -1;
    return WEXITSTATUS(child.status);
}

class ShowInAWindow : public ::testing::Test {
protected:
    void SetUp() override {
        xdotool = FindProgram("xdotool");
        if (FindProgram("Xvfb").empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE(server.Start(scratch.path())) << "the X server did not start";
        ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
        archive = ReadText(fs::path(TARNVALE_DATA) / "tarnvale.dat");
    }

    // The closing picture's pixels and palette in the window at 640x400.
    void ExpectClosingPictureShown() {
        const Screen screen = Screen::Read(server.frameBuffer);
        const Screen::Box box = WindowBox(xdotool, window);
        ASSERT_EQ(box.width * 3, box.height * 4);
        int matching = 0, compared = 0;
        for (int y = 10; y < 200; y += 20) {
            for (int x = 10; x < 320; x += 20) {
                const uint8_t index = uint8_t(archive[ClosingFrame + y * 320 + x]);
                auto component = [&](int c) {
                    const uint8_t v = uint8_t(archive[ClosingPalette + index * 3 + c]);
                    return uint8_t((v << 2) | (v >> 4));
                };
                const Rgb expected{component(0), component(1), component(2)};
                const Rgb shown =
                    screen.At(box.x + (2 * x + 1) * box.width / 640, box.y + (2 * y + 1) * box.height / 400);
                ++compared;
                if (shown == expected) ++matching;
            }
        }
        EXPECT_EQ(matching, compared) << "the window does not show the first closing picture";
        EXPECT_NE(screen.At(box.x + box.width / 2, box.y + box.height / 2), Black);
    }

    // Each key pressed and released at once, the next right after it.
    void Keys(const std::string& keys) { Command(xdotool + " key --delay 0 " + keys); }
    std::string Title() {
        std::string title = Command(xdotool + " getwindowname " + window);
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }

    const ScratchDirectory scratch{"tarnvale-window-show"};
    XServer server;
    std::string xdotool, window, archive;
};

// Zero-length taps answer the questions (a burst of three Down moves the bar
// by three), --from skips unseen to just before the first closing picture,
// F9 holds the clock and the music, F12 writes the frame on show, and SIGTERM
// ends the show with its outputs complete.
TEST_F(ShowInAWindow, TapsAnswerTheQuestionsThenPauseAndScreenshots) {
    const fs::path& directory = scratch.path();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's device that plays in real time, unheard
    // A small recording: its sound track, decoded, says where the WAV's first
    // sample lies (the track begins at the first shown frame's time).
    const bool decodes = !FindProgram("ffmpeg").empty();
    std::vector<std::string> arguments = {TARNVALE_PROGRAM, "--data", TARNVALE_DATA, "--scale", "2", "--from", "53:60",
                                          "--snapshot", "54:40", "--snapshot-dir", directory.string(), "--trace",
                                          (directory / "trace.tsv").string(), "--audio-out",
                                          (directory / "card.wav").string()};
    if (decodes) {
        arguments.insert(arguments.end(), {"--record", (directory / "show.mkv").string(), "--record-size", "320x240"});
    }
    const auto started = Clock::now();
    Child show;
    ASSERT_TRUE(show.Start(arguments, (directory / "show.out").string(), (directory / "show.err").string()));

    // From the process's start to the first question's cyan title bar on
    // screen, looked for every millisecond (a measurement, not a limit).
    bool titleShown = false;
    while (!titleShown && Clock::now() - started < 20s) {
        titleShown = ScreenHas(server.frameBuffer, Cyan);
        if (!titleShown) std::this_thread::sleep_for(1ms);
    }
    const auto startUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_TRUE(titleShown) << "no question on the screen";
    std::cout << "first question on screen " << startUp.count() << " ms after the start\n";
    RecordProperty("first_question_ms", int(startUp.count()));
    Screen screen;

    window = FindTarnvaleWindow(xdotool, 20s);
    ASSERT_FALSE(window.empty()) << "no window named Tarnvale";
    Screen::Box box;
    ASSERT_TRUE(WaitFor(
        [&] {
            screen = Screen::Read(server.frameBuffer);
            box = WindowBox(xdotool, window);
            return box.width == 640 && box.height == 480 && TextPixel(screen, box, 30 * 9, 7 * 16 + 1) == Cyan &&
                   ItemBar(screen, box, 1) == Blue;
        },
        20s))
        << "the first question is not in the window";
    screen.SavePng(directory / "menu.png");
    Command(xdotool + " mousemove " + std::to_string(box.x + 320) + " " + std::to_string(box.y + 240) +
            " windowfocus " + window);

    // Three taps at once: the bar moves by exactly three, one at a time.
    Keys("Down Down Down");
    ASSERT_TRUE(WaitFor([&] { return ItemBar(Screen::Read(server.frameBuffer), box, 4) == Blue; }, 10s))
        << "the bar did not reach the fourth card";
    std::this_thread::sleep_for(500ms);
    screen = Screen::Read(server.frameBuffer);
    for (int item = 1; item <= 5; ++item) {
        EXPECT_EQ(ItemBar(screen, box, item) == Blue, item == 4) << "item " << item;
    }
    // F12 in text mode: the picture, its text and its attributes.
    Keys("F12");
    ASSERT_TRUE(WaitFor([&] { return Screenshots(directory / "show.err").size() == 1; }, 10s));
    const std::string shot = Screenshots(directory / "show.err")[0].path;
    EXPECT_EQ(shot, (directory / "shot-1.png").string());
    const std::vector<std::string> attributes = Lines(ReadText(directory / "shot-1.attr"));
    ASSERT_EQ(attributes.size(), 25u);
    for (int item = 1; item <= 5; ++item) {
        EXPECT_EQ(attributes[FirstItemRow + item - 1].substr(ItemColumn * 3, 2), item == 4 ? "1e" : "0f")
            << "item " << item;
    }
    EXPECT_NE(ReadText(directory / "shot-1.txt").find("SoundBlaster Pro"), std::string::npos);

    // Four taps at once answer the four questions, each in its turn.
    Keys("Return Return Return Return");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(directory / "snap-1.png"); }, 120s))
        << ReadText(directory / "show.err");
    std::this_thread::sleep_for(300ms);  // written out
    IndexedPng picture;
    ASSERT_TRUE(ReadIndexedPng((directory / "snap-1.png").string(), picture));
    ASSERT_EQ(picture.width, 320);
    EXPECT_EQ(std::string(picture.indices.begin(), picture.indices.end()), archive.substr(ClosingFrame, 64000));
    std::this_thread::sleep_for(500ms);  // the window presents the snapshot's frame
    ExpectClosingPictureShown();

    // Paused: the title says so (before the chapter on show), and two
    // screenshots a second apart show the same moment.
    Keys("F9");
    ASSERT_TRUE(WaitFor([&] { return Title().rfind("Tarnvale (paused) - ", 0) == 0; }, 5s)) << Title();
    std::this_thread::sleep_for(200ms);
    Keys("F12");
    std::this_thread::sleep_for(1s);
    Keys("F12");
    ASSERT_TRUE(WaitFor([&] { return Screenshots(directory / "show.err").size() == 3; }, 10s));
    const std::vector<Screenshot> shots = Screenshots(directory / "show.err");
    EXPECT_EQ(shots[1].milliseconds, shots[2].milliseconds);
    // The title gives the frame's time, as --from takes it; '.' shows the
    // next frame, one retrace later. The media key's play/pause resumes.
    const auto titleMilliseconds = [](const std::string& title) {
        const size_t at = title.find(" - t=");
        return at == std::string::npos ? -1.0 : std::stod(title.substr(at + 5)) * 1000;
    };
    const std::string pausedTitle = Title();
    EXPECT_NEAR(titleMilliseconds(pausedTitle), std::stod(shots[1].milliseconds), 1.0) << pausedTitle;
    Keys("period");
    ASSERT_TRUE(WaitFor([&] { return Title() != pausedTitle; }, 5s)) << Title();
    const double step = titleMilliseconds(Title()) - titleMilliseconds(pausedTitle);
    EXPECT_GT(step, 10.0) << Title();
    EXPECT_LT(step, 20.0) << Title();
    Keys("XF86AudioPlay");
    ASSERT_TRUE(WaitFor([&] { return Title().rfind("Tarnvale - ", 0) == 0; }, 5s)) << Title();
    std::this_thread::sleep_for(500ms);

    ::kill(show.pid, SIGTERM);
    EXPECT_EQ(ExitCode(show), 143);

    // The trace starts at 53:60, without the questions answered before it,
    // and the frame paused on is followed by the next frame of the virtual
    // clock, with the music at most a row further.
    const std::vector<std::string> trace = Lines(ReadText(directory / "trace.tsv"));
    ASSERT_GT(trace.size(), 100u);
    const size_t first = 1;
    for (size_t line = first; line < trace.size(); ++line) {
        ASSERT_NE(Fields(trace[line])[3], "720") << "a frame of the questions: " << trace[line];
    }
    const std::vector<std::string> start = Fields(trace[first]);
    EXPECT_EQ(start[1] + ":" + start[2], "53:60") << trace[first];
    size_t paused = first;
    while (paused < trace.size() && Fields(trace[paused])[0] != shots[1].milliseconds) ++paused;
    ASSERT_LT(paused + 1, trace.size()) << "no frame at " << shots[1].milliseconds << " ms";
    const std::vector<std::string> before = Fields(trace[paused]), after = Fields(trace[paused + 1]);
    EXPECT_LT(std::stod(after[0]) - std::stod(before[0]), 15.0);
    const int rowsOn = (std::stoi(after[1]) - std::stoi(before[1])) * 64 + std::stoi(after[2]) - std::stoi(before[2]);
    EXPECT_GE(rowsOn, 0);
    EXPECT_LE(rowsOn, 1) << "the music went on while paused";

    // The screenshot is the frame of the trace line, indices and DAC.
    IndexedPng paused_shot;
    ASSERT_TRUE(ReadIndexedPng(shots[1].path, paused_shot));
    ASSERT_EQ(paused_shot.palette.size(), 768u);
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 768; ++i) dac[i] = uint8_t(paused_shot.palette[i] >> 2);
    EXPECT_EQ(Hex8(crc32(0, paused_shot.indices.data(), uInt(paused_shot.indices.size()))), before[5]);
    EXPECT_EQ(Hex8(crc32(0, dac.data(), 768)), before[6]);

    // The card of the first answer: the SoundBlaster Pro plays 8-bit stereo
    // at 22050 Hz. Its WAV is complete after SIGTERM.
    const std::string wav = ReadText(directory / "card.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(uint8_t(wav[22]), 2);                                              // channels
    EXPECT_EQ(uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16, 22050);  // rate
    EXPECT_EQ(uint8_t(wav[34]), 8);                                              // bits
    const uint32_t riff = uint8_t(wav[4]) | uint8_t(wav[5]) << 8 | uint8_t(wav[6]) << 16 | uint32_t(uint8_t(wav[7])) << 24;
    EXPECT_EQ(riff, wav.size() - 8);
    // It lasts as long as the trace's virtual time (neither goes on while
    // paused), give or take the device's buffers at the end.
    const double wavSeconds = double(wav.size() - 44) / (2 * 22050);
    const double traceSeconds = (std::stod(Fields(trace.back())[0]) - std::stod(start[0])) / 1000;
    EXPECT_NEAR(wavSeconds, traceSeconds, 0.3);

    // It begins at the first shown frame's own time: its first second is the
    // recording's sound track from the track's first sample (the card's
    // frame that begins at that time may lie up to a frame after it).
    const std::string heard = wav.substr(44);
    if (decodes) {
        Command("ffmpeg -v error -i '" + (directory / "show.mkv").string() + "' -map 0:a -f s16le '" +
                (directory / "track.raw").string() + "'");
        const std::string track = ReadText(directory / "track.raw");
        const size_t second = 2 * 22050;  // stereo: a byte a sample in the WAV, two in the track
        ASSERT_GT(heard.size(), second);
        const bool begins = TrackHolds(track, 0, heard, second) || TrackHolds(track, 2, heard, second);
        EXPECT_TRUE(begins) << "the WAV does not begin at the first shown frame's time, " << start[0] << " ms";
    }

    // From there on it holds a headless run's samples: the card mixes on its
    // own grid, whatever the clock did meanwhile (the questions in real time,
    // the skip, the device taking the frames, the pause). Where on that grid
    // depends on when the answers were typed, so it is looked for.
    const fs::path headless = directory / "headless";
    fs::create_directories(headless);
    Child run;
    ASSERT_TRUE(run.Start({TARNVALE_PROGRAM, "--headless", "--data", TARNVALE_DATA, "--answers", "4,1,1,1",
                           "--audio-out", (headless / "card.wav").string()},
                          (headless / "out").string()));
    EXPECT_EQ(ExitCode(run), 0);
    const std::string played = ReadText(headless / "card.wav");
    ASSERT_GT(heard.size(), 100000u);
    const size_t at = played.find(heard.substr(0, 8192), 44);
    ASSERT_NE(at, std::string::npos) << "the window's sound is not in the headless run's";
    EXPECT_TRUE(heard == played.substr(at, heard.size())) << "the window's sound differs from the headless run's";
}

// Without a sound device the show stops as before, but the terminal says
// what to do; with --mute it plays. --from gets there as fast as a headless
// run does, and shows what that run shows.
TEST_F(ShowInAWindow, MuteAndFromWithoutASoundDevice) {
    const fs::path& directory = scratch.path();
    // Said at the start, while the first question still waits for its
    // answer, in one line: ALSA's own messages (its default device on a card
    // that is not there) stay off the terminal.
    {
        ::setenv("SDL_AUDIODRIVER", "alsa", 1);
        ::setenv("ALSA_CARD", "99", 1);
        Child waiting;
        ASSERT_TRUE(waiting.Start({TARNVALE_PROGRAM, "--data", TARNVALE_DATA}, (directory / "start.out").string(),
                                  (directory / "start.err").string()));
        const fs::path errors = directory / "start.err";
        ASSERT_TRUE(WaitFor([&] { return ReadText(errors).find("--mute watches") != std::string::npos; }, 20s))
            << ReadText(errors);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Lines(ReadText(errors)).size(), 1u) << ReadText(errors);
        ::kill(waiting.pid, SIGTERM);
        EXPECT_EQ(ExitCode(waiting), 143) << "the questions were not waiting for their answers";
        ::unsetenv("ALSA_CARD");
    }
    ::setenv("SDL_AUDIODRIVER", "no-such-device", 1);
    {
        Child show;
        ASSERT_TRUE(show.Start({TARNVALE_PROGRAM, "--data", TARNVALE_DATA, "--answers", "1,1,1,1"},
                               (directory / "fail.out").string(), (directory / "fail.err").string()));
        EXPECT_EQ(ExitCode(show), 1);
        EXPECT_NE(ReadText(directory / "fail.out").find("Sound device does not respond"), std::string::npos);
        EXPECT_EQ(ReadText(directory / "fail.out").find("--mute"), std::string::npos);
        EXPECT_NE(ReadText(directory / "fail.err").find("--mute watches the show without sound"), std::string::npos)
            << ReadText(directory / "fail.err");
        EXPECT_EQ(Lines(ReadText(directory / "fail.err")).size(), 1u) << ReadText(directory / "fail.err");
    }

    // How long a headless run takes to the moment, and the picture there.
    const fs::path headless = directory / "headless";
    fs::create_directories(headless);
    auto started = Clock::now();
    {
        Child run;
        ASSERT_TRUE(run.Start({TARNVALE_PROGRAM, "--headless", "--data", TARNVALE_DATA, "--answers", "1,1,1,1",
                               "--snapshot", "54:10", "--snapshot-dir", headless.string()},
                              (headless / "out").string()));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(headless / "snap-1.png"); }, 120s));
        std::this_thread::sleep_for(300ms);  // written out
    }  // ended here
    const auto headlessTime = Clock::now() - started - 300ms;

    const fs::path windowed = directory / "window";
    fs::create_directories(windowed);
    started = Clock::now();
    Child show;
    ASSERT_TRUE(show.Start({TARNVALE_PROGRAM, "--data", TARNVALE_DATA, "--scale", "2", "--mute", "--answers",
                            "1,1,1,1", "--from", "54:10", "--snapshot", "54:10", "--snapshot-dir", windowed.string()},
                           (windowed / "out").string(), (windowed / "err").string()));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(windowed / "snap-1.png"); }, 120s)) << ReadText(windowed / "err");
    const auto windowTime = Clock::now() - started;
    std::this_thread::sleep_for(300ms);  // written out
    using std::chrono::milliseconds, std::chrono::duration_cast;
    std::cout << "to 54:10: headless " << duration_cast<milliseconds>(headlessTime).count() << " ms, window with --from "
              << duration_cast<milliseconds>(windowTime).count() << " ms\n";
    // Skipping at full speed, not in real time (that would take five minutes).
    EXPECT_LT(windowTime, headlessTime * 3 / 2 + 3s);
    EXPECT_EQ(ReadText(windowed / "snap-1.png"), ReadText(headless / "snap-1.png"));

    // The show plays on, muted: a screenshot a moment later is the closing picture.
    window = FindTarnvaleWindow(xdotool, 20s);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(1s);
    Command(xdotool + " windowfocus " + window);
    Keys("F12");
    ASSERT_TRUE(WaitFor([&] { return Screenshots(windowed / "err").size() == 1; }, 10s)) << ReadText(windowed / "err");
    IndexedPng shot;
    ASSERT_TRUE(ReadIndexedPng(Screenshots(windowed / "err")[0].path, shot));
    EXPECT_EQ(std::string(shot.indices.begin(), shot.indices.end()), archive.substr(ClosingFrame, 64000));
    EXPECT_GT(std::stod(Screenshots(windowed / "err")[0].milliseconds), 325340.0);  // past 54:10

    // Page Down: a new run of the machine at full speed to the next chapter,
    // named in the title once it is on show.
    EXPECT_EQ(Title(), "Tarnvale - First closing picture");
    Keys("Next");
    EXPECT_TRUE(WaitFor([&] { return Title() == "Tarnvale - Second closing picture"; }, 20s)) << Title();

    ::kill(show.pid, SIGINT);
    EXPECT_EQ(ExitCode(show), 130);
}

}  // namespace
