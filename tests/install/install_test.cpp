// tarnvale installed into a DESTDIR and unpacked from its Debian package, each
// run headless from a folder of its own without --data: the same trace as the
// build tree's program on the generated data. The manual page, the desktop
// entry, the icons and the package are checked with the tools a distribution
// uses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command in `folder` with its output (both streams) to `log`;
// returns its exit code.
int RunIn(const std::string& command, const fs::path& folder, const fs::path& log) {
    const std::string line = "cd " + Quoted(folder) + " && " + command + " > " + Quoted(log) + " 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A short run: the questions answered, Esc early in the show.
constexpr const char* ShortRun = " --headless --answers 1,1,1,1 --keys '1:0 Esc'";

// The options --help lists, in its order.
std::vector<std::string> OptionsOf(const std::string& help) {
    std::vector<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) options.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return options;
}

struct ProgramRun {
    int exitCode = -1;
    std::string trace, output;
};

// Runs `program` in a new folder `folder` (holding `extraFiles`, empty) with the
// short run and a trace.
ProgramRun RunShort(const std::string& program, const fs::path& folder, const std::string& extraOptions = "",
                    const std::vector<std::string>& extraFiles = {}) {
    fs::create_directories(folder);
    for (const std::string& name : extraFiles) std::ofstream(folder / name).flush();
    ProgramRun run;
    const fs::path trace = folder.string() + ".tsv", log = folder.string() + ".log";
    run.exitCode = RunIn(Quoted(program) + ShortRun + extraOptions + " --trace " + Quoted(trace), folder, log);
    run.trace = ReadFile(trace);
    run.output = ReadFile(log);
    return run;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<tarnvale_test::ScratchDirectory>("tarnvale-install");
        root = scratch->path();
        // Every install rule lives in the packaging folder; its own install
        // script leaves no manifest in the build folder.
        installExit = RunIn("DESTDIR=" + Quoted(root / "destdir") + " cmake -DCMAKE_INSTALL_PREFIX=/opt/tarnvale -P " +
                              Quoted(TARNVALE_INSTALL_SCRIPT),
                          root, root / "install.log");
        packageExit = RunIn("cpack --config " + Quoted(TARNVALE_CPACK_CONFIG) + " -B " + Quoted(root / "package"), root,
                          root / "cpack.log");
        for (const auto& entry : fs::directory_iterator(root / "package")) {
            if (entry.path().extension() == ".deb") package = entry.path();
        }
        if (!package.empty()) {
            unpackExit = RunIn("dpkg-deb -x " + Quoted(package) + " " + Quoted(root / "unpacked"), root, root / "unpack.log");
        }

        // The three programs side by side. The installed one starts in a folder
        // holding two of the three data files only, which is not a set.
        auto reference = std::async(std::launch::async, [] {
            return RunShort(TARNVALE_PROGRAM, root / "reference", " --data " + Quoted(TARNVALE_DATA));
        });
        auto installed = std::async(std::launch::async, [] {
            return RunShort(InstalledProgram().string(), root / "elsewhere", "", {"MUSIC.DAT", "tarnvale.dat"});
        });
        auto unpacked = std::async(std::launch::async, [] {
            return RunShort((root / "unpacked/usr" / TARNVALE_BINDIR / "tarnvale").string(), root / "elsewhere-too");
        });
        referenceRun = reference.get();
        installedRun = installed.get();
        unpackedRun = unpacked.get();
    }
    static void TearDownTestSuite() { scratch.reset(); }

    static fs::path InstalledPrefix() { return root / "destdir/opt/tarnvale"; }
    static fs::path InstalledProgram() { return InstalledPrefix() / TARNVALE_BINDIR / "tarnvale"; }

    static inline std::unique_ptr<tarnvale_test::ScratchDirectory> scratch;
    static fs::path root, package;
    static int installExit, packageExit, unpackExit;
    static ProgramRun referenceRun, installedRun, unpackedRun;
};
fs::path Installed::root, Installed::package;
int Installed::installExit = -1, Installed::packageExit = -1, Installed::unpackExit = -1;
ProgramRun Installed::referenceRun, Installed::installedRun, Installed::unpackedRun;

TEST_F(Installed, FindsItsDataBesideItselfWithTheSameTrace) {
    ASSERT_EQ(installExit, 0) << ReadFile(root / "install.log");
    ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.output;
    EXPECT_GT(referenceRun.trace.size(), 1000u);
    EXPECT_EQ(installedRun.exitCode, 0) << installedRun.output;
    EXPECT_EQ(installedRun.trace, referenceRun.trace);
}

// The current folder comes first when it holds the whole set (here three
// empty files, in other case: the program then fails on them); a folder with
// no set and no installed data names both places it looked.
TEST_F(Installed, SearchesTheCurrentFolderFirstAndNamesBothPlaces) {
    ASSERT_EQ(installExit, 0);
    const ProgramRun currentFirst =
        RunShort(InstalledProgram().string(), root / "own-set", "", {"music.dat", "TARNVALE.DAT", "sphere.pal"});
    EXPECT_NE(currentFirst.exitCode, 0) << currentFirst.output;
    EXPECT_NE(currentFirst.trace, referenceRun.trace);

    const ProgramRun nowhere = RunShort(TARNVALE_PROGRAM, root / "empty");
    EXPECT_EQ(nowhere.exitCode, 1);
    const fs::path buildInstalled =
        (fs::path(TARNVALE_PROGRAM).parent_path() / ".." / TARNVALE_DATADIR).lexically_normal();
    EXPECT_NE(nowhere.output.find("current folder (" + (root / "empty").string() + ")"), std::string::npos)
        << nowhere.output;
    EXPECT_NE(nowhere.output.find(buildInstalled.string()), std::string::npos) << nowhere.output;
    EXPECT_EQ(std::count(nowhere.output.begin(), nowhere.output.end(), '\n'), 1) << nowhere.output;

    // --help says where the installed program looks.
    ASSERT_EQ(RunIn(Quoted(InstalledProgram()) + " --help", root, root / "help.txt"), 0);
    const fs::path installedData = (InstalledProgram().parent_path() / ".." / TARNVALE_DATADIR).lexically_normal();
    std::string help = ReadFile(root / "help.txt");
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(help.find("current folder"), std::string::npos);
    EXPECT_NE(help.find(installedData.string()), std::string::npos) << help;
}

// The manual page renders without a warning and, like the README, covers every
// option --help lists.
TEST_F(Installed, ManualPageAndReadmeCoverEveryOption) {
    ASSERT_EQ(installExit, 0);
    const fs::path page = InstalledPrefix() / "share/man/man6/tarnvale.6.gz";
    ASSERT_TRUE(fs::exists(page));
    ASSERT_EQ(RunIn("MANWIDTH=80 man -l --warnings " + Quoted(page) + " 2> " + Quoted(root / "man-warnings.txt"), root,
                  root / "man.txt"),
              0);
    EXPECT_EQ(ReadFile(root / "man-warnings.txt"), "");
    const std::string manual = ReadFile(root / "man.txt");
    const std::string readme = ReadFile(TARNVALE_README);
    ASSERT_EQ(RunIn(Quoted(TARNVALE_PROGRAM) + " --help", root, root / "build-help.txt"), 0);
    const std::vector<std::string> options = OptionsOf(ReadFile(root / "build-help.txt"));
    EXPECT_GE(options.size(), 10u);
    for (const std::string& option : options) {
        EXPECT_NE(manual.find("       " + option), std::string::npos) << option << " in the manual page";
        EXPECT_NE(readme.find("`" + option), std::string::npos) << option << " in the README";
    }
    for (const char* section : {"HOST KEYS", "EXIT STATUS", "FILES"}) {
        EXPECT_NE(manual.find(section), std::string::npos) << section;
    }
}

TEST_F(Installed, DesktopEntryAndIconsAtEverySize) {
    ASSERT_EQ(installExit, 0);
    const fs::path entry = InstalledPrefix() / "share/applications/tarnvale.desktop";
    EXPECT_EQ(RunIn("desktop-file-validate " + Quoted(entry), root, root / "desktop.txt"), 0)
        << ReadFile(root / "desktop.txt");
    EXPECT_EQ(ReadFile(root / "desktop.txt"), "");
    std::istringstream sizes(TARNVALE_ICON_SIZES);
    int count = 0;
    for (std::string size; std::getline(sizes, size, ',');) {
        const fs::path icon = InstalledPrefix() / "share/icons/hicolor" / (size + "x" + size) / "apps/tarnvale.png";
        const std::string png = ReadFile(icon);
        ASSERT_GT(png.size(), 33u) << icon;
        EXPECT_EQ(png.substr(1, 3), "PNG") << icon;
        // The IHDR chunk: width and height as big-endian 32-bit numbers.
        auto dimension = [&](size_t at) {
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(dimension(16), uint32_t(std::stoi(size))) << icon;
        EXPECT_EQ(dimension(20), uint32_t(std::stoi(size))) << icon;
        ++count;
    }
    EXPECT_EQ(count, 6);
}

TEST_F(Installed, PackagePassesLintianAndPlaysUnpacked) {
    ASSERT_EQ(packageExit, 0) << ReadFile(root / "cpack.log");
    ASSERT_FALSE(package.empty());
    RunIn("lintian " + Quoted(package), root, root / "lintian.txt");
    const std::string lintian = ReadFile(root / "lintian.txt");
    EXPECT_EQ(lintian.find("E: "), std::string::npos) << lintian;

    ASSERT_EQ(RunIn("dpkg-deb -f " + Quoted(package) + " Depends", root, root / "depends.txt"), 0);
    const std::string depends = ReadFile(root / "depends.txt");
    for (const char* library : {"libsdl2", "libopenmpt", "libpng16", "libc6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }

    ASSERT_EQ(unpackExit, 0) << ReadFile(root / "unpack.log");
    for (const char* file : {"MUSIC.DAT", "tarnvale.dat", "sphere.pal"}) {
        EXPECT_TRUE(fs::exists(root / "unpacked/usr" / TARNVALE_DATADIR / file)) << file;
    }
    EXPECT_TRUE(fs::exists(root / "unpacked/usr/share/man/man6/tarnvale.6.gz"));
    EXPECT_EQ(unpackedRun.exitCode, 0) << unpackedRun.output;
    EXPECT_EQ(unpackedRun.trace, referenceRun.trace);
}

}  // namespace
