// GitViz against the local issue server: 1,000 issues over 10 pages by 200
// users. One run times, interleaved, Kelp's whole fetch and build and a
// baseline that only downloads the same pages and avatars with libcurl and
// parses the pages with Jansson. A second benchmark draws frames in a window
// while a fetch runs and reports the longest frame against the idle median.
//
// The frame benchmark needs an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bench_gitviz
#include <benchmark/benchmark.h>
#include <jansson.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "support/nptempdir.h"
#include "web/npcurl.h"
#include "web/npghserver.h"
#include "web/npgithub.h"

namespace {

constexpr const char* kRepo = "gen/1000-200";
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

NPghServer& Server() {
  setenv("KELP_TEST_SOURCE", KELP_SOURCE_DIR, 0);
  static NPtempDir dir;
  static NPghServer server(dir / "requests.log");
  return server;
}

NPtempDir& Home() {
  static NPtempDir home;
  return home;
}

NPdata* NewData() {
  NPdata* data = npNewTestData();
  npCurlInitLibrary(&data->io.curl, kNPcurlLibName);
  npGithubInit(&data->io.github, data);
  std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s", Server().base().c_str());
  std::snprintf(data->io.appPath, sizeof data->io.appPath, "%s/", Home().path().c_str());
  std::snprintf(data->io.gitvizRepo, sizeof data->io.gitvizRepo, "%s", kRepo);
  return data;
}

// Kelp: request, then frame steps every millisecond until the scene is built.
double KelpFetch(NPdata* data) {
  auto t0 = Clock::now();
  npGithubRequestFetch(data);
  npGithubUpdate(data);
  while (data->io.github.job) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    npGithubUpdate(data);
  }
  return Ms(t0);
}

double BaselineFetch(NPcurl* curl, int* issuesOut) {
  auto t0 = Clock::now();
  NPcurlFuncSet* f = curl->funcSet;
  NPcurlBuffer page{};
  char err[192];
  std::vector<json_t*> pages;
  std::set<std::string> avatars;
  int issues = 0;
  for (int p = 1; p <= kNPgithubPageMax; p++) {
    std::string url = Server().base() + "/repos/" + kRepo + "/issues?state=all&per_page=200&page=" + std::to_string(p);
    if (npCurlGet(curl, nullptr, url.c_str(), &page, err, sizeof err) != 0) break;
    json_error_t error;
    json_t* root = json_loads(page.bytes, 0, &error);
    if (!root || json_array_size(root) == 0) {
      if (root) json_decref(root);
      break;
    }
    size_t i;
    json_t* issue;
    json_array_foreach(root, i, issue) {
      issues++;
      for (const char* who : {"user", "assignee"}) {
        const char* a = json_string_value(json_object_get(json_object_get(issue, who), "avatar_url"));
        if (a) avatars.insert(a);
      }
    }
    pages.push_back(root);
  }
  void* handle = f->easy_init();
  NPcurlBuffer image{};
  for (const std::string& a : avatars) npCurlGet(curl, handle, a.c_str(), &image, err, sizeof err);
  f->easy_cleanup(handle);
  for (json_t* p : pages) json_decref(p);
  npCurlBufferFree(&page);
  npCurlBufferFree(&image);
  *issuesOut = issues;
  return Ms(t0);
}

void BM_GitvizFetchBuildVsBaseline(benchmark::State& state) {
  if (Server().port() <= 0) {
    state.SkipWithError("the local issue server did not start");
    return;
  }
  std::vector<double> kelp, base;
  int issues = 0, built = 0;
  for (auto _ : state) {
    NPdata* data = NewData();
    int before = data->map.nodeRootCount;
    kelp.push_back(KelpFetch(data));
    built = data->map.nodeRootCount - before;
    base.push_back(BaselineFetch(&data->io.curl, &issues));
  }
  state.counters["kelp_ms"] = Median(kelp);
  // The first run writes every avatar file; later ones find them unchanged.
  state.counters["kelp_first_ms"] = kelp.empty() ? 0 : kelp.front();
  state.counters["baseline_ms"] = Median(base);
  state.counters["ratio"] = Median(kelp) / Median(base);
  state.counters["issues"] = issues;
  state.counters["groups"] = built;
}
BENCHMARK(BM_GitvizFetchBuildVsBaseline)->Iterations(7)->Unit(benchmark::kMillisecond);

// Frame intervals while a fetch runs, in a real window.
void BM_GitvizFrames(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || Server().port() <= 0) {
    state.SkipWithError("needs an X display and the local issue server");
    return;
  }
  NPdata* data = NewData();
  data->io.gl.fullscreen = 0;
  if (npWindowOpen(data) != 0) {
    state.SkipWithError("no window");
    return;
  }
  // Frames are paced by the display callback: time each one that ran.
  auto frames = [&](auto until, std::vector<double>& out, int* buildFrame) {
    int last = data->io.clock.frameCount;
    auto t = Clock::now();
    while (!until()) {
      bool wasBusy = data->io.github.job != nullptr;
      npWindowFrame(data);
      if (data->io.clock.frameCount == last) continue;
      last = data->io.clock.frameCount;
      out.push_back(Ms(t));
      t = Clock::now();
      if (buildFrame && wasBusy && !data->io.github.job) *buildFrame = static_cast<int>(out.size()) - 1;
    }
  };
  double idle = 0, fetchMax = 0, build = 0, texturesMax = 0, sceneIdle = 0;
  int fetchFrames = 0;
  for (auto _ : state) {
    std::vector<double> idleFrames, fetchTimes, textureTimes;
    int n = 0;
    frames([&] { return ++n > 240; }, idleFrames, nullptr);
    int buildFrame = -1;
    npGithubRequestFetch(data);
    frames([&] { return buildFrame >= 0 && data->io.github.job == nullptr; }, fetchTimes, &buildFrame);
    frames([&] { return data->io.github.avatarsPending == 0; }, textureTimes, nullptr);
    std::vector<double> sceneFrames;
    n = 0;
    frames([&] { return ++n > 120; }, sceneFrames, nullptr);
    sceneIdle = Median(sceneFrames);
    idle = Median(idleFrames);
    build = fetchTimes.back();
    fetchTimes.pop_back();
    // The first interval starts before the request; the fetch runs in the rest.
    fetchMax = fetchTimes.empty() ? 0 : *std::max_element(fetchTimes.begin(), fetchTimes.end());
    fetchFrames = static_cast<int>(fetchTimes.size());
    texturesMax = textureTimes.empty() ? 0 : *std::max_element(textureTimes.begin(), textureTimes.end());
  }
  state.counters["idle_ms"] = idle;
  state.counters["fetch_max_ms"] = fetchMax;
  state.counters["fetch_frames"] = fetchFrames;
  state.counters["spike_x_idle"] = idle > 0 ? fetchMax / idle : 0;
  state.counters["build_frame_ms"] = build;
  state.counters["texture_max_ms"] = texturesMax;
  // Frames of the built scene: what drawing 1,000 groups costs by itself.
  state.counters["scene_idle_ms"] = sceneIdle;
  npWindowClose(data);
}
BENCHMARK(BM_GitvizFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
