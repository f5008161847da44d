// Undo against the edit it undoes: deleting the test scene's 221,184 nodes
// (all selected, `del selected`) and one tree of about as many (Delete on
// its root), each timed with its undo; and the memory that 1,000 steps of
// moves on the test scene hold.
#include <fcntl.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "core/npdata.h"
#include "input/npctrl.h"
#include "input/npkey.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npundo.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

double npSeconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

NPdata* npTestScene() {
  NPdata* data = npNewTestData();
  gNPinitialized = true;
  npCtrlCommand(kNPcmdTestGrid, data);
  return data;
}

// One root, 431 children and 512 grandchildren below each: 221,104 nodes.
NPdata* npOneTree(NPnode** root) {
  NPdata* data = npNewTestData();
  gNPinitialized = true;
  *root = npNodeNew(kNodePin, nullptr, data);
  for (int i = 0; i < 431; i++) {
    NPnode* child = npNodeNew(kNodePin, *root, data);
    for (int j = 0; j < 512; j++) npNodeNew(kNodePin, child, data);
  }
  return data;
}

// The edit as the user makes it, one step, then its undo; both timed.
template <typename Edit>
void npTimeEditAndUndo(benchmark::State& state, NPdata* data, Edit edit, double* editSeconds, double* undoSeconds) {
  int nodes = data->map.nodeCount;
  auto t0 = std::chrono::steady_clock::now();
  npUndoBegin(data);
  edit();
  npUndoEnd(data);
  *editSeconds += npSeconds(t0);
  int gone = nodes - data->map.nodeCount;
  t0 = std::chrono::steady_clock::now();
  npUndo(data);
  *undoSeconds += npSeconds(t0);
  if (data->map.nodeCount != nodes) state.SkipWithError("the undo did not bring every node back");
  state.counters["nodes_deleted"] = gone;
}

void npReport(benchmark::State& state, double editSeconds, double undoSeconds) {
  double n = static_cast<double>(state.iterations());
  state.counters["delete_seconds"] = editSeconds / n;
  state.counters["undo_seconds"] = undoSeconds / n;
  state.counters["undo_over_delete"] = editSeconds > 0 ? undoSeconds / editSeconds : 0;
}

void BM_UndoDeleteTestScene(benchmark::State& state) {
  double editSeconds = 0, undoSeconds = 0;
  for (auto _ : state) {
    NPquietStdout quiet;
    NPdata* data = npTestScene();
    npCtrlCommand(kNPcmdSelectAll, data);
    npTimeEditAndUndo(state, data, [data] { npCtrlCommand(kNPcmdDeleteSelected, data); }, &editSeconds,
                      &undoSeconds);
  }
  npReport(state, editSeconds, undoSeconds);
}

// The same delete outside any step: what recording the step adds to it.
void BM_DeleteTestSceneUnrecorded(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    NPquietStdout quiet;
    NPdata* data = npTestScene();
    npCtrlCommand(kNPcmdSelectAll, data);
    auto t0 = std::chrono::steady_clock::now();
    npCtrlCommand(kNPcmdDeleteSelected, data);
    seconds += npSeconds(t0);
  }
  state.counters["delete_seconds"] = seconds / static_cast<double>(state.iterations());
}

void BM_UndoDeleteOneTree(benchmark::State& state) {
  double editSeconds = 0, undoSeconds = 0;
  for (auto _ : state) {
    NPquietStdout quiet;
    NPnode* root = nullptr;
    NPdata* data = npOneTree(&root);
    npSelectNode(root, data);
    npTimeEditAndUndo(state, data, [data] { npCtrlCommand(kNPcmdDelete, data); }, &editSeconds, &undoSeconds);
  }
  npReport(state, editSeconds, undoSeconds);
}

long npResidentKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A thousand moves with the D key, each on another pin, each held for a
// frame of that pin's update.
void BM_UndoMemoryOfMoves(benchmark::State& state) {
  for (auto _ : state) {
    NPquietStdout quiet;
    NPdata* data = npTestScene();
    // The test scene leaves the camera mode on, where D moves the camera.
    data->io.mouse.pickMode = kNPmodePin;
    long before = npResidentKiB();
    for (int step = 0; step < kNPundoStepMax; step++) {
      NPnode* pin = data->map.node[kNProotFixedCount + step * 7 % (data->map.nodeRootCount - kNProotFixedCount)];
      npSelectNode(pin, data);
      npKeyEvent('d', 0, 0, kNPkeyDown, 0, data);
      npUpdateNode(pin, data);
      npKeyEvent('d', 0, 0, kNPkeyUp, 0, data);
    }
    state.counters["steps"] = npUndoSteps(data);
    state.counters["history_bytes"] = static_cast<double>(npUndoBytes(data));
    state.counters["bytes_per_step"] = static_cast<double>(npUndoBytes(data)) / npUndoSteps(data);
    state.counters["resident_growth_kib"] = static_cast<double>(npResidentKiB() - before);
  }
}

}  // namespace

BENCHMARK(BM_UndoDeleteTestScene)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteTestSceneUnrecorded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoDeleteOneTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoMemoryOfMoves)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
