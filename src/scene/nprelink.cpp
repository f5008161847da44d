// Load-time sort and relink.
#include "scene/nprelink.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

namespace {

// The map's node IDs behind the file IDs and behind each relink pair. IDs
// are never handed out twice, so looking a node up by its ID through the ID
// map tells whether it still lives: a row's node may be freed before the
// relink pass reaches it (it was below an orphan whose parent never came).
// Made on the first table; the context frees them with sortID.
bool npRelinkListsReady(NPmap& map) {
  if (!map.sortNodeID) map.sortNodeID = static_cast<int*>(std::calloc(kNPnodeMax, sizeof(int)));
  if (!map.pairNodeID) map.pairNodeID = static_cast<int*>(std::calloc(kNPnodeMax, sizeof(int)));
  return map.sortNodeID && map.pairNodeID;
}

inline bool npFileIDInRange(int id) { return id >= 0 && id <= kNPnodeIDMax; }

inline NPnode* npLiveNode(int nodeID, const NPmap& map) {
  return (nodeID > 0 && nodeID < kNPnodeMax) ? map.nodeID[nodeID] : nullptr;
}

// sortID[id] when its node still lives, else null.
NPnode* npSortEntry(int id, const NPmap& map) {
  NPnode* node = map.sortID[id];
  if (!node || !map.sortNodeID) return nullptr;
  return npLiveNode(map.sortNodeID[id], map) == node ? node : nullptr;
}

// Whether a node can take loaded children into its child list: not the null
// root, not a link (its child[0] is its far end).
bool npCanParent(const NPnode* node, const NPmap& map) {
  return node && node != map.node[kNProotNull] && node->type != kNodeLink;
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

void npDropNode(NPnode* node, int id, NPmap& map, NPdata* dataRef) {
  if (npFileIDInRange(id) && map.sortID[id] == node) map.sortID[id] = nullptr;
  npNodeRemove(true, node, dataRef);
}

}  // namespace

void npMapSortClear(NPdata* dataRef) {
  NPmap& map = dataRef->map;
  if (map.sortID) {
    // Only the part of the list the last table used can hold entries.
    size_t used = map.sortCleared ? static_cast<size_t>(map.sortMaxID + 1) : kNPnodeMax;
    std::memset(map.sortID, 0, used * sizeof(NPnode*));
  }
  map.sortCleared = 1;
  map.sortMaxID = -1;
  map.sortCount = 0;
  map.orphanCount = 0;
  // A table begins: its nodes are labelled as they are made.
  npTagsLoadBegins(dataRef);
}

NPnode* npMapSortFind(int id, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  if (!npFileIDInRange(id)) {
    npPrintItem<kNPerr4834OutOfRange>(id);
    return map.node[kNProotNull];
  }
  NPnode* node = npSortEntry(id, map);
  return node ? node : map.node[kNProotNull];
}

void npMapSortAdd(int id, int parentID, NPnode* node, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  if (!npFileIDInRange(id)) {
    npPrintItem<kNPerr4833FileID>(id);
    return;
  }
  if (!node) return;
  npMapSortAddEntered(id, parentID, node, node->id, node->type == kNodeLink,
                      node->parent == map.node[kNProotNull], dataRef);
}

void npMapSortAddEntered(int id, int parentID, NPnode* node, int nodeID, bool link, bool orphan, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  if (!npRelinkListsReady(map)) return;
  if (map.sortID[id]) npPrintItem<kNPwarn4834Overwriting>(id);
  map.sortID[id] = node;
  map.sortNodeID[id] = nodeID;
  if (id > map.sortMaxID) map.sortMaxID = id;

  if (!orphan && !link) return;
  if (map.orphanCount >= kNPnodeIDMax) {
    npPrintItem<kNPerr4835RelinkFull>();
    return;
  }
  int n = map.orphanCount++;
  map.loadedID[n] = id;
  map.parentID[n] = parentID;
  map.pairNodeID[n] = nodeID;
  if (n < 5) {
    if (link)
      std::printf("link id: %d   parent_id: %d\n", id, parentID);
    else
      std::printf("orphan node id: %d   parent_id: %d\n", id, parentID);
  }
}

NPnode* npMapNodeAdd(int id, int type, int branchLevel, int parentID, NPdata* dataRef) {
  return npMapNodeAddPrepared(id, type, branchLevel, parentID, nullptr, dataRef);
}

NPnode* npMapNodeAddPrepared(int id, int type, int branchLevel, int parentID, NPnode* prepared, NPdata* dataRef,
                             bool filled) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  NPnode* nullRoot = map.node[kNProotNull];
  NPnode* node = nullptr;
  // A pin made ahead by the reader is used where a new pin is made here.
  auto newNode = [&](int nodeType, NPnode* parent) {
    if (nodeType != kNodePin || !prepared) return npNodeNew(nodeType, parent, dataRef);
    NPnode* made = filled ? npNodeNewFilled(prepared, parent, dataRef) : npNodeNewPrepared(prepared, parent, dataRef);
    prepared = nullptr;
    return made;
  };
  struct NPfreeUnused {
    NPnode*& p;
    ~NPfreeUnused() { npNodeFreePrepared(p); }
  } unused{prepared};
  // A row the relink lists cannot hold would leave a node that no pass
  // attaches or drops: counted, never drawn, saved or freed.
  if (!npFileIDInRange(id)) {
    npPrintItem<kNPerr4833FileID>(id);
    return nullptr;
  }
  // HUD items are made by the program and locked against deletion: one
  // loaded under a pin would outlive the pin, still pointing at it.
  if (type == kNodeHUD) {
    npPrintItem<kNPerr4840UnknownType>(id, type);
    return nullptr;
  }

  if (branchLevel <= 0) {
    switch (type) {
      case kNodeDefault: node = id == 1 ? nullRoot : npNodeNew(kNodeDefault, nullptr, dataRef); break;
      case kNodeCamera: node = map.node[kNProotCamera]; break;
      case kNodePin: node = newNode(kNodePin, nullptr); break;
      case kNodeGrid: node = map.node[kNProotGrid]; break;
      default:
        npPrintItem<kNPerr4840UnknownType>(id, type);
        return nullptr;
    }
  } else {
    NPnode* parent = npMapSortFind(parentID, dataRef);
    // A parent that cannot hold children leaves the row an orphan, which the
    // relink pass reports and drops.
    if (!npCanParent(parent, map)) parent = nullRoot;
    if (branchLevel == 1 && type == kNodeCamera) {
      NPnode* camera = map.node[kNProotCamera];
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

namespace {

// The move without the cycle check and without new levels below the node:
// the relink pass does both for the whole table at once.
bool npNodeMoveOnly(NPnode* node, NPnode* parent, NPdata* dataRef) {
  bool listed = parent != dataRef->map.node[kNProotNull];
  if (listed && (parent->childCount >= kNPnodeChildMax ||
                 !npNodeReserveChildren(parent, parent->childCount + 1))) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof msg, "err 4836 - kNPnodeChildMax hit: %d max", kNPnodeChildMax);
    npPostMsg(msg, kNPmsgErr, dataRef);
    return false;
  }
  // Fixed roots and HUD nodes cannot be detached.
  if (npIsFixedRoot(node, dataRef) || node->type == kNodeHUD) {
    npPrintItem<kNPerr4839CannotMove>(node->id, parent->id);
    return false;
  }
  npNodeRemove(false, node, dataRef);
  node->parent = parent;
  if (listed) parent->child[parent->childCount++] = node;
  return true;
}

// What one relink pass knows about the ancestry of the nodes it moves, by
// node ID, so that neither the cycle check nor the new branch levels walk a
// chain once per move (a table listed children first would take time
// growing with the square of its depth).
class NPrelinkPass {
 public:
  // The tables by node ID are made on the first move: a table listed
  // parents first moves nothing, and a million IDs' worth of them would cost
  // more than the rest of its relink.
  NPrelinkPass(NPmap& map, NPnode* nullRoot) : map_(map), nullRoot_(nullRoot) {}

  // The top of the tree that holds node: a root or an orphan. Ancestors
  // found on the way are remembered, and stay ancestors, since the pass
  // only ever puts a whole orphan tree under another node.
  NPnode* TopOf(NPnode* node) {
    Ready();
    NPnode* top = node;
    for (NPnode* next; (next = Up(top)) && next != nullRoot_;) top = next;
    for (NPnode* n = node; n != top;) {
      NPnode* next = Up(n);
      up_[static_cast<size_t>(n->id)] = top;
      n = next;
    }
    return top;
  }

  void Moved(NPnode* node) {
    Ready();
    state_[static_cast<size_t>(node->id)] |= kMoved;
    moved_.push_back(node->id);
  }

  // New branch levels below every moved node that no other moved node
  // holds; each node is walked once.
  void SetLevels() {
    for (int id : moved_) {
      NPnode* node = npLiveNode(id, map_);
      if (node && !MovedAbove(node)) npSetSubtreeLevels(node);
    }
  }

 private:
  enum : uint8_t { kMoved = 1, kClean = 2, kBelowMoved = 4 };

  void Ready() {
    if (!up_.empty()) return;
    up_.assign(static_cast<size_t>(npLastNodeID()) + 1, nullptr);
    state_.assign(up_.size(), 0);
  }

  NPnode* Up(NPnode* n) {
    NPnode* hint = up_[static_cast<size_t>(n->id)];
    return hint ? hint : n->parent;
  }

  // Whether a node above this one was moved; the answer is kept for every
  // node passed on the way up.
  bool MovedAbove(NPnode* node) {
    path_.clear();
    bool found = false;
    for (NPnode* n = node->parent; n && n != nullRoot_; n = n->parent) {
      uint8_t s = state_[static_cast<size_t>(n->id)];
      if (s & (kMoved | kBelowMoved)) {
        found = true;
        break;
      }
      if (s & kClean) break;
      path_.push_back(n);
    }
    for (NPnode* n : path_) state_[static_cast<size_t>(n->id)] |= found ? kBelowMoved : kClean;
    return found;
  }

  NPmap& map_;
  NPnode* nullRoot_;
  std::vector<NPnode*> up_;
  std::vector<uint8_t> state_;
  std::vector<int> moved_;
  std::vector<NPnode*> path_;
};

// What the lookups of a relink pair give before the pass changes anything:
// its node if it lives, the node of its parent's file ID and, for a link,
// its far end's file ID and node.
struct NPpairEnds {
  NPnode* node;
  NPnode* parent;
  NPnode* farEnd;
  int farID;
};

NPpairEnds npFindPairEnds(int i, const NPmap& map) {
  NPpairEnds e{npLiveNode(map.pairNodeID[i], map), nullptr, nullptr, 0};
  if (!e.node) return e;
  int pid = map.parentID[i];
  e.parent = npFileIDInRange(pid) ? npSortEntry(pid, map) : nullptr;
  if (e.node->type == kNodeLink) {
    e.farID = e.node->childIndex;
    e.farEnd = npFileIDInRange(e.farID) ? npSortEntry(e.farID, map) : nullptr;
  }
  return e;
}

}  // namespace

bool npNodeMove(NPnode* node, NPnode* parent, NPdata* dataRef) {
  if (!node || !parent) {
    npPrintItem<kNPerr4835MoveNull>();
    return false;
  }
  // A node under its own subtree would make a cycle.
  if (npInSubtree(parent, node)) {
    npPrintItem<kNPerr4839CannotMove>(node->id, parent->id);
    return false;
  }
  if (!npNodeMoveOnly(node, parent, dataRef)) return false;
  npSetSubtreeLevels(node);
  return true;
}

void npMapRelink(NPdata* dataRef, int threads) {
  NPmap& map = dataRef->map;
  if (!npRelinkListsReady(map)) return;
  NPnode* nullRoot = map.node[kNProotNull];
  NPrelinkPass pass(map, nullRoot);
  int pairs = map.orphanCount;
  // Looking up the ends of every pair is most of the pass, one cache miss
  // after another, so it is done ahead on several threads. Only freeing a
  // node changes what a lookup gives; after the first drop the ends are
  // looked up again as each pair comes.
  std::vector<NPpairEnds> ends;
  try {
    ends.resize(static_cast<size_t>(pairs));
  } catch (const std::bad_alloc&) {
    ends.clear();
  }
  bool ahead = !ends.empty();
  if (ahead) {
    npForIdChunks(0, pairs, 2048, threads, [&](int, int from, int to) {
      for (int i = from; i < to; i++) ends[static_cast<size_t>(i)] = npFindPairEnds(i, map);
    });
  }
  // The pairs' nodes lie all over memory: the lines a block of pairs will
  // need are fetched by a tight loop first, so that many are on their way
  // at once, rather than one after another as the pass comes to them.
  constexpr int kBlock = 64;
  for (int i = 0; i < pairs; i++) {
    if (ahead && i % kBlock == 0) {
      for (int j = i; j < std::min(i + kBlock, pairs); j++) {
        const NPpairEnds& next = ends[static_cast<size_t>(j)];
        if (next.node) __builtin_prefetch(&next.node->childIndex, 1);
        if (next.farEnd) {
          __builtin_prefetch(&next.farEnd->childCount, 1);
          __builtin_prefetch(&next.farEnd->childCap, 1);
        }
      }
    }
    NPpairEnds e = ahead ? ends[static_cast<size_t>(i)] : npFindPairEnds(i, map);
    auto drop = [&](NPnode* node, int id) {
      npDropNode(node, id, map, dataRef);
      ahead = false;
    };
    int id = map.loadedID[i];
    int pid = map.parentID[i];
    NPnode* node = e.node;
    if (!node) continue;
    NPnode* parent = e.parent;

    NPnode* farEnd = nullptr;
    if (node->type == kNodeLink) {
      int farID = node->childIndex;
      node->childIndex = 0;
      // A node listed twice has its far end's ID taken by its first pair.
      farEnd = farID == e.farID ? e.farEnd : npFileIDInRange(farID) ? npSortEntry(farID, map) : nullptr;
      // A link's far end takes it into its child list; another link cannot.
      if (!farEnd || farEnd->type == kNodeLink || farEnd == node) {
        drop(node, id);
        npPrintItem<kNPerr4837OrphanLink>(id, pid);
        continue;
      }
    }

    if (!farEnd || parent != node->parent) {
      // Links hold no children, so only another node can close a cycle;
      // such a node is an orphan, the top of its own tree.
      if (!npCanParent(parent, map) || parent == nullRoot ||
          (node->type != kNodeLink && pass.TopOf(parent) == node)) {
        drop(node, id);
        std::printf("err 4838 - orphan id: %d   missing parent id: %d\n", id, pid);
        continue;
      }
      // Moved before its far end takes it, so that detaching it from the
      // null root leaves the far end's list alone.
      if (!npNodeMoveOnly(node, parent, dataRef)) {
        drop(node, id);
        continue;
      }
      pass.Moved(node);
      npSetDefaultPinTopo(node, false, parent->topo);
      std::printf("orphan id: %d attached to parent id: %d\n", id, pid);
    }

    if (farEnd) {
      if (!npNodeReserveChildren(node, 1) || !npNodeAttach(node, farEnd, dataRef)) {
        drop(node, id);
        npPrintItem<kNPerr4837OrphanLink>(id, pid);
        continue;
      }
      node->child[0] = farEnd;
    }
  }

  pass.SetLevels();

  // Entries of nodes freed above go, so that sortID never names a freed node.
  npForIdChunks(0, map.sortMaxID + 1, 1 << 17, threads, [&map](int, int from, int to) {
    for (int id = from; id < to; id++) {
      NPnode* node = map.sortID[id];
      if (node && npLiveNode(map.sortNodeID[id], map) != node) map.sortID[id] = nullptr;
    }
  });
}
