// Textures and models, each against the plain library calls doing the same:
// - loading 50 JPEGs of 1024 x 1024 through the texture list, against
//   FreeImage decoding plus glTexImage2D of the same files;
// - a frame of 10,000 textured pins against the same pins untextured;
// - a frame of 10,000 nodes showing one 2,000-triangle model against one
//   display list holding the same 10,000 placed copies;
// - importing a 500,000-triangle model against the import library's own
//   import of the same file.
// Each reports medians in milliseconds and the ratio.
//
// Needs an X display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_media
#define GL_GLEXT_PROTOTYPES
#include <FreeImage.h>
#include <GL/freeglut.h>
#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

namespace {

constexpr int kPins = 10000;
constexpr int kJpegs = 50;
// Set once in main before the benchmarks run and shared by all of them, so each benchmark has to
// leave the textures and pins in a state the next one can start from.
NPdata* gData2 = nullptr;
std::string gDir;
std::vector<NPnode*> gPins;

double npMs(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its argument by value because sorting reorders it. With an even count it picks the upper
// of the two middle samples: 20 frames give index 10, the 11th smallest. No samples give 0.
double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A ratio above 1 means Kelp took longer than the baseline. A zero baseline median gives a ratio
// of 0 instead of a division by zero.
void npReport(benchmark::State& state, const char* ours, const std::vector<double>& a, const char* base,
              const std::vector<double>& b) {
  double x = npMedian(a), y = npMedian(b);
  state.counters[ours] = x;
  state.counters[base] = y;
  state.counters["ratio"] = y > 0 ? x / y : 0;
}

//------------------------------------------------------------------------------
// Files

std::string npJpegPath(int i) { return gDir + "/img" + std::to_string(i) + ".jpg"; }

void npWriteJpegs() {
  // One bitmap serves for every file: each pass overwrites all its pixels before saving, so it is
  // freed only after the loop.
  FIBITMAP* dib = FreeImage_Allocate(1024, 1024, 24);
  for (int i = 0; i < kJpegs; i++) {
    for (int y = 0; y < 1024; y++) {
      BYTE* row = FreeImage_GetScanLine(dib, y);
      for (int x = 0; x < 1024; x++) {
        // The casts keep the low 8 bits, so the gradients wrap: in image 1, x = 255 gives 255 + 5
        // = 260, stored as 4. Mixing in i makes the pictures differ from each other.
        row[3 * x + 0] = static_cast<BYTE>(x ^ y ^ i);
        row[3 * x + 1] = static_cast<BYTE>(x + i * 5);
        row[3 * x + 2] = static_cast<BYTE>(y - i * 3);
      }
    }
    FreeImage_Save(FIF_JPEG, dib, npJpegPath(i).c_str(), JPEG_QUALITYGOOD);
  }
  FreeImage_Unload(dib);
}

// A height field of n x n quads, two triangles each.
void npWriteGridObj(const std::string& path, int n) {
  std::string text;
  // Rough upper sizes per vertex line and per pair of faces, to spare regrowth while appending.
  // For n = 500 this is 251,001 * 40 + 250,000 * 60, about 25 MB; the cast keeps the arithmetic in
  // size_t.
  text.reserve(static_cast<size_t>(n + 1) * (n + 1) * 40 + static_cast<size_t>(n) * n * 60);
  char line[96];
  for (int y = 0; y <= n; y++)
    for (int x = 0; x <= n; x++) {
      // Heights run from 0.0 to 1.0 in steps of 0.1: x = 1, y = 2 gives 13 % 11 = 2, so 0.200.
      std::snprintf(line, sizeof line, "v %d %d %.3f\n", x, y, 0.1 * ((x * 7 + y * 3) % 11));
      text += line;
    }
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      // OBJ indices count from 1 and a row holds n + 1 vertices. For n = 500 the first quad has a
      // = 1, b = 2, c = 502, d = 503, giving faces 1 2 503 and 1 503 502, which share the diagonal
      // a-d and wind the same way.
      int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
      text += line;
    }
  // The temporary stream is closed at the end of this statement, so the file is complete before an
  // importer opens it.
  std::ofstream(path) << text;
}

// Empties the texture list so that every pass of BM_LoadJpegs starts from the same state. Needs
// the GL context current.
void npResetTextures(NPdata* data) {
  NPmedia& m = data->io.media;
  std::vector<GLuint> names;
  // The GL names must be collected before the maps are cleared, as they are read from there. Slot
  // 0 is skipped, in step with texHigh going back to 1.
  for (int i = 1; i < kNPtexListMax; i++)
    if (m.texMap[i].intTexId) names.push_back(static_cast<GLuint>(m.texMap[i].intTexId));
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  std::memset(m.texMap, 0, sizeof m.texMap);
  std::memset(m.extMap, 0, sizeof m.extMap);
  m.texHigh = 1;
  m.texRowCount = 0;
  data->io.textureCount = 0;
}

//------------------------------------------------------------------------------
// Benchmarks

void BM_LoadJpegs(benchmark::State& state) {
  NPdata* data = gData2;
  std::vector<double> ours, base;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kJpegs; i++) {
      char path[kNPmaxPath];
      std::snprintf(path, sizeof path, "%s", npJpegPath(i).c_str());
      npLoadTexture(path, 0, data);
    }
    // GL may still have uploads queued when the loop ends; waiting here puts them inside the
    // measured time. The baseline does the same.
    glFinish();
    ours.push_back(npMs(t0));
    npResetTextures(data);

    std::vector<GLuint> names(kJpegs);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kJpegs; i++) {
      FIBITMAP* dib = FreeImage_Load(FIF_JPEG, npJpegPath(i).c_str(), 0);
      glGenTextures(1, &names[i]);
      glBindTexture(GL_TEXTURE_2D, names[i]);
      // The source is GL_BGR, the byte order FreeImage uses for 24-bit pixels on little-endian
      // machines. A row is 1024 * 3 = 3,072 bytes, a multiple of 4, so it has no padding. GL has
      // taken its copy when the call returns, which is why the bitmap can be unloaded below.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, FreeImage_GetWidth(dib), FreeImage_GetHeight(dib), 0, GL_BGR,
                   GL_UNSIGNED_BYTE, FreeImage_GetBits(dib));
      // Only level 0 is uploaded, and the default minifying filter expects mipmaps; without this
      // the texture would be incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      FreeImage_Unload(dib);
    }
    glFinish();
    base.push_back(npMs(t0));
    glDeleteTextures(kJpegs, names.data());
  }
  npReport(state, "kelp_ms", ours, "freeimage_gl_ms", base);
}
BENCHMARK(BM_LoadJpegs)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits for the GPU, so that a sample covers the drawing and not just the issuing of commands.
void npFrame(NPdata* data) {
  npGLDrawScene(data);
  glFinish();
}

void BM_TexturedPins(benchmark::State& state) {
  NPdata* data = gData2;
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s", npJpegPath(0).c_str());
  int texture = npLoadTexture(path, 0, data);
  if (state.range(0)) {
    // The same picture, mipmapped, to tell sampling from state changes.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  }
  std::vector<double> textured, plain;
  for (auto _ : state) {
    // The pins are switched before each clock start, so the 10,000 assignments are in neither
    // sample. Each pass ends with texture 0, leaving the pins plain for later benchmarks.
    for (NPnode* p : gPins) p->textureID = texture;
    auto t0 = std::chrono::steady_clock::now();
    npFrame(data);
    textured.push_back(npMs(t0));
    for (NPnode* p : gPins) p->textureID = 0;
    t0 = std::chrono::steady_clock::now();
    npFrame(data);
    plain.push_back(npMs(t0));
    // Swapped after both readings, so waiting for the display counts in neither.
    glutSwapBuffers();
  }
  npReport(state, "textured_ms", textured, "untextured_ms", plain);
}
BENCHMARK(BM_TexturedPins)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModelPins(benchmark::State& state) {
  NPdata* data = gData2;
  // 2,000 triangles: a 40 x 25 grid of quads.
  std::string obj = gDir + "/model2k.obj";
  {
    std::string text;
    char line[96];
    for (int y = 0; y <= 25; y++)
      for (int x = 0; x <= 40; x++) {
        std::snprintf(line, sizeof line, "v %d %d %d\n", x, y, (x + y) % 3);
        text += line;
      }
    for (int y = 0; y < 25; y++)
      for (int x = 0; x < 40; x++) {
        // A row has 41 vertices, so a + 41 lies directly above a. The last quad, x = 39 and y =
        // 24, has a = 1024 and reaches a + 42 = 1066, exactly the 26 * 41 vertices written.
        int a = y * 41 + x + 1;
        std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + 42, a, a + 42, a + 41);
        text += line;
      }
    std::ofstream(obj) << text;
  }
  npSelectNode(gPins[0], data);
  int model = npOpenModelFile(obj.c_str(), data);
  // Slot 0 means failure. Returning here is before any pin has been changed, so nothing needs
  // restoring.
  if (!model) {
    state.SkipWithError("model did not load");
    return;
  }
  for (NPnode* p : gPins) {
    p->geometry = model;
    p->textureID = 0;
  }
  // The baseline: the same copies, placed, in one list.
  GLuint base = glGenLists(1);
  glNewList(base, GL_COMPILE);
  for (NPnode* p : gPins) {
    glPushMatrix();
    glTranslatef(p->translate.x, p->translate.y, p->translate.z);
    glScalef(p->scale.x, p->scale.y, p->scale.z);
    // Calling a list while compiling another records the call, not the contents. The baseline
    // therefore holds 10,000 calls to the model's own list, which must stay alive as long as base
    // is used.
    glCallList(data->io.gl.listBase + static_cast<GLuint>(model));
    glPopMatrix();
  }
  glEndList();
  auto* cam = static_cast<NPcameraData*>(data->map.currentCam->data);
  std::vector<double> ours, list;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    npFrame(data);
    ours.push_back(npMs(t0));
    t0 = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    // Only the modelview matrix is loaded; the projection is whatever npFrame left behind, so the
    // node frame has to be drawn first.
    glLoadMatrixf(cam->matrix);
    glCallList(base);
    glFinish();
    list.push_back(npMs(t0));
    glutSwapBuffers();
  }
  glDeleteLists(base, 1);
  // Gives the pins back their usual geometry for benchmarks that follow.
  for (NPnode* p : gPins) p->geometry = kNPgeoPin;
  npReport(state, "nodes_ms", ours, "one_list_ms", list);
}
BENCHMARK(BM_ModelPins)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportLargeModel(benchmark::State& state) {
  NPdata* data = gData2;
  std::string obj = gDir + "/model500k.obj";
  npWriteGridObj(obj, 500);  // 500 x 500 quads: 500,000 triangles
  std::vector<double> ours, lib, libChild;
  for (auto _ : state) {
    int id = 0, tex = 0;
    NPgeolist* e = npNewGeo(&id, &tex, nullptr, nullptr, nullptr, nullptr, "model500k.obj",
                            (gDir + "/").c_str(), data);
    // Started after npNewGeo, so making the list entry is not part of the import time.
    auto t0 = std::chrono::steady_clock::now();
    int slot = npModelLoad(e, data);
    ours.push_back(npMs(t0));
    if (!slot) {
      state.SkipWithError("import failed");
      return;
    }
    // Clears the entry and the count so that the next pass registers the model afresh.
    std::memset(e, 0, sizeof *e);
    data->io.media.geoIdCount = 0;

    t0 = std::chrono::steady_clock::now();
    // Flags of 0 ask for no post-processing, so this is the plain import. The release comes after
    // the reading and is not timed.
    const aiScene* scene = aiImportFile(obj.c_str(), 0);
    lib.push_back(npMs(t0));
    aiReleaseImport(scene);

    // The library alone in a fresh child process: what isolation costs
    // before any hand-over.
    t0 = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      aiImportFile(obj.c_str(), 0);
      // Leaves without running exit handlers or flushing stdio buffers, both inherited from the
      // parent along with its window connection.
      _exit(0);
    }
    int status = 0;
    // Waiting makes the sample cover the fork, the import and the child's teardown, and also reaps
    // the child.
    waitpid(child, &status, 0);
    libChild.push_back(npMs(t0));
  }
  npReport(state, "kelp_ms", ours, "assimp_ms", lib);
  state.counters["assimp_child_ms"] = npMedian(libChild);
  state.counters["ratio_child"] = npMedian(libChild) > 0 ? npMedian(ours) / npMedian(libChild) : 0;
}
BENCHMARK(BM_ImportLargeModel)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The model import helper is built beside kelp, not beside the benchmarks.
  setenv("KELP_MODEL_HELPER", KELP_MODEL_HELPER_BIN, 0);
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/kelp_bench_media_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  gDir = pattern;
  npWriteJpegs();

  gData2 = npNewTestData();
  gData2->io.gl.fullscreen = 0;
  std::snprintf(gData2->io.appPath, sizeof gData2->io.appPath, "%s/", gDir.c_str());
  std::snprintf(gData2->io.imagePath, sizeof gData2->io.imagePath, "%s/none/", gDir.c_str());
  if (npWindowOpen(gData2) != 0) return 1;
  // Runs frames until the window has reported a size, for 10 seconds at most, then goes on either
  // way.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gData2->io.gl.resizeCount == 0 && std::chrono::steady_clock::now() < end) npWindowFrame(gData2);
  NPhud& hud = gData2->io.gl.hud;
  hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 0;

  const int side = 100;
  for (int i = 0; i < kPins; i++) {
    NPnode* pin = npNodeNew(kNodePin, nullptr, gData2);
    // A 100 x 100 grid, 7.5 apart, from -375 to 367.5 on both axes. Pin 1234 is column 34, row 12,
    // so it lands at (-120, -285).
    pin->translate = {(i % side - side / 2) * 7.5f, (i / side - side / 2) * 7.5f, 0.0f};
    pin->geometry = kNPgeoPin;
    gPins.push_back(pin);
  }
  NPnode* cam = gData2->map.currentCam;
  cam->translate = {0.0f, -700.0f, 450.0f};
  // The unit direction from the camera to the grid's centre: the distance is about 832, and 700 /
  // 832 = 0.84, 450 / 832 = 0.54.
  cam->rotateVec = {0.0f, 0.84f, -0.54f, 0.0f};
  // One frame outside any measurement, so first-draw work does not land in a sample.
  npGLDrawScene(gData2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Closed only after the last benchmark, since they all need the GL context.
  npWindowClose(gData2);
  std::error_code ec;
  // With an error code this overload reports failure instead of throwing, so a failed cleanup does
  // not change the exit status.
  std::filesystem::remove_all(gDir, ec);
  return 0;
}
