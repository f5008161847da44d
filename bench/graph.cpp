// Graph layouts and communities on the scene's links, timed as Kelp runs
// them: an edge list ("a b" per line, vertices 0..n-1) becomes root pins
// and links, the scene's graph is built, and the layout or Louvain runs on
// the graph thread. With --frames it also times window frames (the mailbox
// drain and the scene pass at 1280 x 1024) without a layout and while a
// live Fruchterman-Reingold layout hands its rounds over.
//
//   bench_graph EDGES N fr|drl|louvain [--rounds=500] [--frames]
//
// bench/graph_reference.sh runs it beside python3-igraph and networkx on
// the same graphs. --frames needs an X display (xvfb-run).
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "graph/npgraph.h"
#include "graph/npgraphthread.h"
#include "graph/nplayout.h"
#include "graph/npmetric.h"
#include "render/npdraw.h"
#include "scene/nptree.h"
#include "support/npquiet.h"

namespace {

using NPsteady = std::chrono::steady_clock;

double npSince(NPsteady::time_point t0) { return std::chrono::duration<double>(NPsteady::now() - t0).count(); }

double npMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

bool npReadEdges(const char* path, std::vector<std::pair<int, int>>* edges) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  int a, b;
  while (std::fscanf(f, "%d %d", &a, &b) == 2) edges->push_back({a, b});
  std::fclose(f);
  return true;
}

void npBuildScene(int n, const std::vector<std::pair<int, int>>& edges, NPdata* data) {
  std::vector<NPnode*> pins(static_cast<size_t>(n));
  for (int v = 0; v < n; v++) pins[static_cast<size_t>(v)] = npNodeNew(kNodePin, nullptr, data);
  for (auto [a, b] : edges) npNodeNewLink(pins[static_cast<size_t>(a)], pins[static_cast<size_t>(b)], data);
}

double npFrameWork(NPdata* data) {
  auto t0 = NPsteady::now();
  npMailboxDrain(data);
  npGLDrawScene(data);
  glFinish();
  return npSince(t0) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_graph EDGES N fr|drl|louvain [--rounds=500] [--frames]\n");
    return 2;
  }
  int n = std::atoi(argv[2]);
  std::string what = argv[3];
  int rounds = 500;
  bool frames = false;
  for (int i = 4; i < argc; i++) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::atoi(argv[i] + 9);
    if (std::strcmp(argv[i], "--frames") == 0) frames = true;
  }
  std::vector<std::pair<int, int>> edges;
  if (!npReadEdges(argv[1], &edges)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  NPdata* data = npNewTestData();
  if (frames) {
    data->io.gl.fullscreen = 0;
    data->io.gl.windowSize[0] = 1280;
    data->io.gl.windowSize[1] = 1024;
    if (npWindowOpen(data) != 0) return 1;
    NPhud& hud = data->io.gl.hud;
    hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 0;
  }
  {
    NPquietStdout quiet;
    npBuildScene(n, edges, data);
  }
  auto t0 = NPsteady::now();
  NPgraph graph;
  npGraphBuild(false, &graph, data);
  double build = npSince(t0);
  std::printf("graph %d pins, %zu links: scene to arrays %.3f s\n", graph.vertexCount, graph.from.size(), build);

  if (what == "fr" || what == "drl") {
    NPlayoutResult r;
    t0 = NPsteady::now();
    npLayoutCompute(graph, what == "fr" ? kNPlayoutFR : kNPlayoutDrL, rounds, &r);
    std::printf("kelp %s 3d: %.3f s (graph thread %.3f s)%s\n", what.c_str(), npSince(t0), r.seconds,
                r.failed ? " FAILED" : "");
  } else if (what == "louvain") {
    NPmetricResult r;
    t0 = NPsteady::now();
    npMetricCompute(graph, kNPmetricLouvain, &r);
    std::printf("kelp louvain: %.3f s (graph thread %.3f s), %d communities, modularity %.4f\n", npSince(t0),
                r.seconds, r.communities, r.modularity);
  }

  if (frames) {
    std::vector<double> idle, live;
    for (int i = 0; i < 60; i++) idle.push_back(npFrameWork(data));
    npLayoutStart(kNPlayoutFR, 1000000, false, data);
    // Rounds are under way before the frames are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 60; i++) live.push_back(npFrameWork(data));
    npLayoutStop(data);
    double a = npMedian(idle), b = npMedian(live);
    std::printf("frame work (median of 60): %.2f ms without a layout, %.2f ms during one: %.2f x\n", a, b, b / a);
  }
  npLayoutShutdown();
  std::fflush(stdout);
  // The window and the scene go with the process.
  std::_Exit(0);
}
