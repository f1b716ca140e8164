// The poll with nothing due runs after every platform operation.
#include <benchmark/benchmark.h>

#include "platform/pc/machine.h"

static void BM_PollNothingDue(benchmark::State& state) {
    pc::Machine machine;
    for (auto _ : state) {
        machine.Charge(1);
        benchmark::DoNotOptimize(machine.Now());
    }
}
BENCHMARK(BM_PollNothingDue);
