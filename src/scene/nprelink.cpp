// Load-time sort and relink.
#include "scene/nprelink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/npdata.h"
#include "scene/nptree.h"

namespace {

// Node IDs behind the file IDs and behind each relink pair. IDs are never
// handed out twice, so looking a node up by its ID through the ID map tells
// whether it still lives: a row's node may be freed before the relink pass
// reaches it (it was below an orphan whose parent never came).
int* gSortNodeID = nullptr;  // file ID -> ID of the node in sortID
int* gPairNodeID = nullptr;  // relink pair -> ID of its node
int gMaxFileID = -1;         // highest file ID recorded since the last clear
bool gSortCleared = false;

bool npRelinkListsReady() {
  if (!gSortNodeID) gSortNodeID = static_cast<int*>(std::calloc(kNPnodeMax, sizeof(int)));
  if (!gPairNodeID) gPairNodeID = static_cast<int*>(std::calloc(kNPnodeMax, sizeof(int)));
  return gSortNodeID && gPairNodeID;
}

inline bool npFileIDInRange(int id) { return id >= 0 && id <= kNPnodeIDMax; }

inline NPnode* npLiveNode(int nodeID, const NPmap& map) {
  return (nodeID > 0 && nodeID < kNPnodeMax) ? map.nodeID[nodeID] : nullptr;
}

// sortID[id] when its node still lives, else null.
NPnode* npSortEntry(int id, const NPmap& map) {
  NPnode* node = map.sortID[id];
  if (!node || !gSortNodeID) return nullptr;
  return npLiveNode(gSortNodeID[id], map) == node ? node : nullptr;
}

// Whether a node can take loaded children into its child list: not the null
// root, not a link (its child[0] is its far end).
bool npCanParent(const NPnode* node, const NPmap& map) {
  return node && node != map.node[0] && node->type != kNodeLink;
}

// Whether node lies in the subtree below top (or is top).
bool npInSubtree(const NPnode* node, const NPnode* top) {
  for (int steps = 0; node && steps < kNPnodeMax; steps++, node = node->parent)
    if (node == top) return true;
  return false;
}

void npSetSubtreeLevels(NPnode* top) {
  std::vector<NPnode*> stack{top};
  while (!stack.empty()) {
    NPnode* node = stack.back();
    stack.pop_back();
    node->branchLevel = node->parent ? node->parent->branchLevel + 1 : 0;
    if (node->type == kNodeLink) continue;
    for (int i = 0; i < node->childCount; i++) {
      NPnode* child = npNodeChild(node, i);
      // A link listed here for its far end keeps the level of its own parent.
      if (!child || child->parent != node) continue;
      if (static_cast<int>(stack.size()) >= kNPnodeMax) return;
      stack.push_back(child);
    }
  }
}

void npDropNode(NPnode* node, int id, NPmap& map, void* dataRef) {
  if (npFileIDInRange(id) && map.sortID[id] == node) map.sortID[id] = nullptr;
  npNodeRemove(true, node, dataRef);
}

}  // namespace

void npMapSortClear(void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  if (map.sortID) {
    // Only the part of the list the last table used can hold entries.
    size_t used = gSortCleared ? static_cast<size_t>(gMaxFileID + 1) : kNPnodeMax;
    std::memset(map.sortID, 0, used * sizeof(NPnode*));
  }
  gSortCleared = true;
  gMaxFileID = -1;
  map.sortCount = 0;
  map.orphanCount = 0;
}

NPnode* npMapSortFind(int id, void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  if (!npFileIDInRange(id)) {
    std::printf("err 4834 - id: %d out of range, npMapSortAdd()\n", id);
    return map.node[0];
  }
  NPnode* node = npSortEntry(id, map);
  return node ? node : map.node[0];
}

void npMapSortAdd(int id, int parentID, NPnode* node, void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  if (!npFileIDInRange(id)) {
    std::printf("err 4833 - id: %d out of range, npMapSortAdd()\n", id);
    return;
  }
  if (!node || !npRelinkListsReady()) return;
  if (map.sortID[id]) std::printf("warning 4834 - id: %d previously used in table, overwriting\n", id);
  map.sortID[id] = node;
  gSortNodeID[id] = node->id;
  if (id > gMaxFileID) gMaxFileID = id;

  bool link = node->type == kNodeLink;
  if (node->parent != map.node[0] && !link) return;
  if (map.orphanCount >= kNPnodeIDMax) {
    std::printf("err 4835 - kNPnodeMax node limit exceeded\n");
    return;
  }
  int n = map.orphanCount++;
  map.loadedID[n] = id;
  map.parentID[n] = parentID;
  gPairNodeID[n] = node->id;
  if (n < 5) {
    if (link)
      std::printf("link id: %d   parent_id: %d\n", id, parentID);
    else
      std::printf("orphan node id: %d   parent_id: %d\n", id, parentID);
  }
}

NPnode* npMapNodeAdd(int id, int type, int branchLevel, int parentID, void* dataRef) {
  return npMapNodeAddPrepared(id, type, branchLevel, parentID, nullptr, dataRef);
}

NPnode* npMapNodeAddPrepared(int id, int type, int branchLevel, int parentID, NPnode* prepared, void* dataRef) {
  NPdata* data = static_cast<NPdata*>(dataRef);
  NPmap& map = data->map;
  NPnode* nullRoot = map.node[0];
  NPnode* node = nullptr;
  // A pin made ahead by the reader is used where a new pin is made here.
  auto newNode = [&](int nodeType, NPnode* parent) {
    if (nodeType != kNodePin || !prepared) return npNodeNew(nodeType, parent, dataRef);
    NPnode* made = npNodeNewPrepared(prepared, parent, dataRef);
    prepared = nullptr;
    return made;
  };
  struct NPfreeUnused {
    NPnode*& p;
    ~NPfreeUnused() { npNodeFreePrepared(p); }
  } unused{prepared};

  if (branchLevel <= 0) {
    switch (type) {
      case kNodeDefault: node = id == 1 ? nullRoot : npNodeNew(kNodeDefault, nullptr, dataRef); break;
      case kNodeCamera: node = map.node[1]; break;
      case kNodePin: node = newNode(kNodePin, nullptr); break;
      case kNodeGrid: node = map.node[2]; break;
      default:
        std::printf("err 4840 - id: %d type: %d unknown\n", id, type);
        return nullptr;
    }
  } else {
    NPnode* parent = npMapSortFind(parentID, dataRef);
    // A parent that cannot hold children leaves the row an orphan, which the
    // relink pass reports and drops.
    if (!npCanParent(parent, map)) parent = nullRoot;
    if (branchLevel == 1 && type == kNodeCamera) {
      NPnode* camera = map.node[1];
      NPnode* preset = nullptr;
      if (camera && id >= 3 && id <= 6 && id - 3 < camera->childCount) preset = npNodeChild(camera, id - 3);
      if (preset && preset->type == kNodeCamera)
        node = preset;
      else if (camera)
        node = npNodeNew(kNodeCamera, camera, dataRef);
    } else {
      node = newNode(type, parent);
    }
  }
  npMapSortAdd(id, parentID, node, dataRef);
  return node;
}

bool npNodeMove(NPnode* node, NPnode* parent, void* dataRef) {
  if (!node || !parent) {
    std::printf("err 4835 - node or nodeParent is NULL\n");
    return false;
  }
  bool listed = parent != static_cast<NPdata*>(dataRef)->map.node[0];
  if (listed && (parent->childCount >= kNPnodeChildMax ||
                 !npNodeReserveChildren(parent, parent->childCount + 1))) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof msg, "err 4836 - kNPnodeChildMax hit: %d max", kNPnodeChildMax);
    npPostMsg(msg, kNPmsgErr, dataRef);
    return false;
  }
  // Fixed roots and HUD nodes cannot be detached, and a node under its own
  // subtree would make a cycle.
  if (npIsFixedRoot(node, dataRef) || node->type == kNodeHUD || npInSubtree(parent, node)) {
    std::printf("err 4839 - id: %d cannot move under id: %d\n", node->id, parent->id);
    return false;
  }
  npNodeRemove(false, node, dataRef);
  node->parent = parent;
  if (listed) parent->child[parent->childCount++] = node;
  npSetSubtreeLevels(node);
  return true;
}

void npMapRelink(void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  if (!npRelinkListsReady()) return;
  NPnode* nullRoot = map.node[0];
  int pairs = map.orphanCount;
  for (int i = 0; i < pairs; i++) {
    int id = map.loadedID[i];
    int pid = map.parentID[i];
    NPnode* node = npLiveNode(gPairNodeID[i], map);
    if (!node) continue;
    NPnode* parent = npFileIDInRange(pid) ? npSortEntry(pid, map) : nullptr;

    NPnode* farEnd = nullptr;
    if (node->type == kNodeLink) {
      int farID = node->childIndex;
      node->childIndex = 0;
      farEnd = npFileIDInRange(farID) ? npSortEntry(farID, map) : nullptr;
      // A link's far end takes it into its child list; another link cannot.
      if (!farEnd || farEnd->type == kNodeLink || farEnd == node) {
        npDropNode(node, id, map, dataRef);
        std::printf("err 4837 - orphan link node id: %d   parent_id: %d\n", id, pid);
        continue;
      }
    }

    if (!farEnd || parent != node->parent) {
      if (!npCanParent(parent, map) || parent == nullRoot || npInSubtree(parent, node)) {
        npDropNode(node, id, map, dataRef);
        std::printf("err 4838 - orphan id: %d   missing parent id: %d\n", id, pid);
        continue;
      }
      // Moved before its far end takes it, so that detaching it from the
      // null root leaves the far end's list alone.
      if (!npNodeMove(node, parent, dataRef)) {
        npDropNode(node, id, map, dataRef);
        continue;
      }
      if (node->type == kNodePin && node->topo == 0)
        node->topo = (parent->topo == 5 || parent->topo == 0 || parent->topo == 3) ? 3 : 5;
      std::printf("orphan id: %d attached to parent id: %d\n", id, pid);
    }

    if (farEnd) {
      if (!npNodeReserveChildren(node, 1) || !npNodeAttach(node, farEnd, dataRef)) {
        npDropNode(node, id, map, dataRef);
        std::printf("err 4837 - orphan link node id: %d   parent_id: %d\n", id, pid);
        continue;
      }
      node->child[0] = farEnd;
    }
  }

  // Entries of nodes freed above go, so that sortID never names a freed node.
  for (int id = 0; id <= gMaxFileID; id++) {
    NPnode* node = map.sortID[id];
    if (node && npLiveNode(gSortNodeID[id], map) != node) map.sortID[id] = nullptr;
  }
}
