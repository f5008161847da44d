// Frame cost: 10,000 root pins with two children each (a pin and a torus) in
// an 800 x 510 window. One run times, interleaved, Kelp's normal pass, its
// pick pass and a baseline that calls one display list compiled from the
// same frame, and reports each one's median milliseconds per frame.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_frame
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/npdata.h"
#include "core/npwindow.h"
#include "render/npgeometry.h"
#include "scene/nptree.h"

namespace {

constexpr int kRoots = 10000;
NPdata* gBenchData = nullptr;
GLuint gBaseline = 0;

void npBuildScene(NPdata* data) {
  const int side = 100;
  for (int i = 0; i < kRoots; i++) {
    NPnode* root = npNodeNew(kNodePin, nullptr, data);
    root->translate = {(i % side - side / 2) * 7.5f, (i / side - side / 2) * 7.5f, 0.0f};
    NPnode* pin = npNodeNew(kNodePin, root, data);
    pin->topo = kNPtopoPin;
    pin->geometry = kNPgeoPin;
    NPnode* torus = npNodeNew(kNodePin, root, data);
    torus->topo = kNPtopoTorus;
    torus->geometry = kNPgeoTorus;
  }
  // Looking down onto the whole field from its south side.
  NPnode* cam = data->map.currentCam;
  cam->translate = {0.0f, -700.0f, 450.0f};
  cam->rotateVec = {0.0f, 0.84f, -0.54f, 0.0f};
}

void npCompileBaseline(NPdata* data) {
  npGLDrawScene(data);
  auto* cam = static_cast<NPcameraData*>(data->map.currentCam->data);
  // Compiling runs no command, so the traversal reads the view from the
  // current matrix: start from the camera's.
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(cam->matrix);
  gBaseline = glGenLists(1);
  glNewList(gBaseline, GL_COMPILE);
  npGLDrawScene(data);
  glEndList();
}

double npMilliseconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_FramePasses(benchmark::State& state) {
  NPdata* data = gBenchData;
  std::vector<double> normal, pick, baseline;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    npGLDrawScene(data);
    glFinish();
    normal.push_back(npMilliseconds(t0));

    t0 = std::chrono::steady_clock::now();
    npGLDrawPickScene(data);
    glFinish();
    pick.push_back(npMilliseconds(t0));

    t0 = std::chrono::steady_clock::now();
    glCallList(gBaseline);
    glFinish();
    baseline.push_back(npMilliseconds(t0));
    glutSwapBuffers();
  }
  double a = npMedian(normal), b = npMedian(pick), c = npMedian(baseline);
  state.counters["normal_ms"] = a;
  state.counters["pick_ms"] = b;
  state.counters["list_ms"] = c;
  state.counters["normal/list"] = c > 0 ? a / c : 0;
  state.counters["pick/normal"] = a > 0 ? b / a : 0;
}
BENCHMARK(BM_FramePasses)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  gBenchData = npNewTestData();
  gBenchData->io.gl.fullscreen = 0;
  if (npWindowOpen(gBenchData) != 0) return 1;
  // The first reshape sets the projection.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gBenchData->io.gl.resizeCount == 0 && std::chrono::steady_clock::now() < end) npWindowFrame(gBenchData);
  npBuildScene(gBenchData);
  npCompileBaseline(gBenchData);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  npWindowClose(gBenchData);
  return 0;
}
