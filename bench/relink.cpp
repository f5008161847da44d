// Relinking a deep chain: the same chain of pins loaded from a table listed
// parents first (each row finds its parent already made) and listed
// children first (every row is an orphan until the relink pass). The
// summary gives the ratio of the two, which stays near 1 when relinking is
// linear in the rows.
//
//   bench_relink [--levels=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "scene/nptree.h"
#include "support/npquiet.h"

namespace {

int gLevels = 80000;
std::string gDir, gParentsFirst, gChildrenFirst;
double gBest[2] = {0, 0};

using NPquiet = NPquietStdout;  // the progress lines would swamp the report

std::string npReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

void npSetup() {
  char pattern[] = "/tmp/kelp_bench_XXXXXX";
  gDir = mkdtemp(pattern) ? pattern : "/tmp";
  gParentsFirst = gDir + "/parents-first.csv";
  gChildrenFirst = gDir + "/children-first.csv";
  NPquiet quiet;
  NPdata* data = npNewTestData();
  NPnode* node = npNodeNew(kNodePin, nullptr, data);
  for (int i = 1; i < gLevels && node; i++) node = npNodeNew(kNodePin, node, data);
  npSaveNodeFile(gParentsFirst.c_str(), data);
  // The same rows after the header, deepest first.
  std::string text = npReadAll(gParentsFirst);
  size_t header = text.find('\n') + 1;
  std::vector<std::string> rows;
  for (size_t at = header; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size() - 1;
    rows.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::string reversed = text.substr(0, header);
  for (size_t i = rows.size(); i-- > 0;) reversed += rows[i];
  if (FILE* f = std::fopen(gChildrenFirst.c_str(), "wb")) {
    std::fwrite(reversed.data(), 1, reversed.size(), f);
    std::fclose(f);
  }
}

void BM_LoadChain(benchmark::State& state) {
  bool childrenFirst = state.range(0) != 0;
  const std::string& path = childrenFirst ? gChildrenFirst : gParentsFirst;
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    {
      NPquiet quiet;
      npLoadTableFile(path.c_str(), data, nullptr);
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double& best = gBest[childrenFirst];
    if (best == 0 || t < best) best = t;
    state.counters["nodes"] = data->map.nodeCount;
  }
}
BENCHMARK(BM_LoadChain)->ArgName("childrenFirst")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--levels=", 9) == 0) gLevels = std::atoi(argv[i] + 9);
  npSetup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nchain of %d levels, parents first  %8.3f s\n", gLevels, gBest[0]);
  std::printf("chain of %d levels, children first %8.3f s  %.2f x parents first (limit 2)\n", gLevels,
              gBest[1], gBest[0] > 0 ? gBest[1] / gBest[0] : 0.0);
  std::string cleanup = "rm -rf '" + gDir + "'";
  if (gDir != "/tmp" && std::system(cleanup.c_str()) != 0) std::perror("rm");
  return 0;
}
