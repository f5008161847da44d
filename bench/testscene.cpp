// The test scene of command 4270 (221,184 pins): how long it takes to build,
// how long one node update of it takes, and, when an X display is there,
// one whole frame (update and draw) of it in a real window.
#include <GL/gl.h>
#include <fcntl.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "render/npdraw.h"
#include "scene/npselect.h"
#include "scene/npupdate.h"

namespace {

NPdata* NewScene() {
  NPdata* data = npNewTestData();
  gNPinitialized = true;
  npCtrlCommand(kNPcmdTestGrid, data);
  return data;
}

void BM_TestSceneBuild(benchmark::State& state) {
  double seconds = 0;
  int nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NPdata* data = npNewTestData();
    gNPinitialized = true;
    int before = data->map.nodeCount;
    auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    npCtrlCommand(kNPcmdTestGrid, data);
    state.PauseTiming();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    nodes = data->map.nodeCount - before;
    state.ResumeTiming();
  }
  state.counters["build_seconds"] = seconds / state.iterations();
  state.counters["nodes"] = nodes;
}

void BM_TestSceneUpdate(benchmark::State& state) {
  NPdata* data = NewScene();
  for (auto _ : state) npUpdateNodes(data);
  state.counters["nodes"] = data->map.nodeCount;
}

// A node command over the whole scene: every pin selected, colour next.
// Each node posts its colour line; the lines go to /dev/null here.
void BM_TestSceneSelectionCommand(benchmark::State& state) {
  NPdata* data = NewScene();
  npCtrlCommand(kNPcmdSelectAll, data);
  npSelectNode(data->map.node[4], data);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  for (auto _ : state) npCtrlCommand(kNPcmdColorNext, data);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(null);
  close(saved);
  state.counters["nodes"] = data->map.nodeCount;
}

// Update and draw without the frame pacing sleep; the glFinish makes the
// GL's own work part of the time.
void BM_TestSceneFrame(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("needs an X display (run under xvfb-run)");
    return;
  }
  NPdata* data = npNewTestData();
  data->io.gl.fullscreen = 0;
  if (npWindowOpen(data) != 0) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  for (int i = 0; i < 50 && data->io.gl.resizeCount == 0; i++) npWindowFrame(data);
  gNPinitialized = true;
  npCtrlCommand(kNPcmdTestGrid, data);
  for (auto _ : state) {
    npUpdate(data);
    npGLDrawScene(data);
    glFinish();
  }
  state.counters["nodes"] = data->map.nodeCount;
  state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
  npWindowClose(data);
}

}  // namespace

BENCHMARK(BM_TestSceneBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TestSceneUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestSceneSelectionCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestSceneFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_MAIN();
