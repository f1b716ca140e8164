// The whole show headless, from the first question to the end, against the
// length of its music: how many times faster than real time it plays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_main.h"
#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

// The virtual milliseconds of the last displayed frame of a trace.
double LastFrameMs(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return std::atof(last.c_str());
}

void BM_WholeShowHeadless(benchmark::State& state) {
    std::string folder = (fs::temp_directory_path() / "tarnvale-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string trace = (fs::path(folder) / "trace.tsv").string();
    std::vector<std::string> arguments = {"tarnvale", "--headless", "--data", TARNVALE_DATA,
                                          "--answers", "1,1,1,1", "--trace", trace};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    double wallSeconds = 0, showSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = host::Main(int(argv.size()), argv.data(), DemoMain);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (exitCode != 0) state.SkipWithError("the show did not end with exit code 0");
        showSeconds += LastFrameMs(trace) / 1000;
    }
    fs::remove_all(folder);
    state.counters["show_s"] = showSeconds / double(state.iterations());
    state.counters["wall_s"] = wallSeconds / double(state.iterations());
    state.counters["times_real_time"] = showSeconds / wallSeconds;
}
BENCHMARK(BM_WholeShowHeadless)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
