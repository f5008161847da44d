// Near labels on the 221,184-pin test scene at 1280 x 1024: its frame with
// the tags' HUD step drawn, near labels on against off, taking turns at
// going first; "labels" is how many the near frame shows. Each figure is the
// median ms of a frame, glFinish included.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_labels
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "npbenchwindow.h"
#include "input/npctrl.h"
#include "render/nplabels.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

void BM_TestSceneLabels(benchmark::State& state) {
  NPdata* data = npBenchWindow(1280, 1024);
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  gNPinitialized = true;
  {
    NPquietStdout quiet;
    npCtrlCommand(kNPcmdTestGrid, data);
    // Back to the camera's start position; the command aims it at the last tree.
    npCameraPreset(data->map.currentCam, 0);
    npUpdateNodes(data);
  }
  NPhud& hud = data->io.gl.hud;
  hud.drawTags = 1;
  std::vector<double> off, near;
  std::vector<NPlabel> labels(kNPlabelMax);
  int shown = 0;
  for (auto _ : state) {
    bool nearFirst = off.size() % 2 == 1;
    for (int k = 0; k < 2; k++) {
      bool on = (k == 0) == nearFirst;
      hud.labelMode = on ? kNPlabelsNear : kNPlabelsNone;
      (on ? near : off).push_back(npFrameMs(data));
      if (on) shown = npPlaceLabels(labels.data(), kNPlabelMax, data);
    }
    glutSwapBuffers();
  }
  state.counters["labels_off_ms"] = npMedianMs(off);
  state.counters["labels_near_ms"] = npMedianMs(near);
  state.counters["near_over_off"] = npMedianMs(near) / npMedianMs(off);
  state.counters["labels"] = shown;
  npWindowClose(data);
}

}  // namespace

BENCHMARK(BM_TestSceneLabels)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "bench_labels needs an X display (run under xvfb-run)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
