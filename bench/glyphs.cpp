// Frame cost of glyphs drawn in full at 1280 x 1024, instanced batches
// against each node's display list, on the same scene in one run, taking
// turns every iteration: 100,000 octahedra of about 6 pixels seen whole
// (with level of detail on and off) and 1,000,000 small octahedra with
// level of detail off. Each figure is the median ms of a frame,
// glFinish included; the pick frame is the whole id frame.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_glyphs
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "core/npdata.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "render/npinstance.h"
#include "scene/nptree.h"
#include "npbenchwindow.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// Octahedra in a cube of side 400 seen whole from 1000 units away, of the
// given size in pixels at the cube's centre (scale 0.5 where none is given,
// as the culling benchmark's million).
NPdata* npGlyphScene(int count, float pixels) {
  NPdata* data = npBenchWindow(kWidth, kHeight);
  if (!data) return nullptr;
  NPnode* cam = data->map.currentCam;
  cam->translate = {0.0f, -1000.0f, 0.0f};
  cam->rotateVec = {0.0f, 1.0f, 0.0f, 0.0f};
  npGLDrawScene(data);
  GLfloat p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  // An octahedron of scale s spans 2 s units.
  float scale = pixels > 0.0f ? pixels * 1000.0f / (p[5] * kHeight) : 0.5f;
  std::mt19937 random(18);
  std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
  std::uniform_int_distribution<int> colour(0, 255);
  for (int i = 0; i < count; i++) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    if (!n) break;
    n->translate = {coord(random), coord(random), coord(random)};
    n->geometry = kNPgeoOctahedron;
    n->topo = kNPtopoPoint;
    n->scale = {scale, scale, scale};
    n->color = {static_cast<uint8_t>(colour(random)), static_cast<uint8_t>(colour(random)),
                static_cast<uint8_t>(colour(random)), 255};
  }
  return data;
}

void npRunGlyphs(benchmark::State& state, int count, float pixels, bool withLod) {
  NPdata* data = npGlyphScene(count, pixels);
  if (!data) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  std::vector<double> t[2][3];  // [instanced][lod off, lod on, pick]
  long long instances = 0;
  int round = 0;
  for (auto _ : state) {
    round++;
    for (int k = 0; k < 2; k++) {
      // Who goes first takes turns, so the caches favour neither.
      int instanced = (round + k) % 2;
      data->io.gl.instanceMode = instanced;
      data->io.gl.cullMode = data->io.gl.lodMode = 0;
      t[instanced][0].push_back(npFrameMs(data, false));
      if (instanced) instances = npInstanceDrawnCount();
      t[instanced][2].push_back(npFrameMs(data, true));
      if (withLod) {
        data->io.gl.cullMode = data->io.gl.lodMode = 1;
        t[instanced][1].push_back(npFrameMs(data, false));
      }
    }
    glutSwapBuffers();
  }
  state.counters["off_lists_ms"] = npMedianMs(t[0][0]);
  state.counters["off_batches_ms"] = npMedianMs(t[1][0]);
  state.counters["pick_lists_ms"] = npMedianMs(t[0][2]);
  state.counters["pick_batches_ms"] = npMedianMs(t[1][2]);
  if (withLod) {
    state.counters["lod_lists_ms"] = npMedianMs(t[0][1]);
    state.counters["lod_batches_ms"] = npMedianMs(t[1][1]);
  }
  state.counters["instances"] = static_cast<double>(instances);
  npWindowClose(data);
}

void BM_NearOctahedra(benchmark::State& state) { npRunGlyphs(state, 100000, 6.0f, true); }
void BM_MillionOctahedra(benchmark::State& state) { npRunGlyphs(state, 1000000, 0.0f, false); }

}  // namespace

BENCHMARK(BM_NearOctahedra)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionOctahedra)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
