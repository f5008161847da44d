// Node creation speed and memory per node for a million pins.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "core/npdata.h"
#include "scene/nptree.h"

namespace {
long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

constexpr int kPins = 1000000;

void BM_PinsAsRoots(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    long before = ResidentBytes();
    state.ResumeTiming();
    for (int i = 0; i < kPins; i++) benchmark::DoNotOptimize(npNodeNew(kNodePin, nullptr, data));
    state.PauseTiming();
    state.counters["bytes_per_node"] = double(ResidentBytes() - before) / kPins;
    state.ResumeTiming();
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(double(kPins) * state.iterations(), benchmark::Counter::kIsRate |
                                                                benchmark::Counter::kInvert) ;
  state.counters["ns_per_node"] = state.counters["ns_per_node"] * 1e9;
}

// Roots with 10 children, each with 10 grandchildren: 111 pins a tree.
void BM_PinsAsTrees(benchmark::State& state) {
  const int trees = kPins / 111;
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    long before = ResidentBytes();
    state.ResumeTiming();
    for (int t = 0; t < trees; t++) {
      NPnode* root = npNodeNew(kNodePin, nullptr, data);
      for (int c = 0; c < 10; c++) {
        NPnode* child = npNodeNew(kNodePin, root, data);
        for (int g = 0; g < 10; g++) benchmark::DoNotOptimize(npNodeNew(kNodePin, child, data));
      }
    }
    state.PauseTiming();
    state.counters["bytes_per_node"] = double(ResidentBytes() - before) / (trees * 111);
    state.ResumeTiming();
  }
  state.counters["ns_per_node"] =
      benchmark::Counter(double(trees) * 111 * state.iterations(), benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
  state.counters["ns_per_node"] = state.counters["ns_per_node"] * 1e9;
}
}  // namespace

BENCHMARK(BM_PinsAsRoots)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PinsAsTrees)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
