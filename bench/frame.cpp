// Frame cost at 1280 x 1024 on the scenes that frame_vs_vtk.py sets beside
// VTK's glyph mapper, and the test scene of command 4270:
//   Spheres30k   30,000 spheres spread over a cube, seen whole
//   Near100k     100,000 octahedra of about 6 px: every glyph near, none
//                culled, none replaced by a stand-in
//   Octa1M       1,000,000 small octahedra over a cube, seen whole
//   TestScene    221,184 pins from the camera's start position
// Each scene is made as the program makes it: nodes are placed, then the
// node update runs (pins are clamped to z >= 0, the camera's direction is
// rebuilt from its rotate), and only then is anything drawn or exported.
//
// Interleaved variants, each the median ms of a frame, glFinish included:
//   lod       the scene pass as shipped (culling and level of detail on)
//   cull      culling only
//   off       culling and level of detail off
//   decide    what culling and level of detail add: the pass start and every
//             tree's decision, nothing drawn
//   frame     (test scene) the node update and the shipped draw, as a frame
//             of the running program
//   update    (test scene) the node update alone
//   lod_moving  the camera turns a little every frame with the select tool
//             on (every node's screen position is then stored)
// and the pick frame of "lod" and "off" as a click reads it (one pixel at the
// window centre) and as a whole id frame. "lod" and "off" take turns at going
// first. --export-dir=DIR writes each glyph scene's positions, colours and
// camera there for the VTK side; --frames-dir=DIR a PNG of each scene with
// level of detail on and off.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_frame
// frame_vs_vtk.py also builds this file against older trees, whose headers
// may lie elsewhere.
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if __has_include("app/npwindow.h")
#include "app/npwindow.h"
#else
#include "core/npwindow.h"
#endif
#include "core/npdata.h"
#include "input/npctrl.h"
#include "media/nppng.h"
#include "render/npcull.h"
#if __has_include("render/npdraw.h")
#include "render/npdraw.h"
#endif
#include "render/npdrawint.h"
#include "render/npgeometry.h"
#include "render/nppick.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
// The first root of the user's trees (older trees have no name for it).
constexpr int kFirstTree = 4;

std::string gExportDir;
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
  gNPinitialized = true;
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

// Right after a frame with both on: the view is still the camera's. Stand-ins
// queued here are drawn (and cleared) outside the timing.
double npTimeDecisions(NPdata* data) {
  auto t0 = std::chrono::steady_clock::now();
  NPpass& pass = npCurrentPass();
  npPassBegin(pass, data);
  npCullPassBegin(pass);
  long long full = 0;
  for (long long i = kFirstTree; i < data->map.nodeRootCount; i++) {
    NPnode* root = data->map.node[i];
    if (root && npCullRoot(pass, i, root, i == data->map.selectedPinIndex) == kNProotFull) full++;
  }
  benchmark::DoNotOptimize(full);
  double ms = npMs(t0);
  npLodDrawStandIns(pass);
  return ms;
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

// Worst case of a drag: the view changes every frame and the select tool
// wants every node's screen position.
double npTimeMovingFrame(NPdata* data, bool odd) {
  NPnode* cam = data->map.currentCam;
  int tool = data->io.mouse.tool;
  data->io.mouse.tool = kNPtoolSelect;
  cam->rotateVec.x += odd ? -0.002f : 0.002f;
  double ms = npTimeFrame(data);
  data->io.mouse.tool = tool;
  return ms;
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

// A free camera at eye looking along heading and tilt as rotate holds them;
// the update turns them into the view direction.
void npPlaceCamera(NPdata* data, NPfloatXYZ eye, float tilt, float heading) {
  NPnode* cam = data->map.currentCam;
  cam->translate = eye;
  cam->rotate = {tilt, heading, 0.0f};
  cam->proximity.x = 0.0f;
}

// count roots of one shape spread over a cube of side lying on the floor
// (the update would clamp anything below it).
void npGlyphCloud(NPdata* data, int count, int geometry, float side, float scale, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> xy(-side / 2, side / 2), z(0.0f, side);
  std::uniform_int_distribution<int> colour(0, 255);
  for (int i = 0; i < count; i++) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    if (!n) break;
    n->translate = {xy(random), xy(random), z(random)};
    n->geometry = geometry;
    n->topo = kNPtopoPoint;
    n->scale = {scale, scale, scale};
    n->color = {static_cast<uint8_t>(colour(random)), static_cast<uint8_t>(colour(random)),
                static_cast<uint8_t>(colour(random)), 255};
  }
}

// Positions and colours of the roots (float x, y, z and bytes r, g, b, a per
// node) and the camera, for the VTK side to draw the very same scene.
void npExport(NPdata* data, const char* name, const char* glyph, float scale) {
  if (gExportDir.empty()) return;
  std::string base = gExportDir + "/" + name;
  FILE* f = std::fopen((base + ".bin").c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "could not write %s.bin\n", base.c_str());
    return;
  }
  long long count = 0;
  for (long long i = kFirstTree; i < data->map.nodeRootCount; i++) {
    const NPnode* n = data->map.node[i];
    if (!n) continue;
    float p[3] = {n->translate.x, n->translate.y, n->translate.z};
    std::fwrite(p, sizeof p, 1, f);
    std::fwrite(&n->color, 4, 1, f);
    count++;
  }
  std::fclose(f);
  const NPnode* cam = data->map.currentCam;
  const auto* lens = static_cast<const NPcameraData*>(cam->data);
  f = std::fopen((base + ".json").c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "{\"count\": %lld, \"glyph\": \"%s\", \"scale\": %.9g, \"width\": %d, \"height\": %d,\n"
               " \"position\": [%.9g, %.9g, %.9g], \"direction\": [%.9g, %.9g, %.9g], \"up\": [0, 0, 1],\n"
               " \"fov\": %.9g, \"near\": %.9g, \"far\": %.9g,\n"
               " \"background\": [%.9g, %.9g, %.9g]}\n",
               count, glyph, scale, kWidth, kHeight, cam->translate.x, cam->translate.y, cam->translate.z,
               cam->rotateVec.x, cam->rotateVec.y, cam->rotateVec.z, lens->fov, lens->clipNear, lens->clipFar,
               data->io.backgroundRGBA.r, data->io.backgroundRGBA.g, data->io.backgroundRGBA.b);
  std::fclose(f);
}

void npRunVariants(benchmark::State& state, NPdata* data, bool testScene) {
  std::vector<double> lod, cull, off, decide, frame, update, moving, pickLod, pickOff, pickFrameLod, pickFrameOff;
  long long standIns = 0, culled = 0;
  for (auto _ : state) {
    bool offFirst = off.size() % 2 == 1;
    if (offFirst) {
      npMode(data, 0, 0);
      off.push_back(npTimeFrame(data));
    }
    npMode(data, 1, 1);
    lod.push_back(npTimeFrame(data));
    standIns = npLodStandInCount();
    culled = npCullCulledCount();
    decide.push_back(npTimeDecisions(data));
    pickLod.push_back(npTimePickPixel(data));
    pickFrameLod.push_back(npTimePickFrame(data));
    moving.push_back(npTimeMovingFrame(data, moving.size() % 2 == 1));
    if (!offFirst) {
      npMode(data, 0, 0);
      off.push_back(npTimeFrame(data));
    }
    npMode(data, 0, 0);
    pickOff.push_back(npTimePickPixel(data));
    pickFrameOff.push_back(npTimePickFrame(data));
    npMode(data, 1, 0);
    cull.push_back(npTimeFrame(data));
    if (testScene) {
      npMode(data, 1, 1);
      auto t0 = std::chrono::steady_clock::now();
      npUpdateNodes(data);
      update.push_back(npMs(t0));
      t0 = std::chrono::steady_clock::now();
      npUpdateNodes(data);
      npGLDrawScene(data);
      glFinish();
      frame.push_back(npMs(t0));
    }
    glutSwapBuffers();
  }
  npMode(data, 1, 1);
  state.counters["lod_ms"] = npMedian(lod);
  state.counters["cull_ms"] = npMedian(cull);
  state.counters["off_ms"] = npMedian(off);
  state.counters["decide_ms"] = npMedian(decide);
  state.counters["lod_moving_ms"] = npMedian(moving);
  state.counters["pick_lod_ms"] = npMedian(pickLod);
  state.counters["pick_off_ms"] = npMedian(pickOff);
  state.counters["pickframe_lod_ms"] = npMedian(pickFrameLod);
  state.counters["pickframe_off_ms"] = npMedian(pickFrameOff);
  if (testScene) {
    state.counters["frame_ms"] = npMedian(frame);
    state.counters["update_ms"] = npMedian(update);
  }
  state.counters["standins"] = static_cast<double>(standIns);
  state.counters["culled"] = static_cast<double>(culled);
  state.counters["nodes"] = data->map.nodeCount;
}

// A glyph cloud of side 400 on the floor, seen level from the -y side at distance.
void npGlyphScene(benchmark::State& state, const char* name, const char* glyph, int count, int geometry,
                  float scale, float distance) {
  NPdata* data = npOpenWindow();
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  constexpr float kSide = 400.0f;
  npGlyphCloud(data, count, geometry, kSide, scale, 18);
  npPlaceCamera(data, {0.0f, -distance, kSide / 2}, 90.0f, 0.0f);
  npUpdateNodes(data);
  npExport(data, name, glyph, scale);
  npSaveScene(data, name);
  npRunVariants(state, data, false);
  npWindowClose(data);
}

void BM_Spheres30k(benchmark::State& state) {
  npGlyphScene(state, "spheres30k", "sphere", 30000, kNPgeoSphere, 2.0f, 1000.0f);
}

// At 800 to 1200 units a glyph of radius 1.85 spans 5 to 8 pixels.
void BM_Near100k(benchmark::State& state) {
  npGlyphScene(state, "near100k", "octahedron", 100000, kNPgeoOctahedron, 1.85f, 1000.0f);
}

void BM_Octa1M(benchmark::State& state) {
  npGlyphScene(state, "octa1m", "octahedron", 1000000, kNPgeoOctahedron, 0.5f, 1000.0f);
}

void BM_TestScene(benchmark::State& state) {
  NPdata* data = npOpenWindow();
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  {
    NPquietStdout quiet;
    npCtrlCommand(kNPcmdTestGrid, data);
    // Back to the camera's start position; the command aims it at the last tree.
    npCameraPreset(data->map.currentCam, 0);
    npUpdateNodes(data);
  }
  npSaveScene(data, "testscene");
  npRunVariants(state, data, true);
  npWindowClose(data);
}

}  // namespace

BENCHMARK(BM_Spheres30k)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Near100k)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Octa1M)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TestScene)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "bench_frame needs an X display (run under xvfb-run)\n");
    return 1;
  }
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--export-dir=", 13) == 0)
      gExportDir = argv[i] + 13;
    else if (std::strncmp(argv[i], "--frames-dir=", 13) == 0)
      gFramesDir = argv[i] + 13;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
