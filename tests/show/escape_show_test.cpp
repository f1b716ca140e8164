// ESC inside each effect of the timeline and between two of them, through the
// program itself: each case one run, ended by its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/show/escape_cases.h"
#include "tests/show/show_run.h"

namespace {

using namespace show;

constexpr int FadePasses = 64;
constexpr double FadeDelayMs = 10;

class EscapeInTheShow : public ::testing::TestWithParam<EscapeCase> {
protected:
    void SetUp() override { root = MakeScratchFolder("tarnvale-escape"); }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// Exit code 0 through the fade: the last graphics frame is black, at least 64
// passes of 10 ms after the key, and nothing is left on the text screen. (The
// program ends right after it has switched back, before a retrace of the text
// mode reaches the trace; the timeline test checks the mode itself.)
TEST_P(EscapeInTheShow, FadesOutAndEndsWithExitCodeZero) {
    const EscapeCase c = GetParam();
    const std::string moment = std::to_string(c.order) + ":" + std::to_string(c.row);
    ASSERT_EQ(RunShow("--answers 1,1,1,1 --keys '" + moment + " Esc' --snapshot " + moment + " --snapshot-dir " +
                          root.string() + " --trace " + (root / "trace.tsv").string(),
                      root),
              0)
        << ReadFile(root / "stdout.txt");
    EXPECT_EQ(ReadFile(root / "stdout.txt"), "");
    const std::vector<TraceFrame> trace = ReadTrace(root / "trace.tsv");
    ASSERT_FALSE(trace.empty());
    EXPECT_FALSE(trace.back().At(54, 0)) << "the closing pictures never started";

    // The last frame before text mode, in whatever graphics mode the effect left.
    const auto lastGraphics =
        std::find_if(trace.rbegin(), trace.rend(), [](const TraceFrame& f) { return f.width != 720; });
    ASSERT_NE(lastGraphics, trace.rend());
    EXPECT_EQ(lastGraphics->dac, Crc(std::string(768, '\0')));

    std::istringstream snapshots(ReadFile(root / "snapshots.tsv"));
    std::string header, k, when;
    double keyMs = 0;
    std::getline(snapshots, header);
    snapshots >> k >> when >> keyMs;
    EXPECT_GE(lastGraphics->ms - keyMs, FadePasses * FadeDelayMs);

    // A picture still lit at the key fades in many steps.
    std::set<std::string> dacs;
    for (const TraceFrame& f : trace) {
        if (f.ms >= keyMs && f.width != 720) dacs.insert(f.dac);
    }
    const auto atKey = std::find_if(trace.begin(), trace.end(), [&](const TraceFrame& f) { return f.ms >= keyMs; });
    if (atKey != trace.end() && atKey->dac != Crc(std::string(768, '\0'))) {
        EXPECT_GE(dacs.size(), 32u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, EscapeInTheShow, ::testing::ValuesIn(EscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return "Step" + std::to_string(info.param.step) + info.param.name;
                         });

}  // namespace
