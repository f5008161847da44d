// Console commands and FileViz against plain loops doing the same tree work:
// "sel" over 100,000 ids and "del *" of the 221,184-node test scene, each
// beside a loop over the same nodes with the same tree operations; FileViz
// of a 20,000-file tree beside a bare folder walk of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/npconsole.h"
#include "console/npfileviz.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "support/npquiet.h"

namespace {

constexpr int kSelectIDs = 100000;


NPdata* NewTestScene() {
  NPdata* data = npNewTestData();
  gNPinitialized = true;
  npCtrlCommand(kNPcmdTestGrid, data);
  return data;
}

void RunLine(const char* line, NPdata* data) {
  NPconsole* console = &data->io.gl.hud.console;
  console->mode = kNPconsoleCmd;
  std::snprintf(console->input, sizeof console->input, "%s", line);
  console->inputLength = static_cast<int>(std::strlen(line));
  npConsoleExecute(console, data);
}

int FirstPinID(NPdata* data) { return data->map.node[4]->id; }

void BM_ConsoleSelectRange(benchmark::State& state) {
  NPdata* data = NewTestScene();
  int a = FirstPinID(data), b = a + kSelectIDs - 1;
  std::string line = "sel " + std::to_string(a) + "-" + std::to_string(b);
  NPquietStdout quiet;
  for (auto _ : state) RunLine(line.c_str(), data);
}

void BM_LoopSelectRange(benchmark::State& state) {
  NPdata* data = NewTestScene();
  int a = FirstPinID(data), b = a + kSelectIDs - 1;
  NPquietStdout quiet;
  for (auto _ : state) {
    for (int id = a; id <= b; id++)
      if (NPnode* n = data->map.nodeID[id]) n->selected = 1;
    npSelectNode(data->map.nodeID[b], data);
    npUpdateCamTarget(data);
  }
}

// Times `clear` on a fresh test scene each round, the build left out.
template <typename Clear>
void OnFreshTestScene(benchmark::State& state, Clear clear) {
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = NewTestScene();
    state.counters["nodes"] = data->map.nodeCount;
    NPquietStdout quiet;
    state.ResumeTiming();
    clear(data);
  }
}

void BM_ConsoleDeleteAll(benchmark::State& state) {
  OnFreshTestScene(state, [](NPdata* data) { RunLine("del *", data); });
}

// Every id at once, ascending: parents go before their children.
void BM_ConsoleDeleteIDRange(benchmark::State& state) {
  OnFreshTestScene(state, [](NPdata* data) { RunLine("del 1-99999999", data); });
}

void BM_LoopDeleteAll(benchmark::State& state) {
  OnFreshTestScene(state, [](NPdata* data) {
    NPmap& map = data->map;
    while (map.nodeRootCount > 4) {
      npSelectNode(map.node[map.nodeRootCount - 1], data);
      npNodeDelete(map.currentNode, data);
    }
  });
}

// 40 folders of 500 files: each folder's walk stays under the 512-child
// and 1,024-entry limits, so every file becomes a node.
const std::string& FileTree() {
  static std::string root = [] {
    std::string dir = std::filesystem::temp_directory_path() / "kelp_bench_fileviz";
    if (!std::filesystem::exists(dir + "/d39/f499.txt")) {
      for (int d = 0; d < 40; d++) {
        std::string sub = dir + "/d" + std::to_string(d);
        std::filesystem::create_directories(sub);
        for (int f = 0; f < 500; f++) std::ofstream(sub + "/f" + std::to_string(f) + ".txt");
      }
    }
    return dir;
  }();
  return root;
}

int BareWalk(const std::string& folder, NPdata* data) {
  NPosFindData* find = nposNewFindData();
  int count = 0;
  if (nposFindFirstFile(find, folder.c_str(), "*.*") == 1) {
    do {
      count++;
      if (nposFindIsDir(find)) count += BareWalk(folder + "/" + nposFindName(find), data);
    } while (nposFindNextFile(find));
  }
  nposFindClose(find);
  return count;
}

void BM_FileViz(benchmark::State& state) {
  const std::string& tree = FileTree();
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    int before = data->map.nodeCount;
    NPquietStdout quiet;
    state.ResumeTiming();
    npFileViz(tree.c_str(), nullptr, 0, data);
    state.PauseTiming();
    state.counters["nodes"] = data->map.nodeCount - before;
    state.ResumeTiming();
  }
}

void BM_BareFolderWalk(benchmark::State& state) {
  const std::string& tree = FileTree();
  NPdata* data = npNewTestData();
  for (auto _ : state) state.counters["entries"] = BareWalk(tree, data);
}

}  // namespace

BENCHMARK(BM_ConsoleSelectRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopSelectRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleDeleteAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsoleDeleteIDRange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoopDeleteAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileViz)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareFolderWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
