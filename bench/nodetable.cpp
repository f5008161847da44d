// Node table speed: one run writes a table of a million nodes and loads it,
// next to two baselines on the same file: a memchr scan for line ends (the
// read limit) and every field parsed with std::from_chars into a flat array.
// The summary gives the loader and writer times as ratios of that baseline
// and the peak resident memory of a load, measured in a fresh process.
//
//   bench_nodetable [--nodes=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npbenchmem.h"
#include "scene/nptree.h"
#include "support/npquiet.h"

namespace {

int gNodes = 1000000;
std::string gDir, gTable, gTags;
std::string gText;  // the table, NUL-terminated
int gRows = 0;

// Best time of each measured step, seconds.
double gScan = 0, gFromChars = 0, gParse = 0, gLoad = 0, gSave = 0, gSaveSnprintf = 0;

double npNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void npKeepBest(double& slot, double t) {
  if (slot == 0 || t < slot) slot = t;
}

using NPquiet = NPquietStdout;  // the progress lines would swamp the report

// Pins in trees of a root, 7 children and 6 grandchildren each, plus about
// 1 % links between pins; mostly default 0 and 1 values, with varied floats.
void npBuildScene(NPdata* data, int nodes) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> wide(-200.0f, 200.0f);
  std::vector<NPnode*> pins;
  pins.reserve(static_cast<size_t>(nodes));
  int links = nodes / 100;
  int budget = nodes - data->map.nodeCount - links;
  while (budget >= 50) {
    NPnode* root = npNodeNew(kNodePin, nullptr, data);
    pins.push_back(root);
    for (int c = 0; c < 7; c++) {
      NPnode* child = npNodeNew(kNodePin, root, data);
      pins.push_back(child);
      for (int g = 0; g < 6; g++) pins.push_back(npNodeNew(kNodePin, child, data));
    }
    budget -= 50;
  }
  for (int i = 0; i < links + budget; i++)
    npNodeNewLink(pins[rng() % pins.size()], pins[rng() % pins.size()], data);
  int k = 0;
  for (NPnode* n : pins) {
    n->translate.z = wide(rng);
    if (k % 3 == 0) n->rotate = {wide(rng), wide(rng), 0};
    if (k % 5 == 0) n->colorIndex = static_cast<int>(rng() % 20);
    if (k % 7 == 0) n->scale = {1.5f, 1.5f, 1.5f};
    if (k % 11 == 0) n->rotateRate.y = 0.25f;
    if (k < 1000) n->recordID = k + 1;
    k++;
  }
}

// Files go to KELP_BENCH_DIR, else to memory (/dev/shm) so that the disk's
// speed does not hide the writer's and the loader's own.
void npSetup() {
  const char* base = std::getenv("KELP_BENCH_DIR");
  if (!base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/kelp-bench-XXXXXX";
  gDir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
  gTable = gDir + "/nodes.csv";
  gTags = gDir + "/tags.csv";
  std::string tags = "np_tag_id,record_id,table_id,title,description\n";
  for (int i = 1; i <= 1000; i++)
    tags += std::to_string(i) + "," + std::to_string(i) + ",0,\"record " + std::to_string(i) + "\",\n";
  FILE* f = std::fopen(gTags.c_str(), "w");
  if (f) {
    std::fputs(tags.c_str(), f);
    std::fclose(f);
  }

  NPquiet quiet;
  NPdata* data = npNewTestData();
  npBuildScene(data, gNodes);
  // Saved once as built and once more as loaded: from then on a load and a
  // save give back the same bytes.
  std::string built = gDir + "/built.csv";
  npSaveNodeFile(built.c_str(), data);
  data = npNewTestData();
  npLoadAnyFile(built.c_str(), data);
  npSaveNodeFile(gTable.c_str(), data);
  std::remove(built.c_str());
  FILE* in = std::fopen(gTable.c_str(), "rb");
  if (!in) return;
  std::fseek(in, 0, SEEK_END);
  long size = std::ftell(in);
  std::rewind(in);
  gText.resize(static_cast<size_t>(size));
  if (std::fread(gText.data(), 1, gText.size(), in) != gText.size()) gText.clear();
  std::fclose(in);
  for (char c : gText) gRows += c == '\n';
  gRows -= 1;
  npNewTestData();  // frees the built scene
}

//------------------------------------------------------------------------------
// Baselines

void BM_MemchrScan(benchmark::State& state) {
  for (auto _ : state) {
    double t = npNow();
    const char* p = gText.data();
    const char* end = p + gText.size();
    long lines = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
      lines++;
      p++;
    }
    benchmark::DoNotOptimize(lines);
    npKeepBest(gScan, npNow() - t);
  }
}

inline bool npFloatColumn(int c) { return (c >= 15 && c <= 49) || (c >= 52 && c <= 54) || (c >= 75 && c <= 83); }

void BM_FromCharsBaseline(benchmark::State& state) {
  std::vector<uint32_t> values(static_cast<size_t>(gRows) * 94);
  for (auto _ : state) {
    double t = npNow();
    const char* p = gText.data() + gText.find('\n') + 1;
    const char* end = gText.data() + gText.size();
    size_t at = 0;
    while (p < end && at + 94 <= values.size()) {
      for (int c = 1; c <= 94; c++) {
        const char* q = p;
        while (q < end && *q != ',' && *q != '\n') q++;
        if (npFloatColumn(c)) {
          float f = 0;
          std::from_chars(p, q, f);
          std::memcpy(&values[at++], &f, 4);
        } else {
          int v = 0;
          std::from_chars(p, q, v);
          values[at++] = static_cast<uint32_t>(v);
        }
        p = q + 1;
      }
    }
    benchmark::DoNotOptimize(values.data());
    npKeepBest(gFromChars, npNow() - t);
  }
}

//------------------------------------------------------------------------------
// The loader and the writer

void BM_LoaderParseOnly(benchmark::State& state) {
  NPnode scratch{};
  for (auto _ : state) {
    double t = npNow();
    const char* p = gText.data() + gText.find('\n') + 1;
    const char* end = gText.data() + gText.size();
    long sum = 0;
    while (p < end) {
      for (int i = 0; i < 9; i++) sum += npCSVtoIntQuick(&p);
      sum += npCSVReadNodeFields(&p, &scratch);
      while (p < end && *p != '\n') p++;
      p++;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(scratch);
    npKeepBest(gParse, npNow() - t);
  }
}

// The loader's own "sync time" report: the part of a load after the rows
// are in (relinking, channel bindings, tags).
double gSync = 0;
void npKeepSyncTime(const char* msg, int, void*) {
  double secs = 0;
  if (std::sscanf(msg, "sync time: %lf secs", &secs) == 1 && secs > 0) npKeepBest(gSync, secs);
}

void BM_WholeLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = nullptr;
    {
      NPquiet quiet;
      data = npNewTestData();
      npLoadAnyFile(gTags.c_str(), data);  // tags first: the node load then syncs them
    }
    state.ResumeTiming();
    double t = npNow();
    {
      NPquiet quiet;
      npSetMsgHook(&npKeepSyncTime, nullptr);
      npLoadAnyFile(gTable.c_str(), data);
      npSetMsgHook(nullptr, nullptr);
    }
    npKeepBest(gLoad, npNow() - t);
    state.counters["nodes"] = data->map.nodeCount;
  }
}

void BM_SaveToFile(benchmark::State& state) {
  NPdata* data = nullptr;
  {
    NPquiet quiet;
    data = npNewTestData();
    npLoadAnyFile(gTable.c_str(), data);
  }
  std::string out = gDir + "/saved.csv";
  for (auto _ : state) {
    double t = npNow();
    {
      NPquiet quiet;
      npSaveNodeFile(out.c_str(), data);
    }
    npKeepBest(gSave, npNow() - t);
  }
  // The table written again is byte for byte the one it was loaded from.
  FILE* f = std::fopen(out.c_str(), "rb");
  std::string again;
  if (f) {
    again.resize(gText.size() + 1);
    again.resize(std::fread(again.data(), 1, again.size(), f));
    std::fclose(f);
  }
  state.counters["same_bytes"] = again == gText;
}

// What one snprintf per field would cost, on every tenth row, and that its
// bytes are the writer's.
void BM_SnprintfRows(benchmark::State& state) {
  const char* header = gText.data();
  const char* rows = header + gText.find('\n') + 1;
  for (auto _ : state) {
    double t = npNow();
    std::vector<float> f(94);
    char line[kNPnodeRowMax];
    long mismatches = 0;
    int row = 0;
    for (const char* p = rows; *p; row++) {
      const char* eol = std::strchr(p, '\n');
      if (!eol) break;
      if (row % 10 == 0) {
        const char* q = p;
        char* w = line;
        for (int c = 1; c <= 94; c++) {
          if (npFloatColumn(c))
            w += std::snprintf(w, 64, c == 94 ? "%f\n" : "%f,", static_cast<double>(npCSVtoFloat(&q)));
          else
            w += std::snprintf(w, 64, c == 94 ? "%d\n" : "%d,", npCSVtoInt(&q));
        }
        mismatches += std::string(line, static_cast<size_t>(w - line)) != std::string(p, static_cast<size_t>(eol + 1 - p));
      }
      p = eol + 1;
    }
    state.counters["mismatches"] = static_cast<double>(mismatches);
    npKeepBest(gSaveSnprintf, (npNow() - t) * 10);
  }
}

BENCHMARK(BM_MemchrScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromCharsBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderParseOnly)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeLoad)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveToFile)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnprintfRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--memory-child=", 15) == 0) return npMemoryChild(argv[i] + 15);
    if (std::strncmp(argv[i], "--nodes=", 8) == 0) gNodes = std::atoi(argv[i] + 8);
  }
  npSetup();
  std::printf("table in %s: %d rows, %zu bytes, %.0f bytes per row\n", gDir.c_str(), gRows, gText.size(),
              gRows ? static_cast<double>(gText.size()) / gRows : 0.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nmemchr line scan        %8.3f s\n", gScan);
  std::printf("from_chars baseline     %8.3f s\n", gFromChars);
  if (gFromChars > 0) {
    std::printf("loader, parsing alone   %8.3f s  %.2f x baseline (target 0.5)\n", gParse, gParse / gFromChars);
    std::printf("loader, whole load      %8.3f s  %.2f x baseline (target 1.0)\n", gLoad, gLoad / gFromChars);
    std::printf("  of it the sync after  %8.4f s\n", gSync);
    std::printf("writer, save to file    %8.3f s  %.2f x baseline (target 0.6)\n", gSave, gSave / gFromChars);
    std::printf("snprintf per field      %8.3f s  (estimated from every tenth row)\n", gSaveSnprintf);
  }
  npMemoryReport(gTable, "a load");
  // KELP_BENCH_KEEP keeps the table for the reference readers (bench/fread_reference.sh).
  std::string cleanup = "rm -rf '" + gDir + "'";
  if (std::getenv("KELP_BENCH_KEEP")) std::printf("table kept: %s\n", gTable.c_str());
  else if (gDir != "/tmp" && std::system(cleanup.c_str()) != 0) std::perror("rm");
  return 0;
}
