// Sections: pieces and their igraph calls, packing and the ground fit, the
// run on the graph thread, the window's side.
#include "graph/nplayout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npwindowthread.h"
#include "graph/npgraph.h"
#include "graph/npgraphint.h"
#include "graph/npgraphthread.h"
#include "scene/npcamera.h"
#include "scene/npundo.h"
#include "scene/npnode.h"

namespace {

//------------------------------------------------------------------------------
// Pieces and their igraph calls

using NPsteady = std::chrono::steady_clock;

double npSecondsSince(NPsteady::time_point start) {
  return std::chrono::duration<double>(NPsteady::now() - start).count();
}

// Bounds that pin vertices of a piece: min equals max where one is fixed.
struct NPbounds {
  std::vector<double> lo[3], hi[3];
  bool any = false;
};

// One component laid out on its own (or, for sphere and grid, the whole
// graph; or the block of single vertices).
struct NPpiece {
  std::vector<int> vertex;  // global vertex of each local one
  std::vector<int> from, to;
  NPigraph graph;
  NPmatrix pos;
  bool singles = false;  // the block of vertices without links, a plain grid
  bool live = false;     // steps with the rounds rather than at once
  int total = 0;         // iterations its force layout takes
  int done = 0;
  double startTemp = 0;
  NPbounds bounds;
  // Its place in the packing: global = local * factor + shift.
  double factor = 1;
  double shift[3] = {0, 0, 0};
};

// Vertices of small components settle in the first round; the rounds the
// user watches are those of the large ones.
constexpr int kNPlivePieceMin = 64;
constexpr int kNPkkChunks = 50;

bool npMakePieceGraph(NPpiece& p) {
  return npIgraphMake(static_cast<int>(p.vertex.size()), p.from, p.to, false, &p.graph);
}

bool npPieceMatrix(NPpiece& p, int cols) {
  if (p.pos.made) return true;
  p.pos.made = igraph_matrix_init(&p.pos.v, static_cast<igraph_integer_t>(p.vertex.size()), cols) == IGRAPH_SUCCESS;
  return p.pos.made;
}

// The bounds as igraph takes them: min x, max x, min y, ... or none.
struct NPboundViews {
  igraph_vector_t views[6];
  const igraph_vector_t* b[6] = {};
  explicit NPboundViews(const NPbounds& bounds) {
    if (!bounds.any) return;
    for (int a = 0; a < 3; a++) {
      views[2 * a] = npIgraphView(bounds.lo[a]);
      views[2 * a + 1] = npIgraphView(bounds.hi[a]);
      b[2 * a] = &views[2 * a];
      b[2 * a + 1] = &views[2 * a + 1];
    }
  }
};

igraph_error_t npFrSteps(NPpiece& p, int steps) {
  NPboundViews bv(p.bounds);
  const igraph_vector_t* const* b = bv.b;
  // One iteration per call at the temperature the whole schedule would have
  // reached, so rounds cool exactly as one long call would.
  for (int s = 0; s < steps && p.done < p.total; s++, p.done++) {
    double temp = p.startTemp * (1.0 - static_cast<double>(p.done) / p.total);
    igraph_error_t e = igraph_layout_fruchterman_reingold_3d(&p.graph.v, &p.pos.v, p.done > 0, 1, temp, nullptr,
                                                             b[0], b[1], b[2], b[3], b[4], b[5]);
    if (e != IGRAPH_SUCCESS) return e;
  }
  return IGRAPH_SUCCESS;
}

igraph_error_t npKkSteps(NPpiece& p, int steps) {
  NPboundViews bv(p.bounds);
  const igraph_vector_t* const* b = bv.b;
  int n = std::min(steps, p.total - p.done);
  if (n <= 0) return IGRAPH_SUCCESS;
  igraph_error_t e = igraph_layout_kamada_kawai_3d(&p.graph.v, &p.pos.v, p.done > 0, n, 0.0,
                                                   static_cast<double>(p.vertex.size()), nullptr, b[0], b[1], b[2],
                                                   b[3], b[4], b[5]);
  p.done += n;
  return e;
}

// Places the vertices of a piece that needs no rounds.
igraph_error_t npPlaceOnce(NPpiece& p, int kind) {
  auto n = static_cast<igraph_integer_t>(p.vertex.size());
  if (p.singles || kind == kNPlayoutGrid) {
    if (!npPieceMatrix(p, 3)) return IGRAPH_ENOMEM;
    // Single vertices lie flat; a grid layout is a cube of layers.
    auto side = static_cast<igraph_integer_t>(std::ceil(p.singles ? std::sqrt(double(n)) : std::cbrt(double(n))));
    side = std::max<igraph_integer_t>(1, side);
    for (igraph_integer_t i = 0; i < n; i++) {
      MATRIX(p.pos.v, i, 0) = static_cast<double>(i % side);
      MATRIX(p.pos.v, i, 1) = p.singles ? static_cast<double>(i / side) : static_cast<double>((i / side) % side);
      MATRIX(p.pos.v, i, 2) = p.singles ? 0.0 : static_cast<double>(i / (side * side));
    }
    return IGRAPH_SUCCESS;
  }
  if (kind == kNPlayoutSphere) {
    if (!npPieceMatrix(p, 3)) return IGRAPH_ENOMEM;
    igraph_error_t e = igraph_layout_sphere(&p.graph.v, &p.pos.v);
    // Neighbouring points about one unit apart, as in the other layouts.
    double r = std::max(1.0, std::sqrt(static_cast<double>(n) / 12.566));
    for (igraph_integer_t i = 0; e == IGRAPH_SUCCESS && i < n; i++)
      for (int a = 0; a < 3; a++) MATRIX(p.pos.v, i, a) *= r;
    return e;
  }
  if (kind == kNPlayoutTree) {
    NPmatrix flat;
    flat.made = igraph_matrix_init(&flat.v, 0, 0) == IGRAPH_SUCCESS;
    if (!flat.made || !npPieceMatrix(p, 3)) return IGRAPH_ENOMEM;
    // The root is where the links start: a pin no link points to, else the
    // best linked one.
    std::vector<int> in(static_cast<size_t>(n), 0), degree(static_cast<size_t>(n), 0);
    for (size_t e = 0; e < p.from.size(); e++) {
      in[static_cast<size_t>(p.to[e])]++;
      degree[static_cast<size_t>(p.to[e])]++;
      degree[static_cast<size_t>(p.from[e])]++;
    }
    igraph_integer_t root = 0;
    for (igraph_integer_t i = 0; i < n; i++)
      if (degree[i] > degree[root]) root = i;
    for (igraph_integer_t i = n - 1; i >= 0; i--)
      if (in[i] == 0 && degree[i] > 0) root = i;
    NPintVector roots;
    roots.made = igraph_vector_int_init(&roots.v, 1) == IGRAPH_SUCCESS;
    if (!roots.made) return IGRAPH_ENOMEM;
    VECTOR(roots.v)[0] = root;
    igraph_error_t e = igraph_layout_reingold_tilford(&p.graph.v, &flat.v, IGRAPH_ALL, &roots.v, nullptr);
    if (e != IGRAPH_SUCCESS) return e;
    // Root on top, each level one unit below its parent's.
    for (igraph_integer_t i = 0; i < n; i++) {
      MATRIX(p.pos.v, i, 0) = MATRIX(flat.v, i, 0);
      MATRIX(p.pos.v, i, 1) = 0.0;
      MATRIX(p.pos.v, i, 2) = -MATRIX(flat.v, i, 1);
    }
    return IGRAPH_SUCCESS;
  }
  // DrL: one call with its own fixed schedule.
  if (!npPieceMatrix(p, 3)) return IGRAPH_ENOMEM;
  igraph_layout_drl_options_t options;
  igraph_error_t e = igraph_layout_drl_options_init(&options, IGRAPH_LAYOUT_DRL_DEFAULT);
  if (e != IGRAPH_SUCCESS) return e;
  return igraph_layout_drl_3d(&p.graph.v, &p.pos.v, false, &options, nullptr);
}

//------------------------------------------------------------------------------
// Packing and the ground fit

// The ground plane's extent, as an import fits its coordinates.
constexpr double kNPgroundX = 340.0, kNPgroundY = 170.0;
// No wider spacing than this between neighbours on a small graph.
constexpr double kNPfitScaleMax = 10.0;

struct NPfitPlace {
  double scale = 1, cx = 0, cy = 0, z0 = 0;
};

// Pieces side by side in rows across the plane, each scaled (force layouts
// only) so that its size grows with the root of its vertex count.
void npPack(std::deque<NPpiece>& pieces, bool normalise) {
  struct Box {
    double lo[3], hi[3];
  };
  std::vector<Box> box(pieces.size());
  double area = 0, widest = 0;
  for (size_t k = 0; k < pieces.size(); k++) {
    NPpiece& p = pieces[k];
    auto n = static_cast<igraph_integer_t>(p.vertex.size());
    double c[3] = {0, 0, 0};
    for (igraph_integer_t i = 0; i < n; i++)
      for (int a = 0; a < 3; a++) c[a] += MATRIX(p.pos.v, i, a) / static_cast<double>(n);
    double r = 0;
    for (igraph_integer_t i = 0; i < n; i++) {
      double d = 0;
      for (int a = 0; a < 3; a++) d += (MATRIX(p.pos.v, i, a) - c[a]) * (MATRIX(p.pos.v, i, a) - c[a]);
      r = std::max(r, d);
    }
    r = std::sqrt(r);
    p.factor = (normalise && !p.singles && r > 0 && std::isfinite(r)) ? 0.6 * std::sqrt(static_cast<double>(n)) / r : 1.0;
    Box& b = box[k];
    for (int a = 0; a < 3; a++) {
      b.lo[a] = INFINITY;
      b.hi[a] = -INFINITY;
    }
    for (igraph_integer_t i = 0; i < n; i++)
      for (int a = 0; a < 3; a++) {
        double v = MATRIX(p.pos.v, i, a) * p.factor;
        if (!std::isfinite(v)) continue;
        b.lo[a] = std::min(b.lo[a], v);
        b.hi[a] = std::max(b.hi[a], v);
      }
    for (int a = 0; a < 3; a++)
      if (!(b.lo[a] <= b.hi[a])) b.lo[a] = b.hi[a] = 0;
    double w = b.hi[0] - b.lo[0] + 1, h = b.hi[1] - b.lo[1] + 1;
    area += w * h;
    widest = std::max(widest, w);
  }
  // Rows twice as wide as the packing is deep, like the plane.
  double rowWidth = std::max(widest, std::sqrt(2.0 * area));
  double x = 0, y = 0, rowDepth = 0;
  for (size_t k = 0; k < pieces.size(); k++) {
    const Box& b = box[k];
    double w = b.hi[0] - b.lo[0] + 1, h = b.hi[1] - b.lo[1] + 1;
    if (x > 0 && x + w > rowWidth) {
      x = 0;
      y -= rowDepth;
      rowDepth = 0;
    }
    NPpiece& p = pieces[k];
    p.shift[0] = x - b.lo[0];
    p.shift[1] = y - b.hi[1];
    p.shift[2] = -0.5 * (b.lo[2] + b.hi[2]);
    x += w;
    rowDepth = std::max(rowDepth, h);
  }
}

NPfitPlace npFitGround(const std::deque<NPpiece>& pieces) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const NPpiece& p : pieces) {
    auto n = static_cast<igraph_integer_t>(p.vertex.size());
    for (igraph_integer_t i = 0; i < n; i++)
      for (int a = 0; a < 3; a++) {
        double v = MATRIX(p.pos.v, i, a) * p.factor + p.shift[a];
        if (!std::isfinite(v)) continue;
        lo[a] = std::min(lo[a], v);
        hi[a] = std::max(hi[a], v);
      }
  }
  NPfitPlace fit;
  if (!(lo[0] <= hi[0])) return fit;
  double ex = hi[0] - lo[0], ey = hi[1] - lo[1];
  fit.scale = std::min({ex > 0 ? kNPgroundX / ex : INFINITY, ey > 0 ? kNPgroundY / ey : INFINITY, kNPfitScaleMax});
  fit.cx = 0.5 * (lo[0] + hi[0]);
  fit.cy = 0.5 * (lo[1] + hi[1]);
  fit.z0 = lo[2];
  return fit;
}

void npWorldPositions(const std::deque<NPpiece>& pieces, const NPfitPlace& fit, std::vector<float>* world) {
  for (const NPpiece& p : pieces) {
    auto n = static_cast<igraph_integer_t>(p.vertex.size());
    for (igraph_integer_t i = 0; i < n; i++) {
      double c[3] = {fit.cx, fit.cy, fit.z0};
      for (int a = 0; a < 3; a++) {
        double v = ((MATRIX(p.pos.v, i, a) * p.factor + p.shift[a]) - c[a]) * fit.scale;
        (*world)[3 * static_cast<size_t>(p.vertex[static_cast<size_t>(i)]) + a] =
            std::isfinite(v) ? static_cast<float>(v) : 0.0f;
      }
    }
  }
}

//------------------------------------------------------------------------------
// The run on the graph thread

struct NPpin {
  int vertex;
  float world[3];
};

// Shared by the window and the graph thread: the window hands over pins the
// user dragged, the graph thread the latest positions.
struct NPlayoutRun {
  NPgraph graph;
  int kind = kNPlayoutFR;
  int rounds = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> posted{false};
  std::mutex lock;
  std::vector<NPpin> pins;       // dragged, not yet taken by the graph thread
  std::vector<float> latest;     // positions not yet applied
  bool fresh = false;
  bool ended = false;
  NPlayoutResult result;         // filled at the end
  // Window thread only: what the pins were last given, and which are fixed.
  std::vector<float> applied;
  std::vector<uint8_t> fixed;
  NPsteady::time_point started;
  bool frame = false;
};

// The run whose calls are under way, for igraph's interruption and progress
// handlers (graph thread only).
NPlayoutRun* gNPlayoutActive = nullptr;
NPsteady::time_point gNPprogressShown;

igraph_error_t npLayoutInterrupt(void*) {
  return gNPlayoutActive && gNPlayoutActive->stop.load() ? IGRAPH_INTERRUPTED : IGRAPH_SUCCESS;
}

igraph_error_t npLayoutProgress(const char*, igraph_real_t percent, void*) {
  NPlayoutRun* run = gNPlayoutActive;
  if (!run) return IGRAPH_SUCCESS;
  if (run->stop.load()) return IGRAPH_INTERRUPTED;
  if (npSecondsSince(gNPprogressShown) >= 1.0 && percent > 0 && percent < 100) {
    gNPprogressShown = NPsteady::now();
    int shown = static_cast<int>(percent);
    npMailboxPost([shown](NPdata* d) { npPostMsgf(kNPmsgStatus, d, "Layout drl: %d%%", shown); });
  }
  return IGRAPH_SUCCESS;
}

void npPublish(NPlayoutRun* run, const std::vector<float>& world);

// Dragged pins, in world units, become fixed vertices of their pieces.
void npTakePins(NPlayoutRun* run, std::deque<NPpiece>& pieces, const std::vector<int>& pieceOf,
                const std::vector<int>& localOf, const NPfitPlace& fit) {
  std::vector<NPpin> pins;
  {
    std::lock_guard<std::mutex> hold(run->lock);
    pins.swap(run->pins);
  }
  for (const NPpin& pin : pins) {
    int k = pieceOf[static_cast<size_t>(pin.vertex)];
    NPpiece& p = pieces[static_cast<size_t>(k)];
    if (p.singles || !p.pos.made) continue;
    auto n = p.vertex.size();
    if (!p.bounds.any) {
      for (int a = 0; a < 3; a++) {
        p.bounds.lo[a].assign(n, -IGRAPH_INFINITY);
        p.bounds.hi[a].assign(n, IGRAPH_INFINITY);
      }
      p.bounds.any = true;
    }
    int i = localOf[static_cast<size_t>(pin.vertex)];
    double c[3] = {fit.cx, fit.cy, fit.z0};
    for (int a = 0; a < 3; a++) {
      double local = ((pin.world[a] / fit.scale + c[a]) - p.shift[a]) / p.factor;
      MATRIX(p.pos.v, i, a) = local;
      p.bounds.lo[a][static_cast<size_t>(i)] = local;
      p.bounds.hi[a][static_cast<size_t>(i)] = local;
    }
  }
}

void npLayoutWork(NPlayoutRun* run) {
  const NPgraph& g = run->graph;
  NPlayoutResult& res = run->result;
  auto start = NPsteady::now();
  int kind = run->kind;
  res.kind = kind;
  int n = g.vertexCount;
  res.position.assign(3 * static_cast<size_t>(n), 0.0f);
  gNPlayoutActive = run;
  gNPprogressShown = NPsteady::now();
  igraph_set_interruption_handler(npLayoutInterrupt);
  igraph_set_progress_handler(npLayoutProgress);
  igraph_rng_seed(igraph_rng_default(), 4242);

  // Pieces: each component of two or more vertices, and one block of the
  // single ones; sphere and grid take the graph whole.
  std::deque<NPpiece> pieces;
  std::vector<int> pieceOf(static_cast<size_t>(n), 0), localOf(static_cast<size_t>(n), 0);
  bool whole = kind == kNPlayoutSphere || kind == kNPlayoutGrid;
  if (whole) {
    pieces.resize(n > 0 ? 1 : 0);
    for (int v = 0; v < n; v++) {
      localOf[static_cast<size_t>(v)] = v;
      pieces[0].vertex.push_back(v);
    }
  } else {
    std::vector<int> comp;
    int count = npGraphComponents(g, &comp);
    std::vector<int> sizes(static_cast<size_t>(count), 0);
    for (int c : comp) sizes[static_cast<size_t>(c)]++;
    // Components come largest first, so the singles are the last ones.
    int multi = 0;
    while (multi < count && sizes[static_cast<size_t>(multi)] > 1) multi++;
    pieces.resize(static_cast<size_t>(multi) + (multi < count ? 1 : 0));
    if (multi < count) pieces.back().singles = true;
    for (int v = 0; v < n; v++) {
      int k = std::min(comp[static_cast<size_t>(v)], multi);
      pieceOf[static_cast<size_t>(v)] = k;
      localOf[static_cast<size_t>(v)] = static_cast<int>(pieces[static_cast<size_t>(k)].vertex.size());
      pieces[static_cast<size_t>(k)].vertex.push_back(v);
    }
    for (size_t e = 0; e < g.from.size(); e++) {
      NPpiece& p = pieces[static_cast<size_t>(pieceOf[static_cast<size_t>(g.from[e])])];
      p.from.push_back(localOf[static_cast<size_t>(g.from[e])]);
      p.to.push_back(localOf[static_cast<size_t>(g.to[e])]);
    }
  }

  bool force = kind == kNPlayoutFR || kind == kNPlayoutKK;
  igraph_error_t error = IGRAPH_SUCCESS;
  int roundsAsked = run->rounds > 0 ? run->rounds : (kind == kNPlayoutFR ? 500 : 0);
  for (NPpiece& p : pieces) {
    if (!p.singles && !npMakePieceGraph(p)) {
      error = IGRAPH_ENOMEM;
      break;
    }
    if (force && !p.singles) {
      if (!npPieceMatrix(p, 3)) {
        error = IGRAPH_ENOMEM;
        break;
      }
      auto nc = static_cast<int>(p.vertex.size());
      p.total = kind == kNPlayoutFR ? roundsAsked : (run->rounds > 0 ? run->rounds : 50 * nc);
      p.startTemp = std::sqrt(static_cast<double>(nc)) / 10.0;
      p.live = nc >= kNPlivePieceMin;
      if (!p.live) error = kind == kNPlayoutFR ? npFrSteps(p, p.total) : npKkSteps(p, p.total);
    } else {
      error = npPlaceOnce(p, kind);
    }
    if (error != IGRAPH_SUCCESS || run->stop.load()) break;
  }

  // Force layouts step their large pieces round by round; the others are done.
  NPfitPlace fit;
  bool frozen = false;
  int roundsDone = 0;
  int roundTotal = 0;
  for (const NPpiece& p : pieces)
    if (p.live) roundTotal = std::max(roundTotal, kind == kNPlayoutFR ? p.total : kNPkkChunks);
  auto lastPost = NPsteady::now();
  if (error == IGRAPH_SUCCESS && !run->stop.load()) {
    npPack(pieces, kind != kNPlayoutTree && !whole);
    fit = npFitGround(pieces);
    for (; roundsDone < roundTotal && !run->stop.load() && error == IGRAPH_SUCCESS; roundsDone++) {
      bool pinned;
      {
        std::lock_guard<std::mutex> hold(run->lock);
        pinned = !run->pins.empty();
      }
      // Once a pin is held where the user put it, the packing and the fit
      // stay, so that the world position it was given keeps its meaning.
      if (pinned) {
        frozen = true;
        npTakePins(run, pieces, pieceOf, localOf, fit);
      }
      for (NPpiece& p : pieces) {
        if (!p.live) continue;
        error = kind == kNPlayoutFR ? npFrSteps(p, 1) : npKkSteps(p, (p.total + kNPkkChunks - 1) / kNPkkChunks);
        if (error != IGRAPH_SUCCESS) break;
      }
      if (!frozen) {
        npPack(pieces, true);
        fit = npFitGround(pieces);
      }
      if (npSecondsSince(lastPost) >= 0.04) {
        npWorldPositions(pieces, fit, &res.position);
        npPublish(run, res.position);
        lastPost = NPsteady::now();
      }
    }
  }
  if (error == IGRAPH_SUCCESS || error == IGRAPH_INTERRUPTED) {
    if (!frozen && !pieces.empty() && (error == IGRAPH_SUCCESS)) {
      npPack(pieces, kind != kNPlayoutTree && !whole);
      fit = npFitGround(pieces);
    }
    bool complete = true;
    for (const NPpiece& p : pieces) complete = complete && p.pos.made;
    if (complete) npWorldPositions(pieces, fit, &res.position);
    // Stopped before every piece had a place: nothing is moved.
    if (!complete) res.position.clear();
  } else {
    res.position.clear();
  }
  res.stopped = run->stop.load() || error == IGRAPH_INTERRUPTED;
  res.failed = error != IGRAPH_SUCCESS && error != IGRAPH_INTERRUPTED;
  if (res.failed) res.message = igraph_strerror(error);
  res.rounds = force ? roundsDone : 0;
  res.roundsAsked = force ? roundTotal : 0;
  res.seconds = npSecondsSince(start);
  gNPlayoutActive = nullptr;
  igraph_set_interruption_handler(nullptr);
  igraph_set_progress_handler(nullptr);
}

//------------------------------------------------------------------------------
// The window's side

std::shared_ptr<NPlayoutRun> gNPlayoutRun;  // window thread

// The pin of vertex v, or null when it is gone (deleted, a set loaded).
NPnode* npVertexPin(const NPgraph& g, int v, NPdata* data) {
  int id = g.nodeID[static_cast<size_t>(v)];
  NPnode* node = id >= 0 && id < kNPnodeMax ? data->map.nodeID[id] : nullptr;
  return node && node == g.node[static_cast<size_t>(v)] ? node : nullptr;
}

void npApplyPositions(NPlayoutRun* run, const std::vector<float>& world, NPdata* data) {
  npAssertWindowThread();
  const NPgraph& g = run->graph;
  int gone = 0;
  for (int v = 0; v < g.vertexCount; v++) {
    NPnode* node = npVertexPin(g, v, data);
    if (!node) {
      gone++;
      continue;
    }
    float* last = &run->applied[3 * static_cast<size_t>(v)];
    if (run->fixed[static_cast<size_t>(v)]) continue;
    // A pin that is not where the layout left it was moved by the user, and
    // stays there for the rest of the layout.
    NPfloatXYZ& t = node->translate;
    bool moved = std::fabs(t.x - last[0]) + std::fabs(t.y - last[1]) + std::fabs(t.z - last[2]) > 1e-3f;
    if (moved && std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z)) {
      run->fixed[static_cast<size_t>(v)] = 1;
      std::lock_guard<std::mutex> hold(run->lock);
      run->pins.push_back({v, {t.x, t.y, t.z}});
      continue;
    }
    const float* w = &world[3 * static_cast<size_t>(v)];
    t = {w[0], w[1], w[2]};
    std::memcpy(last, w, 3 * sizeof(float));
  }
  // The trees it was laid out for are mostly gone (deleted, a set loaded).
  if (gone > 0 && gone * 2 >= g.vertexCount && !run->stop.exchange(true))
    npPostMsgf(kNPmsgWarn, data, "warn 7704 - layout %s stopped: %d of its %d pins are gone", npLayoutName(run->kind),
               gone, g.vertexCount);
}

void npTakeLatest(const std::shared_ptr<NPlayoutRun>& run, NPdata* data) {
  std::vector<float> world;
  {
    std::lock_guard<std::mutex> hold(run->lock);
    if (!run->fresh) return;
    world.swap(run->latest);
    run->fresh = false;
  }
  run->posted.store(false);
  if (gNPlayoutRun == run) npApplyPositions(run.get(), world, data);
}

void npPublish(NPlayoutRun* run, const std::vector<float>& world) {
  {
    std::lock_guard<std::mutex> hold(run->lock);
    run->latest = world;
    run->fresh = true;
  }
  // One job waits at a time; a later round overwrites what it will apply.
  if (run->posted.exchange(true)) return;
  // The job finds its run through the window's pointer, which holds it.
  npMailboxPost([run](NPdata* d) {
    if (gNPlayoutRun.get() != run) return;
    std::shared_ptr<NPlayoutRun> keep = gNPlayoutRun;
    npTakeLatest(keep, d);
  });
}

void npReportLayout(const NPlayoutRun& run, NPdata* data) {
  const NPlayoutResult& r = run.result;
  const NPgraph& g = run.graph;
  const char* name = npLayoutName(run.kind);
  const char* scope = g.selection ? " of the selection" : "";
  if (r.failed) {
    npPostMsgf(kNPmsgErr, data, "err 7705 - layout %s%s failed: %.120s", name, scope, r.message.c_str());
    return;
  }
  char rounds[64] = "";
  if (r.roundsAsked > 0) std::snprintf(rounds, sizeof rounds, ", %d of %d rounds", r.rounds, r.roundsAsked);
  npPostMsgf(kNPmsgStatus, data, "Layout %s%s %s: %d pins, %zu links%s in %.3f s", name, scope,
             r.stopped ? "stopped" : "done", g.vertexCount, g.from.size(), rounds, r.seconds);
}

void npLayoutEnded(const std::shared_ptr<NPlayoutRun>& run, NPdata* data) {
  npAssertWindowThread();
  bool current = gNPlayoutRun == run;
  if (current) {
    {
      std::lock_guard<std::mutex> hold(run->lock);
      run->fresh = false;
    }
    if (run->result.position.size() == 3 * static_cast<size_t>(run->graph.vertexCount)) {
      // The whole layout is one step of the history: from where the pins
      // were when it began to where it leaves them. A pin the user dragged
      // meanwhile is the drag's, not the layout's.
      const NPgraph& g = run->graph;
      npUndoBegin(data);
      for (int v = 0; v < g.vertexCount; v++) {
        NPnode* node = npVertexPin(g, v, data);
        if (!node || run->fixed[static_cast<size_t>(v)]) continue;
        NPfloatXYZ now = node->translate;
        const float* was = &g.position[3 * static_cast<size_t>(v)];
        node->translate = {was[0], was[1], was[2]};
        npUndoTouch(node, data);
        node->translate = now;
      }
      npApplyPositions(run.get(), run->result.position, data);
      npUndoEnd(data);
    }
    gNPlayoutRun.reset();
    if (run->frame) npFrameView(false, false, data);
  }
  npReportLayout(*run, data);
}

// The run of a new layout, the one before it stopped and forgotten; null
// (with a message) when there is nothing to lay out.
std::shared_ptr<NPlayoutRun> npLayoutPrepare(int kind, int rounds, bool frame, NPdata* data) {
  npAssertWindowThread();
  npLayoutStop(nullptr);
  auto run = std::make_shared<NPlayoutRun>();
  run->frame = frame;
  npGraphBuild(npGraphHasSelection(data), &run->graph, data);
  const NPgraph& g = run->graph;
  if (kind == kNPlayoutAuto) kind = g.vertexCount > kNPlayoutDrlAbove ? kNPlayoutDrL : kNPlayoutFR;
  run->kind = kind;
  run->rounds = rounds;
  if (g.vertexCount == 0) {
    npPostMsgf(kNPmsgWarn, data, "warn 7701 - layout %s: no pins to lay out", npLayoutName(kind));
    return nullptr;
  }
  if (kind == kNPlayoutKK) {
    std::vector<int> comp;
    npGraphComponents(g, &comp);
    int largest = static_cast<int>(std::count(comp.begin(), comp.end(), 0));
    if (largest > kNPlayoutKKMax) {
      npPostMsgf(kNPmsgErr, data,
                 "err 7702 - layout kk: a component of %d pins is more than Kamada-Kawai's %d; use fr or drl",
                 largest, kNPlayoutKKMax);
      return nullptr;
    }
  }
  // Each round of Fruchterman-Reingold in 3D weighs every pair of pins.
  if (kind == kNPlayoutFR && g.vertexCount > kNPlayoutDrlAbove)
    npPostMsgf(kNPmsgWarn, data, "warn 7706 - layout fr: %d pins make slow rounds; layout drl suits large graphs",
               g.vertexCount);
  if (g.from.empty() && (kind == kNPlayoutFR || kind == kNPlayoutKK || kind == kNPlayoutDrL || kind == kNPlayoutTree))
    npPostMsgf(kNPmsgStatus, data, "Layout %s: no links between the pins, they are laid on a grid", npLayoutName(kind));
  run->applied = g.position;
  run->fixed.assign(static_cast<size_t>(g.vertexCount), 0);
  run->started = NPsteady::now();
  return run;
}

}  // namespace

int npLayoutKindByName(const char* name) {
  static const char* const kNames[] = {"fr", "drl", "kk", "sphere", "grid", "tree", "auto"};
  if (!name) return -1;
  for (int k = 0; k <= kNPlayoutAuto; k++)
    if (std::strcmp(name, kNames[k]) == 0) return k;
  return -1;
}

const char* npLayoutName(int kind) {
  static const char* const kNames[] = {"fr", "drl", "kk", "sphere", "grid", "tree", "auto"};
  return kind >= 0 && kind <= kNPlayoutAuto ? kNames[kind] : "?";
}

void npLayoutCompute(const NPgraph& graph, int kind, int rounds, NPlayoutResult* out) {
  NPlayoutRun run;
  run.graph = graph;
  run.kind = kind == kNPlayoutAuto ? (graph.vertexCount > kNPlayoutDrlAbove ? kNPlayoutDrL : kNPlayoutFR) : kind;
  run.rounds = rounds;
  // No window takes the rounds: publishing is skipped.
  run.posted.store(true);
  npGraphRunWait([&run] { npLayoutWork(&run); });
  *out = std::move(run.result);
}

bool npLayoutStart(int kind, int rounds, bool frame, NPdata* dataRef) {
  std::shared_ptr<NPlayoutRun> run = npLayoutPrepare(kind, rounds, frame, dataRef);
  if (!run) return false;
  gNPlayoutRun = run;
  npPostMsgf(kNPmsgStatus, dataRef, "Layout %s started: %d pins, %zu links (End or 'layout stop' stops it)",
             npLayoutName(run->kind), run->graph.vertexCount, run->graph.from.size());
  bool queued = npGraphRun([run] {
    npLayoutWork(run.get());
    npMailboxPost([run](NPdata* d) { npLayoutEnded(run, d); });
  });
  if (!queued) gNPlayoutRun.reset();
  return queued;
}

bool npLayoutRunNow(int kind, int rounds, bool frame, NPdata* dataRef) {
  std::shared_ptr<NPlayoutRun> run = npLayoutPrepare(kind, rounds, frame, dataRef);
  if (!run) return false;
  run->posted.store(true);
  if (!npGraphRunWait([&run] { npLayoutWork(run.get()); })) return false;
  gNPlayoutRun = run;
  npLayoutEnded(run, dataRef);
  return !run->result.failed;
}

void npLayoutStop(NPdata* dataRef) {
  npAssertWindowThread();
  if (!gNPlayoutRun) {
    if (dataRef) npPostMsg("No layout is running", kNPmsgStatus, dataRef);
    return;
  }
  gNPlayoutRun->stop.store(true);
  // A stop before a new layout forgets the old one at once; its end still
  // reports, but moves nothing.
  if (!dataRef) gNPlayoutRun.reset();
}

bool npLayoutRunning() { return gNPlayoutRun != nullptr; }

void npLayoutShutdown() {
  if (gNPlayoutRun) gNPlayoutRun->stop.store(true);
  gNPlayoutRun.reset();
  npGraphStop();
}
