// The fault matrix: the show on spoiled data files and on machines short of
// memory, each case a headless run of the program in a folder of its own.
// Every case ends within its time limit with exactly the text and exit code
// the program promises, the keyboard vector given back and a text mode set.
// The cases run side by side.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

constexpr int CaseSeconds = 300;  // a whole show in the sanitizer build, with room
constexpr unsigned Parallel = 4;

// The block boundaries of the two files, where a cut is most telling.
constexpr uint32_t ArchiveBytes = 775168;
constexpr uint32_t FirstPictureEnd = 322304;  // the opening's picture 1, whose read stops the show
constexpr uint32_t ModuleOffset = 67274;

struct DriverSlot {
    const char* card;
    int menuItem;  // of the first question
    uint32_t offset, room;
};
constexpr DriverSlot Slots[] = {
    {"Gravis Ultrasound", 1, 0, 12278},      {"SoundBlaster 1.0", 2, 34830, 10430},
    {"SoundBlaster 2.0", 3, 45260, 10447},   {"SoundBlaster Pro", 4, 55707, 11567},
    {"SoundBlaster 16", 5, 12278, 22552},
};

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

Bytes RandomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (char& byte : bytes) byte = char(generator());
    return bytes;
}

// How a case spoils one file of its own copy of the data.
using Spoil = std::function<void(const fs::path& file, Bytes& built)>;

Spoil Missing() {
    return [](const fs::path& file, Bytes&) { fs::remove(file); };
}
Spoil Folder() {
    return [](const fs::path& file, Bytes&) {
        fs::remove(file);
        fs::create_directory(file);
    };
}
Spoil CutAt(uint32_t length) {
    return [length](const fs::path& file, Bytes& built) {
        built.resize(std::min<size_t>(length, built.size()));
        WriteFile(file, built);
    };
}
Spoil Random() {
    return [](const fs::path& file, Bytes& built) { WriteFile(file, RandomBytes(built.size(), 1994)); };
}
// `count` bytes at `at` replaced: by random bytes, or a changed letter.
Spoil Replace(uint32_t at, uint32_t count) {
    return [at, count](const fs::path& file, Bytes& built) {
        const Bytes noise = RandomBytes(count, at);
        std::copy(noise.begin(), noise.end(), built.begin() + at);
        WriteFile(file, built);
    };
}
Spoil WrongIdentification(uint32_t at) {
    return [at](const fs::path& file, Bytes& built) {
        built[at + 2] ^= 0x20;
        WriteFile(file, built);
    };
}
Spoil ImageCutShort(uint32_t at) {
    return [at](const fs::path& file, Bytes& built) {
        built.resize(at + 100);  // the header whole, the rest of the image gone
        WriteFile(file, built);
    };
}

struct Case {
    std::string name;
    std::string file;  // the data file spoiled; empty for none
    Spoil spoil;
    std::string options;  // beyond --headless --data DIR
    int exitCode;
    std::string screen;  // the text the program leaves on the screen
};

const std::string Played = "";  // a show played to its end leaves a cleared screen
std::string Message(const std::string& line) { return "\n" + line + "\n"; }
std::string RuntimeError(int number) { return "Runtime error " + std::to_string(number) + "\n"; }
const std::string OutOfMemory = "Could not allocate enough memory\nProgram ending...\n";

std::string Answers(int card) { return "--answers " + std::to_string(card) + ",1,1,1"; }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](Case c) {
        if (c.options.find("--answers") == std::string::npos) c.options += " " + Answers(1);
        cases.push_back(std::move(c));
    };
    // tarnvale.dat: only the opening's read of picture 1 stops the show.
    add({"archive missing", "tarnvale.dat", Missing(), "", 2, RuntimeError(2)});
    add({"archive a folder", "tarnvale.dat", Folder(), "", 2, RuntimeError(2)});
    add({"archive empty", "tarnvale.dat", CutAt(0), "", 100, RuntimeError(100)});
    add({"archive cut before picture 1", "tarnvale.dat", CutAt(258304), "", 100, RuntimeError(100)});
    add({"archive cut inside picture 1", "tarnvale.dat", CutAt(300000), "", 100, RuntimeError(100)});
    add({"archive cut one byte short of picture 1", "tarnvale.dat", CutAt(FirstPictureEnd - 1), "", 100,
         RuntimeError(100)});
    add({"archive cut after picture 1", "tarnvale.dat", CutAt(FirstPictureEnd), "", 0, Played});
    add({"archive cut after the plasma palette", "tarnvale.dat", CutAt(515072), "", 0, Played});
    add({"archive cut inside the torus picture", "tarnvale.dat", CutAt(600000), "", 0, Played});
    add({"archive cut inside the sprite", "tarnvale.dat", CutAt(645000), "", 0, Played});
    add({"archive one byte short", "tarnvale.dat", CutAt(ArchiveBytes - 1), "", 0, Played});
    add({"archive of random bytes", "tarnvale.dat", Random(), "", 0, Played});
    // sphere.pal: its one read ignores every failure.
    add({"palette missing", "sphere.pal", Missing(), "", 0, Played});
    add({"palette a folder", "sphere.pal", Folder(), "", 0, Played});
    add({"palette empty", "sphere.pal", CutAt(0), "", 0, Played});
    add({"palette cut inside", "sphere.pal", CutAt(300), "", 0, Played});
    add({"palette of random bytes", "sphere.pal", Random(), "", 0, Played});
    // MUSIC.DAT: the engine opens it itself, so a file it cannot read is a disk
    // read failure of the driver.
    add({"music missing", "MUSIC.DAT", Missing(), "", 1, Message("MSE disk read failure")});
    add({"music a folder", "MUSIC.DAT", Folder(), "", 1, Message("MSE disk read failure")});
    add({"music empty", "MUSIC.DAT", CutAt(0), "", 1, Message("MSE disk read failure")});
    add({"music of random bytes", "MUSIC.DAT", Random(), "", 1, Message("MSE has invalid identification string")});
    add({"music cut after the first image, its card", "MUSIC.DAT", CutAt(12278), Answers(1), 1,
         Message("Bad file format ID string")});
    add({"music cut after the first image, a later card", "MUSIC.DAT", CutAt(12278), Answers(5), 1,
         Message("MSE disk read failure")});
    add({"music cut before the module", "MUSIC.DAT", CutAt(ModuleOffset), "", 1,
         Message("Bad file format ID string")});
    add({"module cut inside its header", "MUSIC.DAT", CutAt(ModuleOffset + 40), "", 1,
         Message("Module is corrupt")});
    add({"module of random bytes", "MUSIC.DAT", Replace(ModuleOffset, 1079925), "", 1,
         Message("Bad file format ID string")});
    // A module cut short after its header loads what it has and plays on.
    add({"module cut short", "MUSIC.DAT", CutAt(ModuleOffset + 1000), "", 0, Played});
    for (const DriverSlot& slot : Slots) {
        const std::string card = slot.card;
        add({card + ": image with a wrong identification", "MUSIC.DAT", WrongIdentification(slot.offset),
             Answers(slot.menuItem), 1, Message("MSE has invalid identification string")});
        add({card + ": image cut short", "MUSIC.DAT", ImageCutShort(slot.offset), Answers(slot.menuItem), 1,
             Message("MSE disk read failure")});
    }
    // The machine's memory.
    add({"no expanded memory", "", nullptr, "--no-ems", 1, Message("Insufficient memory to load module")});
    add({"no memory for the driver image", "", nullptr, "--conventional 11", 1,
         Message("Insufficient memory for MSE file")});
    add({"no memory for the SoundBlaster 16 image", "", nullptr, "--conventional 22 " + Answers(5), 1,
         Message("Insufficient memory for MSE file")});
    add({"no memory for the mixing buffers", "", nullptr, "--conventional 15", 1,
         Message("Insufficient memory for mixing buffers")});
    add({"no memory for a screen buffer", "", nullptr, "--conventional 60", 1, OutOfMemory});
    add({"memory for one screen buffer, not two", "", nullptr, "--conventional 130", 1, OutOfMemory});
    return cases;
}

struct Outcome {
    int exitCode = -1;
    std::string screen, errors;
    double seconds = 0;
};

Outcome RunCase(const Case& c, const fs::path& folder) {
    const fs::path data = folder / "data";
    fs::create_directories(data);
    for (const char* name : {"MUSIC.DAT", "tarnvale.dat", "sphere.pal"}) {
        fs::create_symlink(fs::path(TARNVALE_DATA) / name, data / name);
    }
    if (!c.file.empty()) {
        Bytes built = ReadFile(fs::path(TARNVALE_DATA) / c.file);
        fs::remove(data / c.file);
        c.spoil(data / c.file, built);
    }
    const std::string command = "timeout -k 5 " + std::to_string(CaseSeconds) + " " + TARNVALE_PROBE +
                                " --headless --data " + data.string() + " " + c.options + " </dev/null >" +
                                (folder / "out").string() + " 2>" + (folder / "err").string();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.screen = ReadText(folder / "out");
    outcome.errors = ReadText(folder / "err");
    return outcome;
}

// Runs `cases` side by side; the outcomes in the same order.
template <typename CaseT, typename Runner>
std::vector<Outcome> RunAll(const std::vector<CaseT>& cases, const fs::path& root, Runner run) {
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < Parallel; ++w) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) {
                const fs::path folder = root / std::to_string(i);
                fs::create_directories(folder);
                outcomes[i] = run(cases[i], folder);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return outcomes;
}

// What the probe reports the program left behind. A run-time error ends the
// program where it stands (in mode 13h, the hook installed); the runtime puts
// both back after the program, and says so on the text screen.
void ExpectRestored(const Outcome& outcome, int exitCode) {
    const bool runtimeError = exitCode != 0 && exitCode != 1;
    if (runtimeError) {
        EXPECT_NE(outcome.errors.find("probe: "), std::string::npos) << outcome.errors;
    } else {
        EXPECT_NE(outcome.errors.find("probe: keyboard vector restored, video mode 3\n"), std::string::npos)
            << outcome.errors;
    }
    // The host's one line after the program's own message: the file it could not read.
    for (size_t at = outcome.errors.find("tarnvale: "); at != std::string::npos;
         at = outcome.errors.find("tarnvale: ", at + 1)) {
        const std::string line = outcome.errors.substr(at, outcome.errors.find('\n', at) - at);
        EXPECT_NE(line.find(" could not be read"), std::string::npos) << outcome.errors;
    }
    EXPECT_EQ(outcome.errors.find("ERROR"), std::string::npos) << outcome.errors;  // sanitizers
    EXPECT_EQ(outcome.errors.find("runtime error:"), std::string::npos) << outcome.errors;
}

TEST(FaultMatrix, EveryFaultEndsAsPromised) {
    const tarnvale_test::ScratchDirectory scratch("tarnvale-fault-matrix");
    const std::vector<Case> cases = Cases();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Outcome> outcomes = RunAll(cases, scratch.path(), RunCase);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double slowest = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& outcome = outcomes[i];
        slowest = std::max(slowest, outcome.seconds);
        EXPECT_NE(outcome.exitCode, 124) << "no end within " << CaseSeconds << " s";
        EXPECT_EQ(outcome.exitCode, cases[i].exitCode) << outcome.errors;
        EXPECT_EQ(outcome.screen, cases[i].screen);
        ExpectRestored(outcome, cases[i].exitCode);
    }
    std::printf("fault matrix: %zu cases in %.1f s, the slowest %.1f s\n", cases.size(), seconds, slowest);
}

// --- Every card, Esc in every step of the timeline ----------------------------

struct EscapeCase {
    int card;        // item of the first question
    int step;        // of the timeline
    const char* at;  // a music position inside the step
    int lastOrder;   // the show has ended by this order (fade included)
    bool ignored;    // the closing pictures never look at Esc
};

struct Step {
    int step;
    const char* at;
    int endOrder;
};
constexpr Step Steps[] = {
    {1, "0:40", 2},   {2, "3:10", 4},   {3, "7:0", 11},   {4, "15:0", 19},  {5, "21:0", 24},
    {6, "25:0", 27},  {7, "28:0", 30},  {8, "32:0", 36},  {9, "41:0", 42},  {10, "45:0", 48},
    {11, "50:0", 53}, {12, "55:0", 63}, {13, "58:0", 63}, {14, "61:0", 63},
};

Outcome RunEscape(const EscapeCase& c, const fs::path& folder) {
    const std::string command = "timeout -k 5 " + std::to_string(CaseSeconds) + " " + TARNVALE_PROBE +
                                " --headless --data " + TARNVALE_DATA + " " + Answers(c.card) + " --keys '" + c.at +
                                " Esc' --trace " + (folder / "trace.tsv").string() + " </dev/null >" +
                                (folder / "out").string() + " 2>" + (folder / "err").string();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.screen = ReadText(folder / "out");
    outcome.errors = ReadText(folder / "err");
    return outcome;
}

// The order of the last graphics frame the trace in `folder` holds: the text
// screen the program ends on shows whatever position the stopped song reports.
int LastOrder(const fs::path& folder) {
    std::istringstream trace(ReadText(folder / "trace.tsv"));
    std::string line;
    std::getline(trace, line);  // the header
    int last = -1;
    while (std::getline(trace, line)) {
        std::istringstream fields(line);
        std::string ms, order, row, width;
        std::getline(fields, ms, '\t');
        std::getline(fields, order, '\t');
        std::getline(fields, row, '\t');
        std::getline(fields, width, '\t');
        if (width != "720" && !order.empty() && std::isdigit(uint8_t(order[0]))) last = std::stoi(order);
    }
    return last;
}

TEST(CardsByEscape, EscInEveryStepEndsTheShowCleanly) {
    const tarnvale_test::ScratchDirectory scratch("tarnvale-cards-escape");
    std::vector<EscapeCase> cases;
    for (int card = 1; card <= 5; ++card) {
        for (const Step& step : Steps) cases.push_back({card, step.step, step.at, step.endOrder, step.step >= 12});
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Outcome> outcomes = RunAll(cases, scratch.path(), RunEscape);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double slowest = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const EscapeCase& c = cases[i];
        SCOPED_TRACE("card " + std::to_string(c.card) + ", Esc at " + c.at + " in step " + std::to_string(c.step));
        const Outcome& outcome = outcomes[i];
        slowest = std::max(slowest, outcome.seconds);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
        EXPECT_EQ(outcome.screen, Played);
        ExpectRestored(outcome, 0);
        const int lastOrder = LastOrder(scratch.path() / std::to_string(i));
        if (c.ignored) {
            EXPECT_GE(lastOrder, 62);  // played to its end
        } else {
            EXPECT_LE(lastOrder, c.lastOrder);
        }
    }
    std::printf("cards x Esc: %zu cases in %.1f s, the slowest %.1f s\n", cases.size(), seconds, slowest);
}

}  // namespace
