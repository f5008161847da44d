#include "scene/nptree.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "core/npwindowthread.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/npundo.h"

namespace {
// One counter for the whole process; IDs are never handed out twice, not
// even to a later context.
std::atomic<int> gNodeID{0};

// Walks the square spiral out from the centre, handing visit(x, y) each
// point inside a w x h lattice until it returns false.
template <typename Visit>
void npWalkSpiral(int w, int h, Visit visit) {
  int x = 0, y = 0, dx = 0, dy = -1;
  int limit = (w > h ? w : h);
  limit *= limit;
  for (int i = 0; i < limit; i++) {
    if (x >= -w / 2 && x <= w / 2 && y >= -h / 2 && y <= h / 2 && !visit(x, y)) return;
    if (x == y || (x < 0 && x == -y) || (x > 0 && x == 1 - y)) {
      int t = dx;
      dx = -dy;
      dy = t;
    }
    x += dx;
    y += dy;
  }
}

std::vector<NPintXY> npSpiralWalk(int w, int h) {
  std::vector<NPintXY> points;
  npWalkSpiral(w, h, [&](int x, int y) {
    points.push_back({x, y});
    return true;
  });
  return points;
}

float npWrap180(float v) {
  while (v < -180.0f) v += 360.0f;
  while (v > 180.0f) v -= 360.0f;
  return v;
}

// Where a new pin goes in x and y, given its translate so far; childLook
// tells whether it takes the look of a child on a surface (topo 3, geometry 7).
// childCount is the parent's count with the new pin in it.
NPfloatXY npPinPlace(int branchLevel, NPfloatXY at, const NPnode* parent, int childCount, int rootCount,
                     bool* childLook) {
  *childLook = false;
  if (branchLevel == 0) {
    at = npSpiralPosition(49, 25, 7.5f, 7.5f, rootCount - 1 - kNProotFixedCount);
  } else if (parent && parent->topo == kNPtopoGrid) {
    at = npSpiralPosition(49, 25, 1, 1, childCount);
  } else if (parent) {
    *childLook = npIsPinOrRod(parent) || parent->topo == kNPtopoTorus;
    int n = childCount;
    float x = (n - 1) * -15.0f;
    float y = 0;
    if (n <= 145) {
      y = ((n - 1) / 24) * 15.0f;
    } else if (n <= 266) {
      x += 15.0f;
      y = 75.0f - ((n - 2) / 24) * 15.0f;
    }
    at = {x, y};
  }
  return {npWrap180(at.x), npWrap180(at.y)};
}

void npPlacePin(NPnode* node, NPnode* parent, NPdata* data) {
  bool childLook = false;
  NPfloatXY at = npPinPlace(node->branchLevel, {node->translate.x, node->translate.y}, parent,
                            parent ? parent->childCount : 0, data->map.nodeRootCount, &childLook);
  if (childLook) {
    node->topo = kNPtopoTorus;
    node->geometry = kNPgeoTorus;
  }
  node->translate.x = at.x;
  node->translate.y = at.y;
}

void npPlaceGrid(NPnode* node, NPnode* parent) {
  NPfloatXYZ& r = node->rotate;
  NPfloatXYZ& t = node->translate;
  switch (parent->childCount) {
    case 1: r.x += 90; r.y += 90; r.z += 180; break;
    case 2: r.x += 90; r.z += 180; break;
    case 3: r.x += 90; r.y += 90; r.z += 180; t.x += 90; break;
    case 4: r.x += 90; r.y += 90; r.z += 180; t.x -= 90; break;
    case 5: r.x += 90; r.z += 180; t.y += 90; break;
    case 6: r.x += 90; r.z += 180; t.y -= 90; break;
    case 7: t.z += 90; break;
    case 8: t.z -= 90; break;
    default: break;
  }
}

// Takes the first entry equal to node out of list, keeping the list's
// invariants; false when the list does not hold it.
bool npRemoveChildEntry(NPnode* list, NPnode* node, NPdata* data) {
  for (int i = 0; i < list->childCount; i++) {
    if (list->child[i] != node) continue;
    npUndoNoteTree(list, data);
    list->childIndex = i;
    list->childCount--;
    for (int j = i; j < list->childCount; j++) list->child[j] = list->child[j + 1];
    list->child[list->childCount] = nullptr;
    if (list->childCount == 0)
      list->childIndex = 0;
    else if (list->childIndex >= list->childCount)
      list->childIndex = list->childCount - 1;
    return true;
  }
  return false;
}

// Undoes the tree entry of a node whose type initialisation failed.
void npUndoNewNode(NPnode* node, NPnode* parent, NPdata* data) {
  if (parent) {
    npRemoveChildEntry(parent, node, data);
  } else {
    npUndoNoteRoots(data);
    data->map.nodeRootCount--;
    data->map.node[data->map.nodeRootCount] = nullptr;
  }
  data->map.nodeCount--;
  npNodeFreeChildren(node);
  std::free(node);
}

// Takes back a link whose far end could not take it.
void npUndoNewLink(NPnode* link, NPdata* data) {
  npRemoveChildEntry(link->parent, link, data);
  data->map.nodeID[link->id] = nullptr;
  data->map.nodeCount--;
  npNodeFreeChildren(link);
  npFreeTag(link->tag);
  std::free(link);
}

// Window thread only, like every removal.
bool gNPremoveQuiet = false;

// No map field or tool state may keep pointing at a freed node.
void npForgetNode(NPnode* node, NPdata* data) {
  NPmap& map = data->map;
  if (map.currentCam == node) map.currentCam = map.node[kNProotCamera];
  if (map.selectedGrid == node) map.selectedGrid = map.node[kNProotGrid];
  if (map.selectedPinNode == node) {
    map.selectedPinNode = nullptr;
    map.selectedPinIndex = 0;
  }
  if (map.selectedHUD == node) map.selectedHUD = nullptr;
  if (map.previousNode == node) map.previousNode = nullptr;
  if (map.currentNode == node) {
    map.currentNode = map.currentCam;
    map.nodeRootIndex = npGetRootIndex(map.currentCam, data);
  }
  // The pointer's Link A and last pick must not name a freed node.
  NPmouse* m = &data->io.mouse;
  if (m->targetNode == node) m->targetNode = nullptr;
  if (node && m->pickID == node->id) m->pickID = 0;
}
}  // namespace

void npNodeForget(NPnode* node, NPdata* dataRef) { npForgetNode(node, dataRef); }

int npNewNodeID() { return ++gNodeID; }
int npLastNodeID() { return gNodeID.load(); }
void npResetNodeIDs() { gNodeID = 0; }

NPfloatXY npSpiralPosition(int width, int height, float stepX, float stepY, int index) {
  if (index < 0) return {0, 0};
  // The placement spiral is walked for every new pin; its common lattice is walked once.
  if (width == 49 && height == 25) {
    static const std::vector<NPintXY> walk = npSpiralWalk(49, 25);
    if (index >= static_cast<int>(walk.size())) return {0, 0};
    return {stepX * walk[index].x, stepY * walk[index].y};
  }
  NPfloatXY found = {0, 0};
  int count = 0;
  npWalkSpiral(width, height, [&](int x, int y) {
    if (count++ < index) return true;
    found = {stepX * x, stepY * y};
    return false;
  });
  return found;
}

namespace {

// Only the null root keeps no child list: what hangs there is an orphan.
bool npListsChildren(const NPnode* parent, const NPmap& map) {
  return parent && parent != map.node[kNProotNull];
}

// The limits npNodeNew checks before a node is made, with their messages;
// reserves the parent's entry.
bool npNodeRoomFor(NPnode* parent, NPdata* data) {
  NPmap& map = data->map;
  char msg[kNPmsgLengthMax];
  if (map.nodeCount >= kNPnodeMax) {
    std::snprintf(msg, sizeof msg, "err 4487 - kNPnodeMax hit: %d max", kNPnodeMax);
    npPostMsg(msg, kNPmsgErr, data);
    return false;
  }
  if (parent && parent->childCount >= kNPnodeChildMax) {
    std::snprintf(msg, sizeof msg, "kNPnodeChildMax Hit: %d max", kNPnodeChildMax);
    npPostMsg(msg, kNPmsgWarn, data);
    return false;
  }
  if (!parent && map.nodeRootCount >= kNPnodeRootMax) {
    std::snprintf(msg, sizeof msg, "err 4489 - kNPnodeRootMax hit: %d max", kNPnodeRootMax);
    npPostMsg(msg, kNPmsgErr, data);
    return false;
  }
  // Once every ID is used nothing more is created, so IDs stay unique and
  // every node stays reachable through the ID map.
  if (gNodeID.load() >= kNPnodeIDMax) {
    std::printf("err 4289 - node ID exceeds size of kNPnodeMax\n");
    return false;
  }
  if (npListsChildren(parent, map) && !npNodeReserveChildren(parent, parent->childCount + 1)) {
    npPrintItem<kNPerr4490CreateNode>();
    return false;
  }
  return true;
}

// Puts a node with its ID in the root list at rootIndex or in its parent's
// list; the map's counters are the caller's.
void npNodeLinkIn(NPnode* node, NPnode* parent, NPmap& map, int rootIndex) {
  if (!parent) {
    map.node[rootIndex] = node;
  } else {
    node->parent = parent;
    node->branchLevel = parent->branchLevel + 1;
    if (npListsChildren(parent, map)) {
      parent->child[parent->childCount] = node;
      parent->childIndex = parent->childCount;
      parent->childCount++;
    }
  }
}

// Gives a new node its ID and its entry in the root list or its parent's.
void npNodeEnter(NPnode* node, NPnode* parent, NPdata* data) {
  NPmap& map = data->map;
  node->id = npNewNodeID();
  if (!parent)
    npUndoNoteRoots(data);
  else if (npListsChildren(parent, map))
    npUndoNoteTree(parent, data);
  npUndoNoteCreated(node, data);
  npNodeLinkIn(node, parent, map, parent ? 0 : map.nodeRootCount++);
  map.nodeCount++;
}

// The world position a pin fresh from npNodeNew keeps once a row is applied
// over it: the row holds the translate, look and tag offset.
NPfloatXYZ npFilledPinWorld(int branchLevel, const NPnode* parent, int rootCount) {
  bool childLook = false;
  NPfloatXY at = npPinPlace(branchLevel, {0, 0}, parent, parent ? parent->childCount : 0, rootCount, &childLook);
  return {at.x, at.y, 5.0f};
}

// Place, ID map and tag: the last steps of making a node.
NPnode* npNodeFinish(NPnode* node, NPnode* parent, NPdata* data) {
  int type = node->type;
  if (type == kNodePin)
    npPlacePin(node, parent, data);
  else if (type == kNodeGrid && parent)
    npPlaceGrid(node, parent);

  node->world = {node->translate.x, node->translate.y, node->translate.z + 5.0f};
  data->map.nodeID[node->id] = node;
  npSetNodeTagOffset(node);
  npSetNodeTag(node, data);
  return node;
}

}  // namespace

NPnode* npNodeNew(int type, NPnode* parent, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  if (!npNodeRoomFor(parent, data)) return nullptr;
  auto* node = static_cast<NPnode*>(npMalloc(kNPmallocNode, sizeof(NPnode), dataRef));
  if (!node) {
    npPrintItem<kNPerr4490CreateNode>();
    return nullptr;
  }

  InitNode(node);
  node->type = type;
  npNodeEnter(node, parent, data);
  bool listed = npListsChildren(parent, data->map);

  switch (type) {
    case kNodeCamera: InitNodeCamera(node); break;
    case kNodeVideo: InitNodeVideo(node); break;
    case kNodeReserved3: InitNodeType3(node); break;
    case kNodeReserved4: InitNodeType4(node); break;
    case kNodePin:
      if (InitNodePin(node) != 0) {
        npUndoNewNode(node, listed ? parent : nullptr, data);
        return nullptr;
      }
      break;
    case kNodeGrid: InitNodeGrid(node); break;
    case kNodeLink: InitNodeLink(node); break;
    case kNodeHUD: InitNodeHUD(node); break;
    default: break;
  }
  return npNodeFinish(node, parent, data);
}

NPnode* npNodePreparePin() {
  auto* node = static_cast<NPnode*>(std::malloc(sizeof(NPnode)));
  if (!node) return nullptr;
  InitNode(node);
  node->id = 0;
  node->type = kNodePin;
  if (InitNodePin(node) != 0) {
    std::free(node);
    return nullptr;
  }
  // The tag and the short title every new node gets; their text is set
  // once the node has its ID.
  node->tag = npAllocTag();
  if (node->tag) npTagSetTitle(node->tag, "");
  return node;
}

void npNodeFreePrepared(NPnode* prepared) {
  if (!prepared) return;
  npNodeFreeChildren(prepared);
  npFreeTag(prepared->tag);
  std::free(prepared->data);
  std::free(prepared);
}

NPnode* npNodeNewPrepared(NPnode* prepared, NPnode* parent, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  if (!prepared) return npNodeNew(kNodePin, parent, dataRef);
  if (!npNodeRoomFor(parent, data)) {
    npNodeFreePrepared(prepared);
    return nullptr;
  }
  npNodeEnter(prepared, parent, data);
  // The pin record was made before the node had its ID.
  static_cast<NPpinData*>(prepared->data)->id = prepared->id;
  return npNodeFinish(prepared, parent, data);
}

NPnode* npNodeNewFilled(NPnode* filled, NPnode* parent, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  if (!npNodeRoomFor(parent, data)) {
    npNodeFreePrepared(filled);
    return nullptr;
  }
  npNodeEnter(filled, parent, data);
  filled->world = npFilledPinWorld(filled->branchLevel, parent, data->map.nodeRootCount);
  data->map.nodeID[filled->id] = filled;
  return filled;
}

void npNodeEnterFilledAt(NPnode* filled, NPnode* parent, int id, int rootIndex, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  filled->id = id;
  npNodeLinkIn(filled, parent, map, rootIndex);
  filled->world = npFilledPinWorld(filled->branchLevel, parent, rootIndex + 1);
  map.nodeID[id] = filled;
}

void npNodeEnterPreparedAt(NPnode* prepared, NPnode* parent, int slot, int id, int rootIndex, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  prepared->id = id;
  static_cast<NPpinData*>(prepared->data)->id = id;
  if (!parent) {
    map.node[rootIndex] = prepared;
  } else {
    prepared->parent = parent;
    prepared->branchLevel = parent->branchLevel + 1;
    if (npListsChildren(parent, map)) parent->child[slot] = prepared;
  }
  bool childLook = false;
  NPfloatXY at = npPinPlace(prepared->branchLevel, {prepared->translate.x, prepared->translate.y}, parent, slot + 1,
                            rootIndex + 1, &childLook);
  if (childLook) {
    prepared->topo = kNPtopoTorus;
    prepared->geometry = kNPgeoTorus;
  }
  prepared->translate.x = at.x;
  prepared->translate.y = at.y;
  prepared->world = {prepared->translate.x, prepared->translate.y, prepared->translate.z + 5.0f};
  map.nodeID[id] = prepared;
  npSetNodeTagOffset(prepared);
}

NPnode* npNodeMakeLinkAhead() {
  auto* link = static_cast<NPnode*>(std::malloc(sizeof(NPnode)));
  if (!link) return nullptr;
  InitNode(link);
  InitNodeLink(link);
  return link;
}

void npNodeEnterLinkAt(NPnode* link, NPnode* parent, int id, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  link->id = id;
  npNodeLinkIn(link, parent, map, 0);
  // As npNodeFinish leaves a new link; its record ID is still 0, so the
  // label is its ID.
  link->world = {link->translate.x, link->translate.y, link->translate.z + 5.0f};
  map.nodeID[id] = link;
  npSetNodeTagOffset(link);
  npSetNodeTag(link, dataRef);
}

void npClaimEntered(int nodes, int roots, NPdata* dataRef) {
  npAssertWindowThread();
  NPmap& map = dataRef->map;
  gNodeID += nodes;
  map.nodeCount += nodes;
  map.nodeRootCount += roots;
}

void npNodeLabelFilled(NPnode* filled, NPdata* dataRef) {
  static_cast<NPpinData*>(filled->data)->id = filled->id;
  npSetNodeTag(filled, dataRef);
}

bool npNodeAttach(NPnode* node, NPnode* parent, NPdata* dataRef) {
  npAssertWindowThread();
  if (parent->childCount > kNPnodeChildMax - 1 ||
      !npNodeReserveChildren(parent, parent->childCount + 1)) {
    npPostItem<kNPerr2828ChildMax>(dataRef);
    return false;
  }
  npUndoNoteTree(parent, dataRef);
  parent->childIndex = parent->childCount;
  parent->child[parent->childCount++] = node;
  return true;
}

NPnode* npNodeNewLink(NPnode* nodeA, NPnode* nodeB, NPdata* dataRef) {
  npAssertWindowThread();
  // A link without room at its far end would be left half made, so the far
  // end's list is checked first (a link to its own parent takes two entries).
  int need = nodeA == nodeB ? 2 : 1;
  if (nodeB && nodeB->childCount + need > kNPnodeChildMax) {
    npPostItem<kNPerr2828ChildMax>(dataRef);
    return nullptr;
  }
  NPnode* link = npNodeNew(kNodeLink, nodeA, dataRef);
  if (!link) {
    npPostItem<kNPerr2838Link>(dataRef);
    return nullptr;
  }
  if (!npNodeReserveChildren(link, 1) || !npNodeAttach(link, nodeB, dataRef)) {
    npPostItem<kNPerr2838Link>(dataRef);
    npUndoNewLink(link, dataRef);
    return nullptr;
  }
  link->child[0] = nodeB;
  return link;
}

void npNodeDelete(NPnode* node, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  data->io.mouse.targetNode = nullptr;
  if (!node) {
    npNodeRemove(true, node, dataRef);
    return;
  }
  NPnode* parent = node->parent;
  if (node->type != kNodeLink && parent) {
    if (parent->childCount == 0) {
      npSelectNode(parent, dataRef);
    } else {
      NPnode* current = npNodeChild(parent, parent->childIndex);
      if (current == node) {
        // Stay in the same branch: the next sibling, else the previous one, else the parent.
        NPnode* next = nullptr;
        if (parent->childIndex + 1 < parent->childCount)
          next = parent->child[parent->childIndex + 1];
        else if (parent->childIndex > 0)
          next = parent->child[parent->childIndex - 1];
        if (next && next->type == kNodeLink) next = nullptr;
        npSelectNode(next ? next : parent, dataRef);
      } else if (current) {
        npSelectNode(current, dataRef);
      } else {
        npPostMsg("err 9422 - npNodeRemove child is NULL", kNPmsgErr, dataRef);
      }
    }
  }
  npNodeRemove(true, node, dataRef);
}

bool npIsFixedRoot(const NPnode* node, NPdata* dataRef) {
  const NPmap& map = dataRef->map;
  for (int i = 0; i < kNProotFixedCount && i < map.nodeRootCount; i++)
    if (map.node[i] == node) return true;
  return false;
}

// Its top is compared with the fixed roots rather than searched for in the
// root list.
bool npInFixedTree(const NPnode* node, NPdata* dataRef) {
  const NPnode* top = node;
  while (top->parent) top = top->parent;
  for (int i = 0; i < kNProotFixedCount; i++)
    if (dataRef->map.node[i] == top) return true;
  return false;
}

namespace {

// Steps of a removal that come before the node's children go: the checks
// and the first report lines. False when the node may not be removed.
bool npRemoveBegin(bool free, NPnode* node, NPdata* data) {
  char msg[kNPmsgLengthMax];
  if (!node) {
    npPostMsg("err 8552 - npNodeRemove, NULL node", kNPmsgErr, data);
    return false;
  }
  std::printf("id: %d\n", node->id);

  if (npIsFixedRoot(node, data)) {
    std::snprintf(msg, sizeof msg, "Root id: %d  type: %d Locked - Delete Disabled", node->id,
                  node->type);
    npPostMsg(msg, kNPmsgWarn, data);
    return false;
  }
  if (node->type == kNodeHUD) {
    std::snprintf(msg, sizeof msg, "err 8553 - HUD id: %d  hudType: %d Locked - Delete Disabled",
                  node->id, node->hudType);
    npPostMsg(msg, kNPmsgWarn, data);
    return false;
  }
  if (free && node->type != kNodeLink && !gNPremoveQuiet) {
    std::snprintf(msg, sizeof msg, "id: %d   childCount: %d", node->id, node->childCount);
    npPostMsg(msg, kNPmsgStatus, data);
  }
  return true;
}

// The rest of a removal, once the node's children are gone: unhooking,
// the active node, and freeing the record.
void npRemoveFinish(bool free, NPnode* node, NPdata* data) {
  NPmap& map = data->map;
  char msg[kNPmsgLengthMax];
  npUndoNoteTree(node, data);
  if (node->branchLevel > 0) {
    NPnode* parent = node->parent;
    if (!parent) {
      std::snprintf(msg, sizeof msg, "err 3464 - id: %d level: %d parent is NULL\n", node->id,
                    node->branchLevel);
      npPostMsg(msg, kNPmsgErr, data);
    } else {
      npRemoveChildEntry(parent, node, data);
    }
    if (node->type == kNodeLink) {
      NPnode* farEnd = npNodeChild(node, 0);
      if (farEnd) npRemoveChildEntry(farEnd, node, data);
    }
  } else {
    int index = -1;
    for (int i = 0; i < map.nodeRootCount; i++) {
      if (map.node[i] == node) {
        index = i;
        break;
      }
    }
    if (index >= 0) {
      npUndoNoteRoots(data);
      map.nodeRootCount--;
      for (int i = index; i < map.nodeRootCount; i++) map.node[i] = map.node[i + 1];
      map.node[map.nodeRootCount] = nullptr;
    }
    if (map.nodeRootIndex < 4)
      npSelectNode(map.currentCam, data);
    else if (map.nodeRootIndex >= map.nodeRootCount)
      npSelectNode(map.node[map.nodeRootCount - 1], data);
    if (map.nodeRootCount > kNProotFixedCount) {
      npSelectNode(map.node[map.nodeRootIndex], data);
    } else {
      map.selectedPinIndex = 0;
      map.selectedPinNode = nullptr;
      npSelectNode(map.currentCam, data);
    }
  }

  if (npHooks().nodeRemoving) npHooks().nodeRemoving(node, data);
  if (free) {
    if (node->id > 0 && node->id < kNPnodeMax && map.nodeID[node->id] == node)
      map.nodeID[node->id] = nullptr;
    npForgetNode(node, data);
  }

  if (!gNPremoveQuiet) {
    std::snprintf(msg, sizeof msg, "Delete id: %d  Select id: %d", node->id,
                  map.currentNode ? map.currentNode->id : 0);
    npPostMsg(msg, kNPmsgStatus, data);
  }

  if (free) {
    map.nodeCount--;
    std::free(node->data);
    npNodeFreeChildren(node);
    npFreeTag(node->tag);
    std::free(node);
  }
}

}  // namespace

// A subtree goes depth first, each node after its children, without
// recursion: loaded trees may be as deep as the node limit.
void npNodeRemove(bool free, NPnode* node, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  if (!npRemoveBegin(free, node, data)) return;
  struct Frame {
    NPnode* node;
    int left;  // children still to remove
  };
  std::vector<Frame> stack;
  auto push = [&](NPnode* n) {
    stack.push_back({n, (free && n->type != kNodeLink) ? n->childCount : 0});
  };
  push(node);
  char msg[kNPmsgLengthMax];
  while (!stack.empty()) {
    Frame& f = stack.back();
    NPnode* parent = f.node;
    if (f.left > 0 && parent->childCount > 0) {
      f.left--;
      NPnode* first = parent->child[0];
      if (!gNPremoveQuiet) {
        std::snprintf(msg, sizeof msg, "Delete Child id: %d   parent id: %d", first->id, parent->id);
        npPostMsg(msg, kNPmsgStatus, dataRef);
      }
      if (npRemoveBegin(true, first, data)) {
        push(first);
      } else if (parent->childCount > 0 && parent->child[0] == first) {
        // A child that refused removal would otherwise be freed with its parent.
        npRemoveChildEntry(parent, first, data);
      }
      continue;
    }
    stack.pop_back();
    npRemoveFinish(free, parent, data);
  }
}

void npCameraPreset(NPnode* camera, int preset) {
  InitNodeCamera(camera);
  struct Preset { NPfloatXYZ translate, rotate; };
  static const Preset kPresets[] = {
      {{-27, -25, 9}, {75, 30, 0}},
      {{-0.5f, 0, 571.75f}, {0, 0, 0}},
      {{0, -90, 7}, {90, 0, 0}},
      {{85, 0, 7}, {90, -90, 0}},
  };
  static const Preset kOther = {{-27, -25, 9}, {75, 15, 0}};
  const Preset& p = (preset >= 0 && preset <= 3) ? kPresets[preset] : kOther;
  camera->translate = p.translate;
  camera->rotate = p.rotate;
}

void npNodeRemoveQuiet(bool quiet) { gNPremoveQuiet = quiet; }

int npNodeDeleteSelected(int* selected, NPdata* dataRef) {
  npAssertWindowThread();
  NPmap& map = dataRef->map;
  int top = npLastNodeID();
  if (top > kNPnodeIDMax) top = kNPnodeIDMax;
  // IDs, not records: deleting one branch may free a selected node (a link
  // to it, a child) before its turn comes.
  std::vector<int> ids;
  for (int id = 1; id <= top; id++) {
    NPnode* node = map.nodeID[id];
    if (node && node->selected && node->type != kNodeHUD && !npInFixedTree(node, dataRef)) ids.push_back(id);
  }
  *selected = static_cast<int>(ids.size());
  int before = map.nodeCount;
  bool quiet = gNPremoveQuiet;
  gNPremoveQuiet = true;
  // The last first: later roots stand at the end of the root list.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (NPnode* node = map.nodeID[*it]) npNodeDelete(node, dataRef);
  gNPremoveQuiet = quiet;
  npUpdateCamTarget(dataRef);
  return before - map.nodeCount;
}
