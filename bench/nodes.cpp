// Node creation speed and memory per node for a million pins.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>

#include "core/npdata.h"
#include "scene/nptree.h"

namespace {
constexpr int kPins = 1000000;

// Heap bytes in use, including large blocks that malloc maps directly.
double HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return double(mi.uordblks) + double(mi.hblkhd);
}

template <typename Build>
void RunCreation(benchmark::State& state, Build build) {
  double ns = 0, bytes = 0;
  int nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    double before = HeapInUse();
    auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    nodes = build(data);
    state.PauseTiming();
    auto t1 = std::chrono::steady_clock::now();
    ns += std::chrono::duration<double, std::nano>(t1 - t0).count() / nodes;
    bytes += (HeapInUse() - before) / nodes;
    state.ResumeTiming();
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["ns_per_node"] = ns / state.iterations();
  state.counters["heap_bytes_per_node"] = bytes / state.iterations();
  state.counters["peak_rss_bytes_per_node"] = usage.ru_maxrss * 1024.0 / nodes;
}

void BM_PinsAsRoots(benchmark::State& state) {
  RunCreation(state, [](NPdata* data) {
    for (int i = 0; i < kPins; i++) benchmark::DoNotOptimize(npNodeNew(kNodePin, nullptr, data));
    return kPins;
  });
}

// Roots with 10 children, each with 10 grandchildren: 111 pins a tree.
void BM_PinsAsTrees(benchmark::State& state) {
  RunCreation(state, [](NPdata* data) {
    const int trees = kPins / 111;
    for (int t = 0; t < trees; t++) {
      NPnode* root = npNodeNew(kNodePin, nullptr, data);
      for (int c = 0; c < 10; c++) {
        NPnode* child = npNodeNew(kNodePin, root, data);
        for (int g = 0; g < 10; g++) benchmark::DoNotOptimize(npNodeNew(kNodePin, child, data));
      }
    }
    return trees * 111;
  });
}
}  // namespace

// Peak resident memory covers the whole process, fixed start-up lists included.
BENCHMARK(BM_PinsAsRoots)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PinsAsTrees)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
