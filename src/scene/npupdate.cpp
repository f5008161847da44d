// The per-frame node update: rates, limits, angle wrapping, moves across
// the faces of a cube parent, and the camera.
#include "scene/npupdate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/nppool.h"
#include "scene/npnode.h"

namespace {

// Below this many nodes starting the helpers costs more than they save.
constexpr int kNPupdateParallelNodes = 16384;

// What one chunk of root trees said, in the order it said it: lines printed
// and messages posted wait for the pass's end, so that they come out as a
// walk on one thread would give them.
struct NPupdateSaid {
  std::string text;
  int kind;
  bool post;  // false: a line for standard output only
};
struct NPupdateChunk {
  int moving = 0;
  std::vector<NPupdateSaid> said;
};

// The chunk this thread is walking, none outside a parallel pass.
thread_local NPupdateChunk* tChunk = nullptr;

void npUpdateSay(const char* text, int kind, bool post, NPdata* data) {
  if (tChunk) {
    try {
      tChunk->said.push_back({text, kind, post});
      return;
    } catch (const std::bad_alloc&) {
      // Out of memory: said at once rather than lost.
    }
  }
  if (post)
    npPostMsg(text, kind, data);
  else
    std::fputs(text, stdout);
}

void npFacetLine(const NPnode* n) {
  char line[64];
  std::snprintf(line, sizeof line, "id: %d   facet: %d\n", n->id, n->facet);
  npUpdatePrint(line);
}

void npWrapHeading(float& h) {
  if (h > 360.0f)
    h -= 360.0f;
  else if (h < 0.0f)
    h += 360.0f;
}

void npClampTilt(float& t) {
  if (t < 0.0f) t = 0.0f;
  if (t > 180.0f) t = 180.0f;
}

// One step of 360 each way, into -180..180 (roll, and positions on a surface).
void npWrap180(float& v) {
  if (v > 180.0f)
    v -= 360.0f;
  else if (v < -180.0f)
    v += 360.0f;
}

void npClampAxis(float& v, int triggerLo, float setLo, int triggerHi, float setHi) {
  if (triggerLo && setLo > v) v = setLo;
  if (triggerHi && setHi < v) v = setHi;
}

void npTurnByRate(NPnode* n) {
  NPfloatXYZ& r = n->rotate;
  r.x += n->rotateRate.x;
  r.y += n->rotateRate.y;
  r.z += n->rotateRate.z;
  npClampTilt(r.x);
  npWrapHeading(r.y);
  npWrap180(r.z);
}

void npScaleByRate(NPnode* n) {
  n->scale.x *= 1.0f + n->scaleRate.x;
  n->scale.y *= 1.0f + n->scaleRate.y;
  n->scale.z *= 1.0f + n->scaleRate.z;
}

// A child that runs off one face of a cube parent continues on the next.
void npCubeFacet(NPnode* n) {
  NPfloatXYZ& t = n->translate;
  if (t.x > 180.0f) {
    t.x -= 360.0f;
    static const int kNext[7] = {3, 3, 4, 2, 1, 1, 2};
    n->facet = (n->facet >= 1 && n->facet <= 6) ? kNext[n->facet] : 3;
    npFacetLine(n);
  } else if (t.x < -180.0f) {
    t.x += 360.0f;
    static const int kPrev[7] = {4, 4, 3, 1, 2, 2, 1};
    n->facet = (n->facet >= 1 && n->facet <= 6) ? kPrev[n->facet] : 4;
    npFacetLine(n);
  }
  if (t.y > 180.0f) {
    t.y -= 360.0f;
    n->facet = n->facet <= 4 ? 5 : 3;
    npFacetLine(n);
  } else if (t.y < -180.0f) {
    t.y += 360.0f;
    n->facet = n->facet <= 4 ? 6 : 4;
    npFacetLine(n);
  }
}

void npUpdateGeneric(NPnode* n, NPdata* data) {
  const NPhooks& hooks = npHooks();
  if (data->io.mouse.tool == kNPtoolSelect) {
    if (hooks.regionSelect) hooks.regionSelect(n, data);
  } else if (n->selected || n == data->map.currentNode) {
    if (hooks.dragNode) hooks.dragNode(n, data);
  }

  n->translate.x += n->translateRate.x;
  n->translate.y += n->translateRate.y;
  n->translate.z += n->translateRate.z;
  npTurnByRate(n);
  npScaleByRate(n);

  npClampAxis(n->translate.x, n->triggerLo.x, n->setLo.x, n->triggerHi.x, n->setHi.x);
  npClampAxis(n->translate.y, n->triggerLo.y, n->setLo.y, n->triggerHi.y, n->setHi.y);
  npClampAxis(n->translate.z, n->triggerLo.z, n->setLo.z, n->triggerHi.z, n->setHi.z);

  NPnode* p = n->parent;
  if (!p) return;
  if (p->topo == kNPtopoCube) {
    npCubeFacet(n);
  } else if (p->topo == kNPtopoCylinder) {
    npWrap180(n->translate.x);
    if (n->translate.y > 90.0f)
      n->translate.y -= 180.0f;
    else if (n->translate.y < -90.0f)
      n->translate.y += 180.0f;
  } else if (n->topo == kNPtopoSphere || n->topo == kNPtopoTorus || npIsPinOrRod(p) ||
             p->topo == kNPtopoPoint) {
    npWrap180(n->translate.x);
    npWrap180(n->translate.y);
  }
}

void npUpdateCamera(NPnode* cam, NPdata* data) {
  NPmap& map = data->map;
  bool active = cam == map.currentCam;
  const NPhooks& hooks = npHooks();
  if (cam == map.currentNode && hooks.mouseCamera) hooks.mouseCamera(cam, data);
  if (active && hooks.cameraOrbit) hooks.cameraOrbit(cam, data);
  npTurnByRate(cam);

  NPfloatXYZ& r = cam->rotate;
  float heading = r.y * kNPdegToRad;
  float elevation = (90.0f - r.x) * kNPdegToRad;
  float sh = std::sin(heading), ch = std::cos(heading);
  cam->rotateVec.x = sh * std::cos(elevation);
  cam->rotateVec.y = ch * std::cos(elevation);
  cam->rotateVec.z = -std::sin(elevation);
  cam->rotateVec.angle = r.z;

  cam->scale.x += cam->scaleRate.x;
  cam->scale.y += cam->scaleRate.y;
  cam->scale.z += cam->scaleRate.z;

  const NPfloatXYZ& v = cam->translateRate;
  cam->translateVec.x = sh * v.y + ch * v.x;
  cam->translateVec.y = ch * v.y - sh * v.x;
  cam->translateVec.z = v.z * 0.5f;

  float& distance = cam->proximity.x;
  if (active && distance != 0.0f) {
    if (v.z > 0.0f || distance > -v.z) distance *= 1.0f + 0.2f * v.z;
    r.x += v.y * -4.0f;
    r.y += v.x * -5.0f;
  } else {
    cam->translate.x += cam->translateVec.x;
    cam->translate.y += cam->translateVec.y;
    cam->translate.z += cam->translateVec.z;
  }

  npClampAxis(cam->translate.z, cam->triggerLo.z, cam->setLo.z, cam->triggerHi.z, cam->setHi.z);
}

// Whether the rates move a node on their own, frame after frame.
bool npHasRates(const NPnode* n) {
  auto any = [](const NPfloatXYZ& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; };
  return any(n->translateRate) || any(n->rotateRate) || any(n->scaleRate);
}

void npColorShift(NPnode* n) {
  if (n->colorShift == 0.0f || n->freeze) return;
  npSetPaletteColor(n, n->colorIndex);
}

// The fields the update reads span the whole record.
inline void npPrefetchNode(const NPnode* n) {
  const char* p = reinterpret_cast<const char*>(n);
  for (size_t off = 0; off < offsetof(NPnode, size); off += 64) __builtin_prefetch(p + off);
}

// Children before their parent, each child after its own descendants and
// before its later siblings. Iterative: loaded trees may be very deep.
void npUpdateTree(NPnode* root, NPdata* data) {
  struct Frame {
    NPnode* node;
    int next;
  };
  static thread_local std::vector<Frame> stack;
  stack.clear();
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    NPnode* n = f.node;
    if (n->type != kNodeLink && f.next < n->childCount) {
      // Siblings are independent loads: ask for them all at once.
      if (f.next == 0)
        for (int i = 0; i < n->childCount && i < 32; i++) npPrefetchNode(n->child[i]);
      int index = f.next++;
      NPnode* child = n->child[index];
      // A link is updated once, from its own parent.
      if (child && (child->type != kNodeLink || npIsLinkOwnerEntry(n, index))) stack.push_back({child, 0});
      continue;
    }
    stack.pop_back();
    if (n != root) npColorShift(n);
    npUpdateNode(n, data);
  }
}

}  // namespace

void npUpdateNode(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node || node->freeze) return;
  if (node->type != kNodeHUD && npHasRates(node)) {
    if (tChunk)
      tChunk->moving++;
    else
      data->map.movingNodes++;
  }
  switch (node->type) {
    case kNodeCamera:
      npUpdateCamera(node, data);
      break;
    case kNodeGrid:
      if (data->map.nodeRootCount > kNProotGrid && node == data->map.node[kNProotGrid])
        npScaleByRate(node);
      else
        npUpdateGeneric(node, data);
      break;
    case kNodeHUD:
      break;
    case kNodeDefault:
    case kNodeVideo:
    case kNodeReserved3:
    case kNodeReserved4:
    case kNodePin:
    case kNodeLink:
      npUpdateGeneric(node, data);
      break;
    default:
      npUpdateSay("err 2559 - unknown node type", kNPmsgErr, true, dataRef);
      break;
  }
}

namespace {

// Roots 4 and up in [from, to), on the calling thread.
void npUpdateRoots(int from, int to, NPdata* data) {
  NPmap& map = data->map;
  for (int i = from; i < to; i++) {
    // Run ahead of the walk one level per step: the roots, their child
    // lists, then the children themselves.
    if (i + 12 < to) npPrefetchNode(map.node[i + 12]);
    if (i + 8 < to && map.node[i + 8]) __builtin_prefetch(map.node[i + 8]->child);
    if (i + 4 < to && map.node[i + 4]) {
      const NPnode* ahead = map.node[i + 4];
      for (int k = 0; k < ahead->childCount && k < 8; k++) npPrefetchNode(ahead->child[k]);
    }
    if (map.node[i]) npUpdateTree(map.node[i], data);
  }
}

// Whether the node is none or lies in one of the fixed trees, which the pass
// updates first, on this thread.
bool npInFixedTree(const NPnode* n, const NPmap& map) {
  if (!n) return true;
  for (int guard = 0; n->parent && guard < kNPnodeMax; guard++) n = n->parent;
  for (int i = 0; i < kNProotFixedCount && i < map.nodeRootCount; i++)
    if (map.node[i] == n) return true;
  return false;
}

// The camera that the pointer turns or the orbit moves writes the pointer
// record, and drags read that camera: where it lies in a user's tree, the
// trees no longer stand alone.
bool npTreesStandAlone(const NPmap& map) {
  const NPnode* current = map.currentNode;
  return npInFixedTree(map.currentCam, map) && (!current || current->type != kNodeCamera || npInFixedTree(current, map));
}

// Every root tree is its own: a node's update writes only that node and
// reads, beyond it, its parent's kind and the fixed roots (the camera, the
// region box), which are updated before. Links are updated from one entry
// alone. So chunks of roots run side by side and give the serial result.
bool npUpdateRootsParallel(int from, int to, int threads, NPdata* data) {
  int grain = std::max(64, (to - from) / (threads * 8));
  std::vector<NPupdateChunk> chunks;
  try {
    chunks.resize(static_cast<size_t>(npIdChunkCount(from, to, grain)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  npForIdChunks(from, to, grain, threads, [&chunks, data](int chunk, int lo, int hi) {
    tChunk = &chunks[static_cast<size_t>(chunk)];
    npUpdateRoots(lo, hi, data);
    tChunk = nullptr;
  });
  for (const NPupdateChunk& c : chunks) {
    data->map.movingNodes += c.moving;
    for (const NPupdateSaid& s : c.said) npUpdateSay(s.text.c_str(), s.kind, s.post, data);
  }
  return true;
}

}  // namespace

void npUpdatePrint(const char* line) { npUpdateSay(line, kNPmsgStatus, false, nullptr); }

int npUpdateNodesOn(int threads, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  map.movingNodes = 0;
  for (int i = kNProotCamera; i <= kNProotHUD && i < map.nodeRootCount; i++)
    if (map.node[i]) npUpdateTree(map.node[i], data);
  // While a table loads, the loader builds trees under roots 4 and up.
  if (!std::atomic_ref<int>(data->io.fileLoading).load()) {
    int from = kNProotFixedCount, to = map.nodeRootCount;
    bool pooled = threads > 1 && to > from && npTreesStandAlone(map);
    if (!pooled || !npUpdateRootsParallel(from, to, threads, data)) npUpdateRoots(from, to, data);
  }
  // The region box of the Select tool is redrawn from the pointer each frame.
  if (NPuser* user = data->ctrl.user[0]; user && user->selectRect) user->selectRect->triggerHi.x = 0;
  return map.movingNodes;
}

int npUpdateNodes(NPdata* dataRef) {
  return npUpdateNodesOn(dataRef->map.nodeCount >= kNPupdateParallelNodes ? npPoolThreads() : 1, dataRef);
}
