// Pictures without a window, of the test scene (221,184 pins) saved as a
// node table, at 1280 x 1024: the whole picture of kelp --render (context,
// GL resources, load, one frame, PNG) against its parts measured in the
// same run, the table's load and one frame. No X display is needed.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/npcmdline.h"
#include "app/npheadless.h"
#include "app/npwindow.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "io/csv/npnodewrite.h"
#include "media/npmodel.h"
#include "media/nppng.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "support/npquiet.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

std::string npFolder() {
  static std::string folder = [] {
    char dir[] = "/tmp/kelp_bench_XXXXXX";
    const char* made = mkdtemp(dir);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// The test scene's table, written once.
const std::string& npTable() {
  static std::string table = [] {
    NPquietStdout quiet;
    std::string path = npFolder() + "/testscene.csv";
    NPdata* data = npNewTestData();
    npCtrlTestScene(kNPcmdTestGrid, data);
    npSaveNodeFile(path.c_str(), data);
    return path;
  }();
  return table;
}

// A fresh program's scene with the table loaded.
NPdata* npLoaded() {
  NPdata* data = npNewTestData();
  npLoadFileArg(npTable().c_str(), data);
  return data;
}

void BM_Load(benchmark::State& state) {
  npTable();
  for (auto _ : state) {
    NPquietStdout quiet;
    npLoaded();
  }
}

void BM_Frame(benchmark::State& state) {
  NPquietStdout quiet;
  NPdata* data = npLoaded();
  if (npOffscreenOpen(kWidth, kHeight, data) == kNPoffscreenNone) {
    state.SkipWithError("no GL context");
    return;
  }
  npInitGeometryLists(data);
  npInitGeolist(data);
  data->io.gl.hudHidden = 1;
  npGLResize(kWidth, kHeight);
  for (auto _ : state) {
    npGLDrawScene(data);
    glFinish();
  }
  npOffscreenClose();
}

// What npRenderMain does after start-up, from nothing to the written PNG.
void BM_Picture(benchmark::State& state) {
  npTable();
  std::string png = npFolder() + "/picture.png";
  for (auto _ : state) {
    NPquietStdout quiet;
    NPdata* data = npNewTestData();
    if (npOffscreenOpen(kWidth, kHeight, data) == kNPoffscreenNone) {
      state.SkipWithError("no GL context");
      return;
    }
    npInitGeometryLists(data);
    npInitGeolist(data);
    data->io.gl.hudHidden = 1;
    npLoadFileArg(npTable().c_str(), data);
    npGLResize(kWidth, kHeight);
    npGLDrawScene(data);
    glFinish();
    npSaveFramePng(png.c_str(), kWidth, kHeight);
    npOffscreenClose();
  }
}

// The program itself, start-up included, beside this benchmark's binary.
void BM_Program(benchmark::State& state) {
  npTable();
  std::string kelp = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "kelp").string();
  std::string home = npFolder() + "/home";
  std::string cmd = "env -u DISPLAY KELP_HOME=" + home + " " + kelp + " --render " + npFolder() +
                    "/program.png --size 1280x1024 -f " + npTable() + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("kelp --render failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Picture)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Program)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
