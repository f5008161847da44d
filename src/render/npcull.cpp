// Tree tables for culling and level of detail: bounds, signatures, stand-in
// vertices and link visits per root tree, and the per-root decision.
//
// Sections: types · module state · signatures · tree walk · tables ·
// public functions.
#include "render/npcull.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/nppool.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"

// ---------------------------------------------------------------------------
// Types

namespace {

// One cache line a tree: a pass over a million trees reads every record.
struct alignas(64) NProotInfo {
  NPnode* root = nullptr;
  uint64_t sig = 0;
  float centre[3] = {0, 0, 0};
  float radius = -1.0f;   // below 0: extent unknown (a model), never culled
  // Widest line in the tree, whole pixels rounded up: only ever widens the margin.
  uint16_t lineWidth = 1;
  bool special = false;  // a selected or tagged node: drawn in full when seen
  bool tagged = false;
  int first = 0, count = 0;         // stand-in slots
  int runFirst = 0, runCount = 0;   // visible slot runs, pairs in runs
  int linkFirst = 0, linkCount = 0;  // link visits in child-list order
  uint32_t screenView = 0;    // view serial the nodes' screen positions are for
};
static_assert(sizeof(NProotInfo) == 64);

// One node on the walk's stack with the frame its children are placed in.
struct NPwalk {
  NPnode* node;
  int next;
  NPmat frame;
};

// ---------------------------------------------------------------------------
// Module state

struct NPcullState {
  // What the tables were built from.
  NPdata* data = nullptr;
  unsigned int listBase = 0;
  long long rootCount = -1;
  int nodeCount = -1;
  NPfloatXYZ grid = {1, 1, 1};
  bool rebuild = true;

  std::vector<NProotInfo> roots;  // by root-list index
  std::vector<NPnode*> slotNode;
  std::vector<NPfloatXYZ> anchors;  // world anchor of each slot's node
  std::vector<NPlodVertex> vertices;
  std::vector<int> slotOf;  // by node id, -1 for none
  std::vector<int> runs;    // first, count pairs
  std::vector<NPnode*> links;
  int dirtyLo = 0, dirtyHi = 0;

  // Per pass.
  bool cull = false, lod = false;
  float threshold = 3.0f;
  float planes[6][4] = {};
  float viewProj[16] = {};
  float pixelsPerUnit = 1.0f;
  float clipNear = 0.0f;
  const NPnode* currentRoot = nullptr;
  const NPnode* pinRoot = nullptr;
  bool pickPixel = false;
  float pickX = 0, pickY = 0;
  // Changes whenever a pass looks through another view; 0 is never used.
  uint32_t viewSerial = 1;
  float lastViewProj[16] = {};
  int lastViewport[4] = {};
  // Only region selection reads the screen positions of nodes not drawn.
  bool screensWanted = true;
  // Signatures of this pass's trees, taken up front on several threads when
  // there are many (the scan is bound by memory, not by the one thread).
  std::vector<uint64_t> sigNow;
  std::vector<uint8_t> worldNow;  // 1: the tree's nodes hold their anchors; 2: hidden root
  bool sigNowValid = false;
  // Drawing a tree in full costs time, never pixels: its small nodes still
  // turn into stand-ins one by one. So a scene pass that culled and replaced
  // little last time checks a tree's signature only when its stored bound
  // says it is out or small, or before a node of a tree drawn in full queues
  // its stand-in; and every few passes it checks all, so a tree that moved
  // out does not stay drawn.
  bool lazy = false;
  bool lastScene = false;  // the previous pass was a scene pass
  long long sceneCulled = 0;  // trees the last scene pass culled
  long long sceneStandIns = 0;  // trees it drew stand-ins of
  unsigned passes = 0;
  long long culled = 0;
  long long standIns = 0;
  // The tree being drawn in full, and whether its record is known current.
  NProotInfo* drawn = nullptr;
  bool drawnChecked = true;
};

constexpr unsigned kNPlazyEagerEvery = 16;

// One per process, like the GL context whose passes it culls.
NPcullState gCull;

std::vector<NPwalk>& npWalkStack() {
  static std::vector<NPwalk> stack;
  return stack;
}

// Root's tree below it, depth first in child order: link(node) for each
// link, visit(child, frame) for each placed child with the frame
// npPlaceChild gives it.
template <class Link, class Visit>
void npWalkChildren(NPnode* root, const NPmat& rootFrame, Link link, Visit visit) {
  std::vector<NPwalk>& stack = npWalkStack();
  stack.clear();
  if (root->childCount > 0) stack.push_back({root, 0, rootFrame});
  while (!stack.empty()) {
    NPwalk& w = stack.back();
    NPnode* parent = w.node;
    if (w.next >= parent->childCount) {
      stack.pop_back();
      continue;
    }
    NPnode* child = npNodeChild(parent, w.next++);
    if (!child) continue;
    if (child->type == kNodeLink) {
      link(child);
      continue;
    }
    if (!child->parent) continue;
    NPmat cf = w.frame;
    npPlaceChild(cf, child, parent);
    visit(child, cf);
    // A corrupt tree with a cycle must not grow the stack without end.
    if (child->childCount > 0 && stack.size() < static_cast<size_t>(kNPnodeMax)) stack.push_back({child, 0, cf});
  }
}

// ---------------------------------------------------------------------------
// Signatures

// Only equality matters: a rotate and xor keep the chain short, the
// multiplies run side by side.
inline uint64_t npMix(uint64_t h, uint64_t v) {
  return ((h << 7) | (h >> 57)) ^ (v * 0x9E3779B97F4A7C15ull);
}

inline uint64_t npPair(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return (static_cast<uint64_t>(x) << 32) | y;
}

// Every field that changes where or how the traversal draws a node.
uint64_t npNodeSig(uint64_t h, const NPnode* n) {
  h = npMix(h, reinterpret_cast<uintptr_t>(n));
  h = npMix(h, (static_cast<uint64_t>(static_cast<uint32_t>(n->type)) << 32) | static_cast<uint32_t>(n->geometry));
  h = npMix(h, (static_cast<uint64_t>(static_cast<uint32_t>(n->topo)) << 32) | static_cast<uint32_t>(n->facet));
  h = npMix(h, (static_cast<uint64_t>(static_cast<uint32_t>(n->childCount)) << 32) |
                   static_cast<uint32_t>(n->branchLevel));
  h = npMix(h, (static_cast<uint64_t>(static_cast<uint32_t>(n->id)) << 32) | static_cast<uint32_t>(n->tagMode));
  h = npMix(h, npPair(n->translate.x, n->translate.y));
  h = npMix(h, npPair(n->translate.z, n->rotate.x));
  h = npMix(h, npPair(n->rotate.y, n->rotate.z));
  h = npMix(h, npPair(n->scale.x, n->scale.y));
  h = npMix(h, npPair(n->scale.z, n->ratio));
  uint32_t rgba;
  std::memcpy(&rgba, &n->color, 4);
  h = npMix(h, (static_cast<uint64_t>(rgba) << 32) |
                   (static_cast<uint32_t>(n->hide) | (static_cast<uint32_t>(n->selected != 0) << 8)));
  h = npMix(h, npPair(n->lineWidth, n->tagMode ? n->tagOffset.x : 0.0f));
  if (n->tagMode) h = npMix(h, npPair(n->tagOffset.y, n->tagOffset.z));
  h = npMix(h, reinterpret_cast<uintptr_t>(n->parent));
  return h;
}

uint64_t npTreeSig(NPnode* root) {
  // Signatures of many trees are taken on several threads at once.
  thread_local std::vector<NPwalk> stack;
  stack.clear();
  uint64_t h = npNodeSig(0x51ED27, root);
  if (root->childCount > 0) stack.push_back({root, 0, {}});
  while (!stack.empty()) {
    NPwalk& w = stack.back();
    if (w.next >= w.node->childCount) {
      stack.pop_back();
      continue;
    }
    NPnode* child = npNodeChild(w.node, w.next++);
    if (!child) continue;
    if (child->type == kNodeLink) {
      h = npMix(h, reinterpret_cast<uintptr_t>(child));
      continue;
    }
    if (!child->parent) continue;
    h = npNodeSig(h, child);
    if (child->childCount > 0 && stack.size() < static_cast<size_t>(kNPnodeMax)) stack.push_back({child, 0, {}});
  }
  return h;
}

// ---------------------------------------------------------------------------
// Tree walk

float npMaxColumn(const NPmat& f) {
  const float* m = f.m;
  float a = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
  float b = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
  float c = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
  return std::sqrt(std::fmax(a, std::fmax(b, c)));
}

// A sphere grown to hold spheres and points, in world units: a tree of one
// node gets that node's own sphere, so it turns into a stand-in exactly when
// its node would.
struct NPbound {
  float c[3] = {0, 0, 0};
  float r = -1.0f;  // empty
  void add(const float p[3], float radius) {
    if (r < 0.0f) {
      for (int i = 0; i < 3; i++) c[i] = p[i];
      r = radius;
      return;
    }
    float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (dist + radius <= r) return;
    if (dist + r <= radius) {
      for (int i = 0; i < 3; i++) c[i] = p[i];
      r = radius;
      return;
    }
    float grown = 0.5f * (dist + r + radius);
    float k = (grown - r) / dist;
    for (int i = 0; i < 3; i++) c[i] += d[i] * k;
    // Rounding must never leave an input outside.
    r = grown * 1.0001f;
  }
};

NPfloatXYZ npGridScaleOf(const NPdata* data) {
  const NPmap& map = data->map;
  if (map.nodeRootCount > kNProotGrid && map.node[kNProotGrid]) return map.node[kNProotGrid]->scale;
  return {1.0f, 1.0f, 1.0f};
}

void npIdBytes(int id, uint8_t out[4]) {
  npIdToColor(id, &out[0], &out[1], &out[2]);
  out[3] = 255;
}

// Walks a root tree in the traversal's order with the traversal's frames (in
// world units), writing each node's anchor, its stand-in vertex at slot
// first + k, the tree's bound, runs and link visits. Returns the slot count.
// With write false it only counts.
int npWalkTree(NProotInfo& r, bool write, NPcullState& s) {
  NPnode* root = r.root;
  const NPfloatXYZ g = s.grid;
  int slot = r.first;
  NPbound box;
  bool unknown = false;
  float lineWidth = 1.0f;
  bool special = false, tagged = false;
  int runStart = -1;
  // Scratch reused by every walk: a rebuild walks a million trees.
  static std::vector<int> runs;
  static std::vector<NPnode*> links;
  runs.clear();
  links.clear();

  auto place = [&](NPnode* node, const NPmat& anchorFrame, NPfloatXYZ anchor, const NPmat* shape, bool shaped) {
    int k = slot++;
    if (node->selected) special = true;
    if (node->tagMode) special = tagged = true;
    if (node->lineWidth > lineWidth) lineWidth = node->lineWidth;
    if (!write) return;
    s.slotNode[k] = node;
    s.anchors[k] = anchor;
    if (node->id >= 0 && node->id < static_cast<int>(s.slotOf.size())) s.slotOf[node->id] = k;
    NPlodVertex& v = s.vertices[k];
    float eye[4];
    npMatPoint(anchorFrame, 0.0f, 0.0f, 0.0f, eye);
    v.position[0] = eye[0];
    v.position[1] = eye[1];
    v.position[2] = eye[2];
    std::memcpy(v.color, &node->color, 4);
    npIdBytes(node->id, v.id);
    float cz = 0.0f, radius = 0.0f;
    bool drawn = shaped && shape && npShapeSphere(node, &cz, &radius);
    if (shaped && shape && !drawn && node->geometry >= kNPgeoModelFirst) unknown = true;
    if (drawn) {
      float c[4];
      npMatPoint(*shape, 0.0f, 0.0f, cz, c);
      float rw = radius * npMaxColumn(*shape);
      box.add(c, rw);
      v.position[0] = c[0];
      v.position[1] = c[1];
      v.position[2] = c[2];
      if (runStart < 0) runStart = k;
    } else if (runStart >= 0) {
      runs.push_back(runStart);
      runs.push_back(k - runStart);
      runStart = -1;
    }
    if (!drawn) {
      // No shape: the vertex is kept but never queued.
      box.add(v.position, 0.0f);
    }
  };
  auto tagPoint = [&](const NPnode* node, const NPmat& f) {
    if (!node->tagMode || !write) return;
    float p[4];
    npMatPoint(f, node->tagOffset.x, node->tagOffset.y, node->tagOffset.z, p);
    box.add(p, 0.0f);
  };

  // The root, placed as the traversal places it.
  NPmat f = npMatIdentity();
  const NPfloatXYZ& t = root->translate;
  npMatTranslate(f, t.x * g.x, t.y * g.y, t.z * g.z);
  npMatOrient(f, root);
  bool rod = root->topo == kNPtopoRod;
  NPmat shape = f;
  if (rod) {
    npMatScale(shape, 2.0f * root->ratio, 2.0f * root->ratio, 5.0f * root->scale.z);
    npMatTranslate(shape, 0.0f, 0.0f, 1.0f);
  } else {
    npMatScale(f, root->scale.x, root->scale.y, root->scale.z);
    shape = f;
  }
  NPfloatXYZ anchor = {t.x * g.x, t.y * g.y, t.z * g.z};
  if (root->topo == kNPtopoPin || rod) {
    float a[4];
    npMatPoint(f, 0.0f, 0.0f, rod ? 10.0f : 5.0f, a);
    anchor = {a[0], a[1], a[2]};
  }
  place(root, f, anchor, &shape, true);
  if (write && root->tagMode) {
    float p[4];
    npMatPoint(f, 0.0f, 0.0f, 0.0f, p);
    box.add(p, 0.0f);
  }

  npWalkChildren(root, f, [&](NPnode* link) { links.push_back(link); }, [&](NPnode* child, const NPmat& cf) {
    float a[4];
    float az = child->topo == kNPtopoPin ? 5.0f : (child->topo == kNPtopoRod ? 10.0f : 0.0f);
    npMatPoint(cf, 0.0f, 0.0f, az, a);
    NPmat cs = cf;
    if (child->topo == kNPtopoPin && child->geometry != kNPgeoPin && child->geometry != kNPgeoPinWire) {
      npMatTranslate(cs, 0.0f, 0.0f, 5.0f);
    } else if (child->topo == kNPtopoRod) {
      npMatScale(cs, 2.0f * child->ratio, 2.0f * child->ratio, 5.0f * child->scale.z);
      npMatTranslate(cs, 0.0f, 0.0f, 1.0f);
    }
    place(child, cf, {a[0], a[1], a[2]}, &cs, !child->hide);
    tagPoint(child, cf);
  });
  if (runStart >= 0) {
    runs.push_back(runStart);
    runs.push_back(slot - runStart);
  }

  int count = slot - r.first;
  if (!write) return count;
  r.screenView = 0;
  r.special = special;
  r.tagged = tagged;
  r.lineWidth = static_cast<uint16_t>(std::ceil(std::fmin(lineWidth, 65535.0f)));
  if (unknown) {
    r.radius = -1.0f;
  } else {
    for (int i = 0; i < 3; i++) r.centre[i] = box.c[i];
    r.radius = std::fmax(box.r, 0.0f);
  }
  // Same counts as before: overwrite in place, so animated trees do not grow the pools.
  int nr = static_cast<int>(runs.size() / 2);
  if (nr != r.runCount) {
    r.runFirst = static_cast<int>(s.runs.size() / 2);
    s.runs.resize(s.runs.size() + runs.size());
    r.runCount = nr;
  }
  std::copy(runs.begin(), runs.end(), s.runs.begin() + 2 * r.runFirst);
  int nl = static_cast<int>(links.size());
  if (nl != r.linkCount) {
    r.linkFirst = static_cast<int>(s.links.size());
    s.links.resize(s.links.size() + links.size());
    r.linkCount = nl;
  }
  std::copy(links.begin(), links.end(), s.links.begin() + r.linkFirst);
  if (s.dirtyLo >= s.dirtyHi) {
    s.dirtyLo = r.first;
    s.dirtyHi = r.first + count;
  } else {
    s.dirtyLo = std::min(s.dirtyLo, r.first);
    s.dirtyHi = std::max(s.dirtyHi, r.first + count);
  }
  return count;
}

// ---------------------------------------------------------------------------
// Tables

void npRebuild(NPdata* data, NPcullState& s) {
  NPmap& map = data->map;
  s.data = data;
  s.listBase = data->io.gl.listBase;
  s.rootCount = map.nodeRootCount;
  s.nodeCount = map.nodeCount;
  s.grid = npGridScaleOf(data);
  s.rebuild = false;
  s.roots.assign(static_cast<size_t>(map.nodeRootCount > 0 ? map.nodeRootCount : 0), NProotInfo{});
  s.runs.clear();
  s.links.clear();
  if (s.slotOf.size() != static_cast<size_t>(kNPnodeMax)) s.slotOf.assign(kNPnodeMax, -1);
  else std::fill(s.slotOf.begin(), s.slotOf.end(), -1);

  // First count, then fill: slots of a tree are contiguous, in walk order.
  int total = 0;
  for (long long i = kNProotFixedCount; i < map.nodeRootCount; i++) {
    NProotInfo& r = s.roots[static_cast<size_t>(i)];
    r.root = map.node[i];
    if (!r.root) continue;
    r.first = total;
    r.count = npWalkTree(r, false, s);
    total += r.count;
  }
  s.slotNode.assign(static_cast<size_t>(total), nullptr);
  s.anchors.assign(static_cast<size_t>(total), NPfloatXYZ{});
  s.vertices.assign(static_cast<size_t>(total), NPlodVertex{});
  for (long long i = kNProotFixedCount; i < map.nodeRootCount; i++) {
    NProotInfo& r = s.roots[static_cast<size_t>(i)];
    if (!r.root) continue;
    npWalkTree(r, true, s);
    r.sig = npTreeSig(r.root);
  }
  s.dirtyLo = 0;
  s.dirtyHi = total;
}

bool npNeedsRebuild(const NPdata* data, const NPcullState& s) {
  if (s.rebuild || s.data != data || s.listBase != data->io.gl.listBase) return true;
  if (s.rootCount != data->map.nodeRootCount || s.nodeCount != data->map.nodeCount) return true;
  NPfloatXYZ g = npGridScaleOf(data);
  return g.x != s.grid.x || g.y != s.grid.y || g.z != s.grid.z;
}

const NPnode* npRootOf(const NPnode* node) {
  int guard = 0;
  while (node && node->parent && guard++ < 4096) node = node->parent;
  return node;
}

// Projected window position of a world point; false behind the eye.
bool npProjectWorld(const NPcullState& s, const NPpass& pass, const NPfloatXYZ& w, NPfloatXYZ* out) {
  const float* m = s.viewProj;
  float c[4];
  for (int i = 0; i < 4; i++) c[i] = m[i] * w.x + m[4 + i] * w.y + m[8 + i] * w.z + m[12 + i];
  if (c[3] == 0.0f) return false;
  const int* vp = pass.viewport;
  out->x = vp[0] + (c[0] / c[3] + 1.0f) * 0.5f * static_cast<float>(vp[2]);
  out->y = vp[1] + (c[1] / c[3] + 1.0f) * 0.5f * static_cast<float>(vp[3]);
  out->z = (c[2] / c[3] + 1.0f) * 0.5f;
  return true;
}

// What the traversal leaves behind for a tree it does not walk: link visits
// in child-list order and a screen position for every node.
// Links are drawn between their ends' world positions: for a tree with links
// they are computed as the traversal computes them, through the camera, so
// a link to a tree that is not drawn lands on the very same pixels.
void npWalkWorldExact(const NPpass& pass, NPnode* root, const NPfloatXYZ& g) {
  NPmat f = pass.view;
  const NPfloatXYZ& t = root->translate;
  npMatTranslate(f, t.x * g.x, t.y * g.y, t.z * g.z);
  npMatOrient(f, root);
  bool rod = root->topo == kNPtopoRod;
  if (!rod) npMatScale(f, root->scale.x, root->scale.y, root->scale.z);
  if (root->topo == kNPtopoPin || rod) root->world = npPassWorld(pass, f, 0.0f, 0.0f, rod ? 10.0f : 5.0f);
  else root->world = {t.x * g.x, t.y * g.y, t.z * g.z};
  npWalkChildren(root, f, [](NPnode*) {}, [&](NPnode* child, const NPmat& cf) {
    float az = child->topo == kNPtopoPin ? 5.0f : (child->topo == kNPtopoRod ? 10.0f : 0.0f);
    child->world = npPassWorld(pass, cf, 0.0f, 0.0f, az);
  });
}

// A million far trees cost mostly memory traffic: world positions are
// stored where they differ (the signature threads look), screen positions
// once per view and only while the select tool can use them.
void npStandInSideEffects(const NPpass& pass, long long index, NProotInfo& r, NPcullState& s) {
  bool world = !s.sigNowValid || !(s.worldNow[static_cast<size_t>(index)] & 1);
  if (r.linkCount > 0) {
    npWalkWorldExact(pass, r.root, s.grid);
    world = false;
  }
  for (int i = 0; i < r.linkCount; i++) npQueueLink(s.links[static_cast<size_t>(r.linkFirst + i)], pass.data);
  bool screen = s.screensWanted && r.screenView != s.viewSerial;
  if (!world && !screen) return;
  for (int k = r.first; k < r.first + r.count; k++) {
    NPnode* node = s.slotNode[static_cast<size_t>(k)];
    if (!node) continue;
    if (world) node->world = s.anchors[static_cast<size_t>(k)];
    NPfloatXYZ p;
    if (screen && npProjectWorld(s, pass, node->world, &p)) node->screen = p;
  }
  if (screen) r.screenView = s.viewSerial;
}

void npMatMul(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) {
      float v = 0.0f;
      for (int k = 0; k < 4; k++) v += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = v;
    }
}

// Below this many nodes one thread is quicker than starting others; a
// signature costs by the nodes its tree holds.
constexpr int kNPsigParallelNodes = 65536;
constexpr int kNPsigThreadsMax = 8;

void npTakeSignatures(NPdata* data, NPcullState& s) {
  NPmap& map = data->map;
  long long n = map.nodeRootCount;
  s.sigNowValid = false;
  if (n <= 4 || map.nodeCount < kNPsigParallelNodes) return;
  // Bound by memory: past a few threads more only crowd each other.
  const int threads = std::min(npPoolThreads(), kNPsigThreadsMax);
  // Hidden roots are flagged too: the pass never reads their nodes then.
  s.sigNow.resize(static_cast<size_t>(n));
  s.worldNow.resize(static_cast<size_t>(n));
  long long stride = data->io.gl.subsample < 1 ? 1 : data->io.gl.subsample;
  // Each thread a contiguous range: neighbours' results share cache lines,
  // and nodes made one after another lie one after another.
  long long visits = (n - 4 + stride - 1) / stride;
  auto work = [&](int part) {
    long long end = 4 + visits * (part + 1) / threads * stride;
    for (long long i = 4 + visits * part / threads * stride; i < end && i < n; i += stride) {
      NPnode* root = map.node[i];
      uint64_t sig = root && !root->hide ? npTreeSig(root) : 0;
      s.sigNow[static_cast<size_t>(i)] = sig;
      const NProotInfo& r = s.roots[static_cast<size_t>(i)];
      bool same = r.root == root && sig == r.sig;
      for (int k = r.first; same && k < r.first + r.count; k++) {
        const NPfloatXYZ& a = s.anchors[static_cast<size_t>(k)];
        const NPfloatXYZ& w = s.slotNode[static_cast<size_t>(k)]->world;
        same = a.x == w.x && a.y == w.y && a.z == w.z;
      }
      s.worldNow[static_cast<size_t>(i)] = static_cast<uint8_t>((same ? 1 : 0) | (root && root->hide ? 2 : 0));
    }
  };
  npPoolRun(threads, work);
  s.sigNowValid = true;
}

// Brings a tree's record up to date with its signature; false when the tree
// changed shape (the tables are rebuilt next pass, the tree is drawn in full).
bool npRootCurrent(NProotInfo& r, uint64_t sig, NPcullState& s) {
  if (sig == r.sig) return true;
  int count = npWalkTree(r, false, s);
  if (count != r.count) {
    s.rebuild = true;
    return false;
  }
  npWalkTree(r, true, s);
  r.sig = sig;
  return true;
}

// Eye depth of the tree's centre and its radius widened by the pixels that
// wide lines and stand-in points reach past the shapes.
void npRootBound(const NPpass& pass, const NProotInfo& r, const NPcullState& s, float* depth, float* radius) {
  const float* v = pass.view.m;
  const float* c = r.centre;
  float ez = v[2] * c[0] + v[6] * c[1] + v[10] * c[2] + v[14];
  *depth = -ez;
  float marginPx = 0.5f * std::fmax(static_cast<float>(r.lineWidth), s.threshold) + 2.0f;
  *radius = r.radius + marginPx * std::fmax(*depth, 0.0f) / s.pixelsPerUnit;
}

bool npRootOutside(const NPpass& pass, const NProotInfo& r, const NPcullState& s, float depth, float radius) {
  const float* c = r.centre;
  for (int p = 0; p < 6; p++) {
    const float* pl = s.planes[p];
    if (pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2] + pl[3] < -radius) return true;
  }
  if (pass.pick && s.pickPixel && !r.tagged && depth - radius > s.clipNear) {
    NPfloatXYZ sc;
    NPfloatXYZ w = {c[0], c[1], c[2]};
    if (npProjectWorld(s, pass, w, &sc)) {
      float rp = radius * s.pixelsPerUnit / (depth - radius);
      float dx = sc.x - s.pickX, dy = sc.y - s.pickY;
      if (dx * dx + dy * dy > rp * rp) return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

void npCullPassBegin(const NPpass& pass) {
  NPdata* data = pass.data;
  NPcullState& s = gCull;
  const NPgl& gl = data->io.gl;
  if (s.lastScene) {
    s.sceneCulled = s.culled;
    s.sceneStandIns = s.standIns;
  }
  s.lastScene = !pass.pick;
  s.culled = 0;
  s.standIns = 0;
  s.drawn = nullptr;
  s.drawnChecked = true;
  s.cull = gl.cullMode != 0;
  s.lod = gl.lodMode != 0;
  s.threshold = gl.lodPixels;
  if (!s.cull && !s.lod) return;
  if (s.data != data || s.listBase != data->io.gl.listBase) npLodForget();
  if (npNeedsRebuild(data, s)) npRebuild(data, s);
  s.lazy = !pass.pick && (s.sceneCulled + s.sceneStandIns) * 8 < data->map.nodeRootCount &&
           ++s.passes % kNPlazyEagerEvery != 0;
  if (s.lazy) s.sigNowValid = false;
  else npTakeSignatures(data, s);

  npMatMul(pass.projection, pass.view.m, s.viewProj);
  if (std::memcmp(s.viewProj, s.lastViewProj, sizeof s.viewProj) != 0 ||
      std::memcmp(pass.viewport, s.lastViewport, sizeof s.lastViewport) != 0) {
    std::memcpy(s.lastViewProj, s.viewProj, sizeof s.viewProj);
    std::memcpy(s.lastViewport, pass.viewport, sizeof s.lastViewport);
    if (++s.viewSerial == 0) s.viewSerial = 1;
  }
  s.screensWanted = data->io.mouse.tool == kNPtoolSelect;
  // Planes from the rows of projection x view, normalised, pointing inwards.
  const float* m = s.viewProj;
  auto row = [&](int r, int k) { return m[k * 4 + r]; };
  for (int p = 0; p < 6; p++) {
    int axis = p / 2;
    float sign = (p % 2 == 0) ? 1.0f : -1.0f;
    float len = 0.0f;
    for (int k = 0; k < 4; k++) {
      s.planes[p][k] = row(3, k) + sign * row(axis, k);
      if (k < 3) len += s.planes[p][k] * s.planes[p][k];
    }
    len = std::sqrt(len);
    if (len > 0.0f)
      for (int k = 0; k < 4; k++) s.planes[p][k] /= len;
  }
  const float* pr = pass.projection;
  float kx = std::fabs(pr[0]) * 0.5f * static_cast<float>(pass.viewport[2]);
  float ky = std::fabs(pr[5]) * 0.5f * static_cast<float>(pass.viewport[3]);
  s.pixelsPerUnit = std::fmax(kx, ky);
  // Near plane distance of a perspective projection.
  s.clipNear = (pr[10] != -1.0f) ? pr[14] / (pr[10] - 1.0f) : 0.0f;
  s.currentRoot = npRootOf(data->map.currentNode);
  s.pinRoot = npRootOf(data->map.selectedPinNode);
  if (s.lod) npLodThreshold(s.threshold);
}

int npCullRoot(const NPpass& pass, long long index, NPnode* root, bool active) {
  NPcullState& s = gCull;
  if (!s.cull && !s.lod) return root->hide ? kNProotHidden : kNProotFull;
  if (index < 0 || index >= static_cast<long long>(s.roots.size())) return root->hide ? kNProotHidden : kNProotFull;
  // Many trees: the signature threads read hide, this thread need not touch the node.
  if (s.sigNowValid ? (s.worldNow[static_cast<size_t>(index)] & 2) != 0 : root->hide != 0) return kNProotHidden;
  // A million small trees are bound by memory: fetch the next ones early.
  constexpr long long kAhead = 8;
  if (index + kAhead < static_cast<long long>(s.roots.size())) {
    const NPnode* next = pass.data->map.node[index + kAhead];
    if (next && s.lazy) {
      // Only hide is read here; the traversal fetches the rest as it draws.
      __builtin_prefetch(&next->hide);
    } else if (next && !s.sigNowValid) {
      // The lines the signature reads, not the whole record.
      for (const void* p : {static_cast<const void*>(&next->id), static_cast<const void*>(&next->childCount),
                            static_cast<const void*>(&next->scale), static_cast<const void*>(&next->rotate),
                            static_cast<const void*>(&next->color), static_cast<const void*>(&next->topo),
                            static_cast<const void*>(&next->tagMode)})
        __builtin_prefetch(p);
    }
    __builtin_prefetch(&s.roots[static_cast<size_t>(index + kAhead)]);
  }
  NProotInfo& r = s.roots[static_cast<size_t>(index)];
  s.drawn = nullptr;
  if (r.root != root) {
    s.rebuild = true;
    return kNProotFull;
  }
  bool checked = false;
  if (!s.lazy) {
    if (!npRootCurrent(r, s.sigNowValid ? s.sigNow[static_cast<size_t>(index)] : npTreeSig(root), s))
      return kNProotFull;
    checked = true;
  }
  for (;;) {
    bool outside = false, small = false;
    if (r.radius >= 0.0f) {
      float depth = 0.0f, radius = 0.0f;
      npRootBound(pass, r, s, &depth, &radius);
      if (s.cull) outside = npRootOutside(pass, r, s, depth, radius);
      bool special = active || r.special || root == s.currentRoot || root == s.pinRoot;
      small = !outside && s.lod && !special && depth - r.radius > s.clipNear &&
              2.0f * r.radius * s.pixelsPerUnit / depth < s.threshold;
    }
    if ((outside || small) && !checked) {
      // A stale bound may only ever cost drawing: confirm before skipping.
      if (!npRootCurrent(r, npTreeSig(root), s)) return kNProotFull;
      checked = true;
      continue;
    }
    if (outside) {
      s.culled++;
      npStandInSideEffects(pass, index, r, s);
      return kNProotCulled;
    }
    if (small) {
      for (int i = 0; i < r.runCount; i++) {
        const int* run = &s.runs[static_cast<size_t>(2 * (r.runFirst + i))];
        npLodQueue(run[0], run[1]);
      }
      s.standIns++;
      npStandInSideEffects(pass, index, r, s);
      return kNProotStandIn;
    }
    s.drawn = &r;
    s.drawnChecked = checked;
    return kNProotFull;
  }
}

bool npLodStandIn(const NPpass& pass, const NPnode* node, const NPmat& shape) {
  NPcullState& s = gCull;
  if (!s.lod) return false;
  int id = node->id;
  if (id < 0 || id >= static_cast<int>(s.slotOf.size())) return false;
  int slot = s.slotOf[static_cast<size_t>(id)];
  if (slot < 0 || slot >= static_cast<int>(s.slotNode.size()) || s.slotNode[static_cast<size_t>(slot)] != node)
    return false;
  float cz, radius;
  if (!npShapeSphere(node, &cz, &radius)) return false;
  float eye[4];
  npMatPoint(shape, 0.0f, 0.0f, cz, eye);
  float r = radius * npMaxColumn(shape);
  float depth = -eye[2];
  if (depth - r <= s.clipNear) return false;
  if (2.0f * r * s.pixelsPerUnit / depth >= s.threshold) return false;
  (void)pass;
  if (s.drawn && !s.drawnChecked) {
    // The tree's stand-ins may be older than its nodes: brought up to date
    // before its first one is queued.
    s.drawnChecked = true;
    s.standIns++;
    npRootCurrent(*s.drawn, npTreeSig(s.drawn->root), s);
    slot = s.slotOf[static_cast<size_t>(id)];
    if (slot < 0 || slot >= static_cast<int>(s.slotNode.size()) || s.slotNode[static_cast<size_t>(slot)] != node)
      return false;
  }
  npLodQueue(slot, 1);
  return true;
}

void npLodFlushVertices() {
  NPcullState& s = gCull;
  if (s.vertices.empty()) return;
  npLodVertices(s.vertices.data(), static_cast<int>(s.vertices.size()), s.dirtyLo, s.dirtyHi);
  s.dirtyLo = s.dirtyHi = 0;
}

long long npCullCulledCount() { return gCull.culled; }

void npCullPickPixel(int x, int y) {
  gCull.pickPixel = true;
  gCull.pickX = static_cast<float>(x) + 0.5f;
  gCull.pickY = static_cast<float>(y) + 0.5f;
}

void npCullPickPixelClear() { gCull.pickPixel = false; }

bool npShapeSphere(const NPnode* node, float* centreZ, float* radius) {
  // A little over the exact extents: highlights and rounding sit outside them.
  constexpr float kMargin = 1.2f;
  float cz = 0.0f, r;
  switch (node->geometry) {
    case kNPgeoCubeWire:
    case kNPgeoCube: r = 1.2248f; break;
    case kNPgeoSphereWire:
    case kNPgeoSphere:
    case kNPgeoOctahedronWire:
    case kNPgeoOctahedron:
    case kNPgeoTetrahedronWire:
    case kNPgeoTetrahedron:
    case kNPgeoIcosahedronWire:
    case kNPgeoIcosahedron: r = 1.0f; break;
    case kNPgeoDodecahedronWire:
    case kNPgeoDodecahedron: r = 1.04f; break;
    // Centred on the node by the shape step: z from -1 to 1.
    case kNPgeoConeWire:
    case kNPgeoCone:
    case kNPgeoCylinderWire:
    case kNPgeoCylinder: r = 1.4143f; break;
    case kNPgeoTorusWire: r = 1.65f; break;
    case kNPgeoTorus: {
      float ratio = node->ratio == 0.0f ? kNPtorusDefaultRatio : std::fabs(node->ratio);
      r = 1.5f + 1.5f * ratio;
      break;
    }
    case kNPgeoPin:
    case kNPgeoPinWire:
      // Point at the origin, ball top at 5.5; lowered by one off a pin topo.
      cz = node->topo == kNPtopoPin ? 2.75f : 1.75f;
      r = 2.8f;
      break;
    default: return false;
  }
  *centreZ = cz;
  *radius = r * kMargin;
  return true;
}
