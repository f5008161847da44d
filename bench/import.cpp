// Import speed: a plain table of a million rows (3 floats, 2 ints, 3 text
// columns) imported as pins, next to a baseline that parses every field of
// the same file with std::from_chars into flat arrays on one thread, and the
// importer's parse alone on one thread and on all. Peak resident memory of
// an import is measured in a fresh process.
//
//   bench_import [--rows=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "io/csv/npimport.h"
#include "npbenchmem.h"
#include "support/npquiet.h"

namespace {

// Set from --rows before npSetup runs, since the table and the baseline's arrays are sized by it.
int gRows = 1000000;
// gText holds the same bytes as the file at gTable: the baseline reads the memory copy, the
// importer is given the path.
std::string gDir, gTable, gText;
// Best times in seconds. Zero means not measured yet, which npKeepBest and the final report both
// rely on.
double gFromChars = 0, gParseOne = 0, gParseAll = 0, gImport = 0;

double npNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Keeps the shortest run, the one least disturbed by other work: after 1.2, 0.9 and 1.0 the slot
// holds 0.9.
void npKeepBest(double& slot, double t) {
  if (slot == 0 || t < slot) slot = t;
}

using NPquiet = NPquietStdout;  // the progress lines would swamp the report

// The fixed seed gives the same table on each run of a build, so times can be compared between
// runs.
void npSetup() {
  const char* base = std::getenv("KELP_BENCH_DIR");
  // /dev/shm is backed by memory, which keeps disk speed out of the import times.
  if (!base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/kelp-import-XXXXXX";
  gDir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
  gTable = gDir + "/table.csv";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-150.0f, 150.0f);
  const char* kinds[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  gText = "x,y,z,count,rank,name,category,note\n";
  gText.reserve(static_cast<size_t>(gRows) * 64);
  char line[256];
  for (int i = 0; i < gRows; i++) {
    // The longest row of a million is 65 characters, far below the buffer, so n is the full length
    // and the append takes whole rows.
    int n = std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%d,%d,item %d,%s,note %u\n", pos(rng), pos(rng),
                          pos(rng) / 10, static_cast<int>(rng() % 100000), i % 977, i, kinds[rng() % 8],
                          static_cast<unsigned>(rng() % 1000));
    gText.append(line, static_cast<size_t>(n));
  }
  FILE* f = std::fopen(gTable.c_str(), "wb");
  if (f) {
    std::fwrite(gText.data(), 1, gText.size(), f);
    std::fclose(f);
  }
}

// The arrays are allocated and zeroed before the clock starts, so the loop times parsing and
// storing alone. Text fields are kept as pointer and length into gText, without a copy.
void BM_FromCharsBaseline(benchmark::State& state) {
  std::vector<float> floats(static_cast<size_t>(gRows) * 3);
  std::vector<int> ints(static_cast<size_t>(gRows) * 2);
  std::vector<std::pair<const char*, int>> texts(static_cast<size_t>(gRows) * 3);
  for (auto _ : state) {
    double t = npNow();
    const char* p = gText.data() + gText.find('\n') + 1;
    const char* end = gText.data() + gText.size();
    size_t row = 0;
    while (p < end && row < static_cast<size_t>(gRows)) {
      // Eight fields a row, with no quoting to handle because npSetup writes none. The last field
      // stops at the newline, and p = q + 1 steps over either separator.
      for (int c = 0; c < 8; c++) {
        const char* q = p;
        while (q < end && *q != ',' && *q != '\n') q++;
        // Columns 0-2 go to floats, 3-4 to ints, 5-7 to texts. Column 4 of row 2 lands in ints[2 *
        // 2 + 1], index 5.
        if (c < 3) std::from_chars(p, q, floats[row * 3 + static_cast<size_t>(c)]);
        else if (c < 5) std::from_chars(p, q, ints[row * 2 + static_cast<size_t>(c - 3)]);
        else texts[row * 3 + static_cast<size_t>(c - 5)] = {p, static_cast<int>(q - p)};
        p = q + 1;
      }
      row++;
    }
    benchmark::DoNotOptimize(floats.data());
    benchmark::DoNotOptimize(texts.data());
    npKeepBest(gFromChars, npNow() - t);
  }
}

void BM_ImportParseOneThread(benchmark::State& state) {
  for (auto _ : state) {
    double t = npNow();
    benchmark::DoNotOptimize(npImportParseOnly(gTable.c_str(), 1));
    npKeepBest(gParseOne, npNow() - t);
  }
}

void BM_ImportParseAllThreads(benchmark::State& state) {
  for (auto _ : state) {
    double t = npNow();
    // A thread count of 0 asks for all threads.
    benchmark::DoNotOptimize(npImportParseOnly(gTable.c_str(), 0));
    npKeepBest(gParseAll, npNow() - t);
  }
}

void BM_WholeImport(benchmark::State& state) {
  for (auto _ : state) {
    NPdata* data = nullptr;
    {
      NPquiet quiet;
      data = npNewTestData();
      npImportForgetKeys();
    }
    // Making the data stays outside this clock but inside the library's own timing, so the closing
    // report uses gImport.
    double t = npNow();
    {
      NPquiet quiet;
      npLoadAnyFile(gTable.c_str(), data);
    }
    npKeepBest(gImport, npNow() - t);
    state.counters["nodes"] = data->map.nodeCount;
  }
}

// Wall time is needed here: CPU time of the main thread would miss work done on other threads.
BENCHMARK(BM_FromCharsBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportParseOneThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportParseAllThreads)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeImport)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    // Must come before npSetup, so that the child's peak memory does not include gText.
    if (std::strncmp(argv[i], "--memory-child=", 15) == 0) return npMemoryChild(argv[i] + 15);
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gRows = std::atoi(argv[i] + 7);
  }
  npSetup();
  std::printf("table %s: %d rows, %zu bytes\n", gTable.c_str(), gRows, gText.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nfrom_chars baseline       %8.3f s\n", gFromChars);
  // A benchmark filter can skip the baseline and leave it at zero; the ratios are then left out. A
  // ratio of 0.50 means half the baseline's time.
  if (gFromChars > 0) {
    std::printf("import parse, 1 thread    %8.3f s  %.2f x baseline\n", gParseOne, gParseOne / gFromChars);
    std::printf("import parse, all threads %8.3f s  %.2f x baseline\n", gParseAll, gParseAll / gFromChars);
    std::printf("whole import (pins made)  %8.3f s  %.2f x baseline (target 1.0)\n", gImport, gImport / gFromChars);
  }
  // Needs the table on disk, so it runs before the clean-up. rmdir takes only an empty directory,
  // hence the file goes first.
  npMemoryReport(gTable, "an import");
  std::remove(gTable.c_str());
  rmdir(gDir.c_str());
  return 0;
}
