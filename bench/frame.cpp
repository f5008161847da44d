// Frame cost at 1280 x 1024 on two scenes: the test scene of command 4270
// (221,184 pins, camera at its start position) and 1,000,000 roots of one
// small octahedron spread over a cube, seen whole. One run times, interleaved
// on the same scene:
//   lod      the scene pass as shipped (culling and level of detail on)
//   cull     culling only, every node through its display list
//   off      culling and level of detail off: every tree, every list
//   list     one display list compiled from the "off" frame
//   points   (cube only) one vertex buffer of 1,000,000 points, one draw
// and the pick frame of "lod" and "off" as a click reads it (one pixel at the
// window centre) and as a whole id frame; "cull_decide" is what culling alone
// adds to a frame: the pass start and every tree's decision, nothing drawn
// (steadier than the difference of two frames under a busy machine); "lod_moving" turns the camera a
// little every frame with the select tool on (every node's screen position
// is then stored). KELP_BENCH_LOD_ONLY=1 skips all but the lod variants. Each figure is the median ms of a
// frame, glFinish included. With --frames-dir=DIR it also writes a PNG of
// each scene with level of detail on and off there. BM_TestSceneLabels
// times the test scene with its near labels on against off (the HUD's tag
// step drawn in both).
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_frame
#define GL_GLEXT_PROTOTYPES
#include <GL/freeglut.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "input/npmouse.h"
#include "media/nppng.h"
#include "render/npcull.h"
#include "render/npdraw.h"
#include "render/npdrawint.h"
#include "render/npgeometry.h"
#include "render/nplabels.h"
#include "render/nppick.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kCubeRoots = 1000000;
constexpr float kCubeSide = 400.0f;

std::string gFramesDir;

double npMs(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

NPdata* npOpenWindow() {
  NPdata* data = npNewTestData();
  data->io.gl.fullscreen = 0;
  data->io.gl.windowSize[0] = kWidth;
  data->io.gl.windowSize[1] = kHeight;
  if (npWindowOpen(data) != 0) return nullptr;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((data->io.gl.width != kWidth || data->io.gl.height != kHeight) && std::chrono::steady_clock::now() < end)
    npWindowFrame(data);
  NPhud& hud = data->io.gl.hud;
  hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 0;
  return data;
}

void npMode(NPdata* data, int cull, int lod) {
  data->io.gl.cullMode = cull;
  data->io.gl.lodMode = lod;
}

double npTimeFrame(NPdata* data) {
  auto t0 = std::chrono::steady_clock::now();
  npGLDrawScene(data);
  glFinish();
  return npMs(t0);
}

// Right after a culling-only frame: the view is still the camera's. Level of
// detail stays off, so nothing is queued for the next frame to draw.
double npTimeCullDecisions(NPdata* data) {
  auto t0 = std::chrono::steady_clock::now();
  NPpass pass;
  npPassBegin(pass, data);
  npCullPassBegin(pass);
  long long full = 0;
  for (long long i = 4; i < data->map.nodeRootCount; i++) {
    NPnode* root = data->map.node[i];
    if (root && npCullRoot(pass, i, root, i == data->map.selectedPinIndex) == kNProotFull) full++;
  }
  benchmark::DoNotOptimize(full);
  return npMs(t0);
}

double npTimePickPixel(NPdata* data) {
  auto t0 = std::chrono::steady_clock::now();
  npReadPickId(kWidth / 2, kHeight / 2, data);
  return npMs(t0);
}

double npTimePickFrame(NPdata* data) {
  auto t0 = std::chrono::steady_clock::now();
  npGLDrawPickScene(data);
  glFinish();
  return npMs(t0);
}

GLuint npCompileWholeScene(NPdata* data) {
  npMode(data, 0, 0);
  npGLDrawScene(data);
  auto* cam = static_cast<NPcameraData*>(data->map.currentCam->data);
  // Compiling runs no command, so the traversal reads the view from the
  // current matrix: start from the camera's.
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(cam->matrix);
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  npGLDrawScene(data);
  glEndList();
  return list;
}

void npSaveScene(NPdata* data, const char* name) {
  if (gFramesDir.empty()) return;
  for (int lod = 1; lod >= 0; lod--) {
    npMode(data, lod, lod);
    npGLDrawScene(data);
    std::string path = gFramesDir + "/" + name + (lod ? "_lod_on.png" : "_lod_off.png");
    glReadBuffer(GL_BACK);
    if (!npSaveFramePng(path.c_str(), kWidth, kHeight)) std::fprintf(stderr, "could not write %s\n", path.c_str());
    glutSwapBuffers();
  }
}

struct NPpoints {
  GLuint buffer = 0;
  GLsizei count = 0;
};

// The baseline: the cube's root positions and colours in one buffer, drawn
// as 1-pixel points in one call, unlit.
NPpoints npBuildPoints(NPdata* data) {
  std::vector<float> v;
  v.reserve(static_cast<size_t>(kCubeRoots) * 4);
  for (long long i = 4; i < data->map.nodeRootCount; i++) {
    NPnode* n = data->map.node[i];
    float c;
    std::memcpy(&c, &n->color, 4);
    v.insert(v.end(), {n->translate.x, n->translate.y, n->translate.z, c});
  }
  NPpoints p;
  p.count = static_cast<GLsizei>(v.size() / 4);
  glGenBuffers(1, &p.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return p;
}

double npTimePoints(NPdata* data, const NPpoints& p) {
  auto t0 = std::chrono::steady_clock::now();
  auto* cam = static_cast<NPcameraData*>(data->map.currentCam->data);
  const NPfloatRGBA& bg = data->io.backgroundRGBA;
  glClearColor(bg.r, bg.g, bg.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(cam->matrix);
  glDisable(GL_LIGHTING);
  glPointSize(1.0f);
  glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 16, nullptr);
  glColorPointer(4, GL_UNSIGNED_BYTE, 16, reinterpret_cast<const void*>(12));
  glDrawArrays(GL_POINTS, 0, p.count);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glFinish();
  return npMs(t0);
}

// Interleaves the variants so that load changes on the machine touch all alike.
void npRunVariants(benchmark::State& state, NPdata* data, GLuint list, const NPpoints* points) {
  std::vector<double> lod, moving, cull, decide, off, whole, pts, pickLod, pickOff, pickFrameLod, pickFrameOff;
  long long standIns = 0;
  for (auto _ : state) {
    npMode(data, 1, 1);
    lod.push_back(npTimeFrame(data));
    standIns = npLodStandInCount();
    pickLod.push_back(npTimePickPixel(data));
    pickFrameLod.push_back(npTimePickFrame(data));
    {
      // Worst case of a drag: the view changes every frame and the select
      // tool wants every node's screen position.
      NPnode* cam = data->map.currentCam;
      int tool = data->io.mouse.tool;
      data->io.mouse.tool = kNPtoolSelect;
      float nudge = (moving.size() % 2 == 0) ? 0.002f : -0.002f;
      cam->rotateVec.x += nudge;
      moving.push_back(npTimeFrame(data));
      data->io.mouse.tool = tool;
    }
    if (std::getenv("KELP_BENCH_LOD_ONLY")) {
      glutSwapBuffers();
      continue;
    }
    // Whichever full frame follows the level-of-detail ones may pay for
    // what they left in the caches: the two compared take turns at going first.
    bool offFirst = off.size() % 2 == 1;
    if (offFirst) {
      npMode(data, 0, 0);
      off.push_back(npTimeFrame(data));
    }
    npMode(data, 1, 0);
    cull.push_back(npTimeFrame(data));
    decide.push_back(npTimeCullDecisions(data));
    npMode(data, 0, 0);
    if (!offFirst) off.push_back(npTimeFrame(data));
    pickOff.push_back(npTimePickPixel(data));
    pickFrameOff.push_back(npTimePickFrame(data));
    auto t0 = std::chrono::steady_clock::now();
    glCallList(list);
    glFinish();
    whole.push_back(npMs(t0));
    if (points) pts.push_back(npTimePoints(data, *points));
    glutSwapBuffers();
  }
  npMode(data, 1, 1);
  state.counters["lod_ms"] = npMedian(lod);
  state.counters["lod_moving_ms"] = npMedian(moving);
  state.counters["cull_ms"] = npMedian(cull);
  state.counters["cull_decide_ms"] = npMedian(decide);
  state.counters["off_ms"] = npMedian(off);
  state.counters["list_ms"] = npMedian(whole);
  if (points) state.counters["points_ms"] = npMedian(pts);
  state.counters["pick_lod_ms"] = npMedian(pickLod);
  state.counters["pick_off_ms"] = npMedian(pickOff);
  state.counters["pickframe_lod_ms"] = npMedian(pickFrameLod);
  state.counters["pickframe_off_ms"] = npMedian(pickFrameOff);
  state.counters["standins"] = static_cast<double>(standIns);
  state.counters["nodes"] = data->map.nodeCount;
}

// The test scene in a window, seen from the camera's start; null (and the
// benchmark skipped) without a window.
NPdata* npOpenTestScene(benchmark::State& state) {
  NPdata* data = npOpenWindow();
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return nullptr;
  }
  gNPinitialized = true;
  NPquietStdout quiet;
  npCtrlCommand(kNPcmdTestGrid, data);
  // Back to the camera's start position; the command aims it at the last tree.
  npCameraPreset(data->map.currentCam, 0);
  npUpdateNodes(data);
  return data;
}

void BM_TestSceneFrame(benchmark::State& state) {
  NPdata* data = npOpenTestScene(state);
  if (!data) return;
  npSaveScene(data, "testscene");
  GLuint list = npCompileWholeScene(data);
  npRunVariants(state, data, list, nullptr);
  glDeleteLists(list, 1);
  npWindowClose(data);
}

void BM_MillionCubeFrame(benchmark::State& state) {
  NPdata* data = npOpenWindow();
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  std::mt19937 random(18);
  std::uniform_real_distribution<float> coord(-kCubeSide / 2, kCubeSide / 2);
  std::uniform_int_distribution<int> colour(0, 255);
  for (int i = 0; i < kCubeRoots; i++) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    if (!n) break;
    n->translate = {coord(random), coord(random), coord(random)};
    n->geometry = kNPgeoOctahedron;
    n->topo = kNPtopoPoint;
    n->scale = {0.5f, 0.5f, 0.5f};
    n->color = {static_cast<uint8_t>(colour(random)), static_cast<uint8_t>(colour(random)),
                static_cast<uint8_t>(colour(random)), 255};
  }
  NPnode* cam = data->map.currentCam;
  cam->translate = {0.0f, -1000.0f, 0.0f};
  cam->rotateVec = {0.0f, 1.0f, 0.0f, 0.0f};
  npSaveScene(data, "cube");
  NPpoints points = npBuildPoints(data);
  GLuint list = std::getenv("KELP_BENCH_LOD_ONLY") ? 0 : npCompileWholeScene(data);
  npRunVariants(state, data, list, &points);
  glDeleteLists(list, 1);
  glDeleteBuffers(1, &points.buffer);
  npWindowClose(data);
}

// The test scene's frame with the text tags' HUD step drawn, near labels
// on against off, interleaved; "labels" is how many the near frame shows.
void BM_TestSceneLabels(benchmark::State& state) {
  NPdata* data = npOpenTestScene(state);
  if (!data) return;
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
      (on ? near : off).push_back(npTimeFrame(data));
      if (on) shown = npPlaceLabels(labels.data(), kNPlabelMax, data);
    }
    glutSwapBuffers();
  }
  state.counters["labels_off_ms"] = npMedian(off);
  state.counters["labels_near_ms"] = npMedian(near);
  state.counters["near_over_off"] = npMedian(near) / npMedian(off);
  state.counters["labels"] = shown;
  npWindowClose(data);
}

}  // namespace

BENCHMARK(BM_TestSceneLabels)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TestSceneFrame)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionCubeFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "bench_frame needs an X display (run under xvfb-run)\n");
    return 1;
  }
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--frames-dir=", 13) == 0) gFramesDir = argv[i] + 13;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
