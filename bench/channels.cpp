// Channel playback and track loading.
//
// Apply: one sample into 500,000 bindings (float, byte and int) on 200,000
// pins of the test scene, against a loop that stores the same values at the
// same addresses, and the scene's own node update for scale.
// Load: a track file of 100 columns and 65,535 rows through the loader,
// against std::from_chars into one flat array, with the tables' memory.
// Frame: the playback step's share of a frame with 100,000 bound pins (a real
// window when an X display is there: xvfb-run -a bench_channels).
#include <GL/gl.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/npwindow.h"
#include "channels/npch.h"
#include "channels/npchint.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "render/npdraw.h"
#include "scene/npnode.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

using Clock = std::chrono::steady_clock;
double npMs(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
// CPU time of the whole process, so that a loaded machine's waits do not count.
double npCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int64_t gNow = 0;
int64_t npBenchClock() { return gNow; }

using NPquiet = NPquietStdout;  // the progress lines would swamp the report

std::string npTempFile(const char* name) {
  char dir[] = "/tmp/kelp_bench_XXXXXX";
  const char* made = mkdtemp(dir);
  return std::string(made ? made : "/tmp") + "/" + name;
}

// The test scene, the first pins channel 1 (translate_x, color_r, geometry)
// and channel 2 (rotate_y, scale_z) in turn, and a one-sample table of 3 tracks.
NPdata* npBoundScene(int pins) {
  NPdata* data = npNewTestData();
  gNPinitialized = true;
  npCtrlCommand(kNPcmdTestGrid, data);
  data->io.ch.clockMs = &npBenchClock;
  std::string map = npTempFile("kelpchmap0001.csv");
  FILE* f = std::fopen(map.c_str(), "w");
  std::fputs("id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n"
             "1,1,0,translate_x,0,0,1\n2,1,1,color_r,0,0,2\n3,1,2,geometry,0,0,3\n"
             "4,2,0,rotate_y,0,0,4\n5,2,1,scale_z,0,0,5\n",
             f);
  std::fclose(f);
  NPquiet quiet;
  npLoadChMap(map.c_str(), data);
  int bound = 0;
  for (int id = 1; id < kNPnodeMax && bound < pins; id++) {
    NPnode* n = data->map.nodeID[id];
    if (!n || n->type != kNodePin) continue;
    n->chInputID = 1 + bound % 2;
    bound++;
  }
  npChSubscribeAll(data);
  CreateTracks(3, data);
  for (int k = 0; k < 3; k++)
    for (int s = 0; s < kNPtrackSamples; s++) {
      data->io.ch.floatTracks[k][s] = static_cast<float>(s % 7);
      data->io.ch.intTracks[k][s] = s % 7;
      data->io.ch.byteTracks[k][s] = static_cast<uint8_t>(s % 7);
    }
  npChStore(data->io.ch.trackComplete, static_cast<uint8_t>(1));
  npChStore(data->io.ch.channelDataSize, kNPtrackSamples);
  npChStore(data->io.ch.channelWriteIndex, kNPtrackSamples - 1);
  data->io.ch.readIndex = 0;
  return data;
}

void BM_ChApplySamples(benchmark::State& state) {
  NPdata* data = npBoundScene(200000);
  NPch& ch = data->io.ch;
  int bindings = ch.floatBindings.count + ch.byteBindings.count + ch.intBindings.count;
  // The baseline: the same values to the same addresses, nothing looked up.
  std::vector<float*> ft;
  std::vector<float> fv;
  std::vector<uint8_t*> bt;
  std::vector<uint8_t> bv;
  std::vector<int32_t*> it;
  std::vector<int32_t> iv;
  for (int i = 0; i < ch.floatBindings.count; i++) {
    ft.push_back(static_cast<float*>(ch.floatBindings.entry[i].target));
    fv.push_back(ch.floatTracks[ch.floatBindings.entry[i].trackOffset][3]);
  }
  for (int i = 0; i < ch.byteBindings.count; i++) {
    bt.push_back(static_cast<uint8_t*>(ch.byteBindings.entry[i].target));
    bv.push_back(ch.byteTracks[ch.byteBindings.entry[i].trackOffset][3]);
  }
  for (int i = 0; i < ch.intBindings.count; i++) {
    it.push_back(static_cast<int32_t*>(ch.intBindings.entry[i].target));
    iv.push_back(ch.intTracks[ch.intBindings.entry[i].trackOffset][3]);
  }
  std::vector<double> apply, base, update;
  for (auto _ : state) {
    for (int r = 0; r < 21; r++) {
      ch.readIndex = 3 + r % 2;
      ch.newData = 1;
      auto t0 = Clock::now();
      npChApplySamples(data);
      apply.push_back(npMs(t0));
      // Both copies start from the caches the node update leaves.
      npUpdateNodes(data);
      t0 = Clock::now();
      for (size_t i = 0; i < ft.size(); i++) *ft[i] = fv[i];
      for (size_t i = 0; i < bt.size(); i++) *bt[i] = bv[i];
      for (size_t i = 0; i < it.size(); i++) *it[i] = iv[i];
      benchmark::ClobberMemory();
      base.push_back(npMs(t0));
      t0 = Clock::now();
      npUpdateNodes(data);
      update.push_back(npMs(t0));
    }
  }
  state.counters["bindings"] = bindings;
  state.counters["apply_ms"] = npMedian(apply);
  state.counters["baseline_ms"] = npMedian(base);
  state.counters["ratio"] = npMedian(apply) / npMedian(base);
  state.counters["best_ratio"] =
      *std::min_element(apply.begin(), apply.end()) / *std::min_element(base.begin(), base.end());
  state.counters["update_nodes_ms"] = npMedian(update);
}

constexpr int kLoadColumns = 100;
constexpr int kLoadRows = 65535;  // the header and 65,534 samples

std::string npWriteTrackFile() {
  std::string path = npTempFile("kelpch0001.csv");
  std::string text;
  for (int c = 0; c < kLoadColumns; c++) text += (c ? ",track" : "track") + std::to_string(c);
  text += "\n";
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-500.0f, 500.0f);
  char field[32];
  for (int r = 1; r < kLoadRows; r++) {
    for (int c = 0; c < kLoadColumns; c++) {
      int n = std::snprintf(field, sizeof field, c ? ",%.3f" : "%.3f", value(rng));
      text.append(field, static_cast<size_t>(n));
    }
    text += "\n";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Bytes the allocator has handed out and not taken back.
double npHeapBytes() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// The baseline: the whole file read, every field through std::from_chars
// into one flat array.
double npBaselineLoad(const std::string& path, std::vector<float>& out, double* cpuMs) {
  auto t0 = Clock::now();
  double c0 = npCpuMs();
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  out.assign(static_cast<size_t>(kLoadColumns) * kLoadRows, 0.0f);
  const char* p = text.data();
  const char* end = p + got;
  p = static_cast<const char*>(std::memchr(p, '\n', got)) + 1;
  size_t at = 0;
  while (p < end) {
    float v = 0;
    auto r = std::from_chars(p, end, v);
    out[at++] = v;
    p = r.ptr;
    while (p < end && *p != ',' && *p != '\n') p++;
    if (p < end) p++;
  }
  *cpuMs = npCpuMs() - c0;
  return npMs(t0);
}

void BM_ChLoadTracks(benchmark::State& state) {
  std::string path = npWriteTrackFile();
  NPdata* data = npNewTestData();
  std::vector<float> flat;
  std::vector<double> load, base, loadCpu, baseCpu;
  double tableBytes = 0;
  for (auto _ : state) {
    for (int r = 0; r < 15; r++) {
      {
        NPquiet quiet;
        double before = npHeapBytes();
        auto t0 = Clock::now();
        double c0 = npCpuMs();
        npChOpenTracks(path.c_str(), data);
        while (npChLoad(data->io.ch.loaderRunning)) std::this_thread::sleep_for(std::chrono::microseconds(500));
        load.push_back(npMs(t0));
        loadCpu.push_back(npCpuMs() - c0);
        tableBytes = npHeapBytes() - before;
        npChFreeTracks(data->io.ch);
      }
      double cpu = 0;
      base.push_back(npBaselineLoad(path, flat, &cpu));
      baseCpu.push_back(cpu);
    }
  }
  state.counters["samples"] = npChLoad(data->io.ch.channelDataSize);
  state.counters["load_ms"] = npMedian(load);
  state.counters["baseline_ms"] = npMedian(base);
  state.counters["ratio"] = npMedian(load) / npMedian(base);
  state.counters["cpu_ratio"] = npMedian(loadCpu) / npMedian(baseCpu);
  // The fastest runs are the least disturbed on a shared machine.
  state.counters["best_ratio"] = *std::min_element(load.begin(), load.end()) / *std::min_element(base.begin(), base.end());
  state.counters["best_cpu_ratio"] =
      *std::min_element(loadCpu.begin(), loadCpu.end()) / *std::min_element(baseCpu.begin(), baseCpu.end());
  state.counters["table_bytes_per_sample_track"] =
      tableBytes / (static_cast<double>(kLoadColumns) * kNPtrackSamples);
}

// The playback step against a whole frame of the same scene.
void BM_ChFrameShare(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  bool window = display && *display;
  NPdata* data = npBoundScene(100000);
  if (window) {
    data->io.gl.fullscreen = 0;
    if (npWindowOpen(data) != 0) window = false;
    for (int i = 0; window && i < 50 && data->io.gl.resizeCount == 0; i++) npWindowFrame(data);
  }
  NPch& ch = data->io.ch;
  ch.nextSampleTime = gNow;
  std::vector<double> step, update, frame;
  NPquiet quiet;
  for (auto _ : state) {
    gNow += 61;
    auto t0 = Clock::now();
    npChUpdate(data);
    step.push_back(npMs(t0));
    t0 = Clock::now();
    npUpdateNodes(data);
    update.push_back(npMs(t0));
    if (window) {
      npGLDrawScene(data);
      glFinish();
    }
    frame.push_back(npMs(t0) + step.back());
  }
  state.counters["bindings"] = ch.floatBindings.count + ch.byteBindings.count + ch.intBindings.count;
  state.counters["step_ms"] = npMedian(step);
  state.counters["update_nodes_ms"] = npMedian(update);
  state.counters["frame_ms"] = npMedian(frame);
  state.counters["share"] = npMedian(step) / npMedian(frame);
  state.counters["with_draw"] = window ? 1 : 0;
  if (window) npWindowClose(data);
}

}  // namespace

BENCHMARK(BM_ChApplySamples)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChLoadTracks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ChFrameShare)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_MAIN();
