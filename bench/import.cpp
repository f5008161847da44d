// Import speed: a plain table of a million rows (3 floats, 2 ints, 3 text
// columns) imported as pins, next to a baseline that parses every field of
// the same file with std::from_chars into flat arrays on one thread, and the
// importer's parse alone on one thread and on all; an earthquake-shaped
// table of as many rows (ISO time, latitude, longitude, depth, magnitude,
// category and a quoted place); and Kelp's own node table of the first
// import's scene, loaded. Peak resident memory of each is measured in a
// fresh process. The heap is tuned as the window tunes it.
//
//   bench_import [--rows=N] [benchmark flags]
//   KELP_BENCH_KEEP=1 keeps the tables for the peers (bench/import_peers.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/npfileset.h"
#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npimport.h"
#include "npbenchmem.h"
#include "support/npquiet.h"

namespace {

int gRows = 1000000;
std::string gDir, gTable, gText, gQuakes, gNodeTable;
double gFromChars = 0, gParseOne = 0, gParseAll = 0, gImport = 0, gQuakeImport = 0, gNodeLoad = 0;
int gNodes = 0, gQuakeNodes = 0, gTableNodes = 0;

double npNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Keeps the shortest run, the one least disturbed by other work: after 1.2, 0.9 and 1.0 the slot
// holds 0.9.
void npKeepBest(double& slot, double t) {
  if (slot == 0 || t < slot) slot = t;
}

using NPquiet = NPquietStdout;  // the progress lines would swamp the report

void npSetup() {
  const char* base = std::getenv("KELP_BENCH_DIR");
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
  // Quakes round the Pacific, across the antimeridian.
  gQuakes = gDir + "/quakes.csv";
  f = std::fopen(gQuakes.c_str(), "wb");
  if (f) {
    const char* kinds[] = {"earthquake", "quarry blast", "explosion", "ice quake"};
    const char* regions[] = {"Fiji region", "Tonga Islands", "Vanuatu", "Kermadec Islands", "New Zealand"};
    std::uniform_real_distribution<float> lat(-45.0f, -10.0f), lon(160.0f, 200.0f), depth(0.0f, 650.0f);
    std::uniform_real_distribution<float> mag(2.5f, 7.5f);
    std::fputs("time,latitude,longitude,depth,mag,category,place\n", f);
    for (int i = 0; i < gRows; i++) {
      float l = lon(rng);
      int s = i % 86400;
      std::fprintf(f, "2024-%02d-%02dT%02d:%02d:%02d.%03dZ,%.4f,%.4f,%.2f,%.1f,%s,\"%d km N of %s, %s\"\n",
                   1 + (i / 86400) % 12, 1 + (i / 3600) % 28, s / 3600, (s / 60) % 60, s % 60, i % 1000, lat(rng),
                   l > 180 ? l - 360 : l, depth(rng), mag(rng), kinds[rng() % 4], static_cast<int>(rng() % 300),
                   regions[rng() % 5], regions[rng() % 5]);
    }
    std::fclose(f);
  }
}

// The scene of the first table, saved as Kelp's own set, for its node table.
void npSaveNodeTable() {
  NPquiet quiet;
  NPdata* data = npNewTestData();
  npImportForgetKeys();
  npLoadAnyFile(gTable.c_str(), data);
  std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/", gDir.c_str());
  npSaveFileSet("kelp0001", data);
  gNodeTable = gDir + "/kelp0001node.csv";
  gTableNodes = data->map.nodeCount;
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

// Read to ready: the nodes made in a fresh context.
double npTimeLoad(const std::string& path, int* nodes) {
  NPdata* data = nullptr;
  {
    NPquiet quiet;
    data = npNewTestData();
    npImportForgetKeys();
  }
  double t = npNow();
  {
    NPquiet quiet;
    npLoadAnyFile(path.c_str(), data);
  }
  t = npNow() - t;
  *nodes = data->map.nodeCount;
  return t;
}

void BM_WholeImport(benchmark::State& state) {
  for (auto _ : state) {
    npKeepBest(gImport, npTimeLoad(gTable, &gNodes));
    state.counters["nodes"] = gNodes;
  }
}

void BM_QuakeImport(benchmark::State& state) {
  for (auto _ : state) npKeepBest(gQuakeImport, npTimeLoad(gQuakes, &gQuakeNodes));
}

void BM_NodeTableLoad(benchmark::State& state) {
  int nodes = 0;
  for (auto _ : state) npKeepBest(gNodeLoad, npTimeLoad(gNodeTable, &nodes));
}

BENCHMARK(BM_FromCharsBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportParseOneThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportParseAllThreads)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeImport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuakeImport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodeTableLoad)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // As the window does: without it glibc grows and hands back its heaps in
  // small steps, which a million allocations on many threads wait on.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TOP_PAD, 64 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--memory-child=", 15) == 0) return npMemoryChild(argv[i] + 15);
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gRows = std::atoi(argv[i] + 7);
  }
  npSetup();
  npSaveNodeTable();
  std::printf("table %s: %d rows, %zu bytes\n", gTable.c_str(), gRows, gText.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nthreads: %d (KELP_THREADS or the cores, at most 16)\n", npLoadThreads());
  std::printf("from_chars baseline       %8.3f s\n", gFromChars);
  if (gFromChars > 0) {
    std::printf("import parse, 1 thread    %8.3f s  %.2f x baseline\n", gParseOne, gParseOne / gFromChars);
    std::printf("import parse, all threads %8.3f s  %.2f x baseline\n", gParseAll, gParseAll / gFromChars);
  }
  if (gImport > 0) std::printf("import, 8 columns         %8.3f s  %d nodes\n", gImport, gNodes);
  if (gQuakeImport > 0) std::printf("import, earthquakes       %8.3f s  %d nodes\n", gQuakeImport, gQuakeNodes);
  if (gNodeLoad > 0) {
    std::printf("node table load           %8.3f s  %d nodes\n", gNodeLoad, gTableNodes);
    if (gImport > 0) std::printf("import / node table load  %8.2f (target 1.3)\n", gImport / gNodeLoad);
    if (gQuakeImport > 0) std::printf("quakes / node table load  %8.2f (target 1.3)\n", gQuakeImport / gNodeLoad);
  }
  npMemoryReport(gTable, "an import of 8 columns");
  npMemoryReport(gQuakes, "an import of earthquakes");
  npMemoryReport(gNodeTable, "a node table load");
  if (std::getenv("KELP_BENCH_KEEP")) {
    std::printf("tables kept: %s %s\n", gTable.c_str(), gQuakes.c_str());
    return 0;
  }
  for (const char* name : {"kelp0001node.csv", "kelp0001tag.csv", "kelp0001chmap.csv", "kelp0001globals.csv"})
    std::remove((gDir + "/" + name).c_str());
  std::remove(gTable.c_str());
  std::remove(gQuakes.c_str());
  rmdir(gDir.c_str());
  return 0;
}
