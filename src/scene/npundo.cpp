// Sections: types, module state, images, applying a step, public functions.
#include "scene/npundo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/npdata.h"
#include "core/nphooks.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Types

namespace {

// A node as it stands at one moment: its record, the record behind it, its
// tag, and its links as IDs, since a node brought back gets a new address.
struct NPundoBody {
  NPnode node;
  std::vector<unsigned char> data;
  bool hasTag = false;
  NPtag tag;
  std::string title;
  std::vector<int> children;  // every entry in use, counted or not
  int parentID = 0;
};

// A node in one state of a step; no body when the node does not exist then.
struct NPundoImage {
  int id = 0;
  int rootIndex = -1;  // its place in the root list, when the step moved roots
  std::unique_ptr<NPundoBody> body;
};

struct NPundoStep {
  std::vector<NPundoImage> before;
  std::vector<NPundoImage> after;  // the same nodes, in the same order
  bool rootsChanged = false;
  size_t bytes = 0;
};

}  // namespace

//------------------------------------------------------------------------------
// Module state

struct NPundoHistory {
  std::deque<NPundoStep> done;
  std::deque<NPundoStep> undone;
  size_t bytes = 0;
  int depth = 0;
  int paused = 0;
  bool discard = false;
  bool applying = false;
  NPundoStep open;
  std::unordered_map<int, int> imaged;  // node ID to its index in open.before
  std::vector<int> rootsAtBegin;        // taken when the open step first moves a root
};

namespace {

NPundoHistory* npHistory(NPdata* data) {
  if (!data->map.undo) data->map.undo = new NPundoHistory;
  return data->map.undo;
}

bool npRecording(NPdata* data) {
  NPundoHistory* h = data->map.undo;
  return h && h->depth > 0 && !h->paused && !h->discard && !h->applying;
}

//------------------------------------------------------------------------------
// Images

size_t npTypeDataSize(const NPnode* node) {
  if (!node->data) return 0;
  switch (node->type) {
    case kNodeCamera: return sizeof(NPcameraData);
    case kNodeVideo: return sizeof(NPvideoData);
    case kNodeReserved3: return sizeof(NPtype3Data);
    case kNodeReserved4: return sizeof(NPtype4Data);
    case kNodePin: return sizeof(NPpinData);
    case kNodeGrid: return sizeof(NPgridData);
    default: return 0;
  }
}

// The fields that are run-time state or addresses, cleared so that two
// images compare by what the scene holds.
void npClearAddresses(NPnode& n) {
  n.data = nullptr;
  n.parent = nullptr;
  n.child = nullptr;
  n.childCap = 0;
  n.tag = nullptr;
  n.screen = {0, 0, 0};
  n.linkDrawn = 0;
}

void npClearTagAddresses(NPtag& t) {
  t.title = nullptr;
  t.titleCap = 0;
}

std::unique_ptr<NPundoBody> npImageBody(const NPnode* node) {
  auto body = std::make_unique<NPundoBody>();
  std::memcpy(&body->node, node, sizeof(NPnode));
  npClearAddresses(body->node);
  size_t size = npTypeDataSize(node);
  if (size) {
    const auto* bytes = static_cast<const unsigned char*>(node->data);
    body->data.assign(bytes, bytes + size);
  }
  if (node->tag) {
    body->hasTag = true;
    std::memcpy(&body->tag, node->tag, sizeof(NPtag));
    npClearTagAddresses(body->tag);
    if (node->tag->title) body->title = node->tag->title;
  }
  // A link's far end sits in its first entry without being counted.
  int slots = node->childCount;
  for (int i = slots; i < node->childCap; i++)
    if (node->child[i]) slots = i + 1;
  body->children.reserve(slots);
  for (int i = 0; i < slots; i++) {
    NPnode* c = npNodeChild(node, i);
    body->children.push_back(c ? c->id : 0);
  }
  body->parentID = node->parent ? node->parent->id : 0;
  return body;
}

NPundoImage npImageOf(int id, NPdata* data) {
  NPundoImage image;
  image.id = id;
  NPnode* node = (id > 0 && id < kNPnodeMax) ? data->map.nodeID[id] : nullptr;
  if (node) image.body = npImageBody(node);
  return image;
}

bool npSameBody(const NPundoBody* a, const NPundoBody* b) {
  if (!a || !b) return a == b;
  return std::memcmp(&a->node, &b->node, sizeof(NPnode)) == 0 && a->data == b->data &&
         a->hasTag == b->hasTag && (!a->hasTag || std::memcmp(&a->tag, &b->tag, sizeof(NPtag)) == 0) &&
         a->title == b->title && a->children == b->children && a->parentID == b->parentID;
}

// Whether two images differ in the node's selection alone.
bool npOnlySelectionDiffers(const NPundoBody* a, const NPundoBody* b) {
  if (!a || !b || a->node.selected == b->node.selected) return false;
  NPundoBody copy;
  std::memcpy(&copy.node, &b->node, sizeof(NPnode));
  copy.node.selected = a->node.selected;
  copy.data = b->data;
  copy.hasTag = b->hasTag;
  std::memcpy(&copy.tag, &b->tag, sizeof(NPtag));
  copy.title = b->title;
  copy.children = b->children;
  copy.parentID = b->parentID;
  return npSameBody(a, &copy);
}

size_t npImageBytes(const NPundoImage& image) {
  size_t bytes = sizeof(NPundoImage);
  if (const NPundoBody* b = image.body.get())
    bytes += sizeof(NPundoBody) + b->data.capacity() + b->title.capacity() + b->children.capacity() * sizeof(int);
  return bytes;
}

void npImageNode(NPnode* node, NPundoHistory* h, NPdata* data) {
  if (!node || node->id <= 0 || node->id >= kNPnodeMax) return;
  auto [it, fresh] = h->imaged.try_emplace(node->id, static_cast<int>(h->open.before.size()));
  if (!fresh) return;
  NPundoImage image;
  image.id = node->id;
  if (data->map.nodeID[node->id] == node) image.body = npImageBody(node);
  h->open.before.push_back(std::move(image));
}

//------------------------------------------------------------------------------
// Applying a step

void npFreeNodeRecord(NPnode* node) {
  std::free(node->data);
  npNodeFreeChildren(node);
  npFreeTag(node->tag);
  std::free(node);
}

// Copies into live the 4-byte words in which the two sides of a step
// differ, taking them from target: what the step changed goes back, and a
// field that something outside the history changed since keeps its value.
void npPatchWords(void* live, const void* target, const void* other, size_t size) {
  auto* l = static_cast<unsigned char*>(live);
  const auto* t = static_cast<const unsigned char*>(target);
  const auto* o = static_cast<const unsigned char*>(other);
  for (size_t at = 0; at < size; at += 4) {
    size_t n = std::min<size_t>(4, size - at);
    if (std::memcmp(t + at, o + at, n) != 0) std::memcpy(l + at, t + at, n);
  }
}

// Makes the node with the image's ID what the body says, making the record
// when the node does not exist; other is the same node on the step's other
// side, or null when it did not exist there. True when the channels should
// bind the node anew.
bool npRestoreRecord(const NPundoImage& image, const NPundoBody* other, NPdata* data) {
  const NPundoBody& body = *image.body;
  NPmap& map = data->map;
  NPnode* node = map.nodeID[image.id];
  bool bind = body.node.chInputID != 0;
  bool whole = !node || !other;
  if (!node) {
    node = static_cast<NPnode*>(std::malloc(sizeof(NPnode)));
    if (!node) return false;
    std::memcpy(node, &body.node, sizeof(NPnode));
    map.nodeID[image.id] = node;
    map.nodeCount++;
  } else {
    int channel = node->chInputID;
    NPnode kept = *node;
    if (whole)
      std::memcpy(node, &body.node, sizeof(NPnode));
    else
      npPatchWords(node, &body.node, &other->node, sizeof(NPnode));
    node->data = kept.data;
    node->child = kept.child;
    node->childCap = kept.childCap;
    node->tag = kept.tag;
    node->parent = kept.parent;
    node->screen = kept.screen;
    node->linkDrawn = kept.linkDrawn;
    bind = node->chInputID != channel && node->chInputID != 0;
    if (node->chInputID != channel && channel && npHooks().nodeRemoving) {
      // The channels drop the binding the node had; it takes the new one below.
      int now = node->chInputID;
      node->chInputID = channel;
      npHooks().nodeRemoving(node, data);
      node->chInputID = now;
    }
  }
  if (whole || body.data != other->data) {
    if (!body.data.empty()) {
      if (!node->data) node->data = std::malloc(body.data.size());
      if (node->data) {
        if (whole || other->data.size() != body.data.size())
          std::memcpy(node->data, body.data.data(), body.data.size());
        else
          npPatchWords(node->data, body.data.data(), other->data.data(), body.data.size());
      }
    } else {
      std::free(node->data);
      node->data = nullptr;
    }
  }
  bool tagChanged = whole || body.hasTag != other->hasTag || body.title != other->title ||
                    std::memcmp(&body.tag, &other->tag, sizeof(NPtag)) != 0;
  if (!tagChanged) return bind;
  if (body.hasTag) {
    if (!node->tag) node->tag = npAllocTag();
    if (node->tag) {
      char* title = node->tag->title;
      int cap = node->tag->titleCap;
      bool retitled = !title || body.title != title;
      if (whole || !other->hasTag)
        std::memcpy(node->tag, &body.tag, sizeof(NPtag));
      else
        npPatchWords(node->tag, &body.tag, &other->tag, sizeof(NPtag));
      node->tag->title = title;
      node->tag->titleCap = cap;
      if (retitled) npTagSetTitle(node->tag, body.title.c_str());
      // The record's tag follows, or the next tag sync would bring the
      // edited title back.
      if (retitled && node->recordID != 0) npRecordTagPut(node, data);
    }
  } else if (node->tag) {
    npFreeTag(node->tag);
    node->tag = nullptr;
  }
  return bind;
}

// The node's parent and child list as the body has them. Children that
// joined the list outside the history since stay, after the others.
void npRestoreLinks(const NPundoImage& image, const NPundoBody* other, const std::unordered_set<int>& stepIDs,
                    NPdata* data) {
  const NPundoBody& body = *image.body;
  NPmap& map = data->map;
  NPnode* node = map.nodeID[image.id];
  if (!node) return;
  if (!other || other->parentID != body.parentID)
    node->parent = body.parentID ? map.nodeID[body.parentID] : nullptr;
  if (other && other->children == body.children && other->node.childCount == body.node.childCount) return;
  std::vector<NPnode*> counted, uncounted;
  int count = std::min(body.node.childCount, static_cast<int>(body.children.size()));
  for (int i = 0; i < count; i++)
    if (NPnode* c = map.nodeID[body.children[i]]) counted.push_back(c);
  for (int i = 0; i < node->childCount; i++) {
    NPnode* c = npNodeChild(node, i);
    if (c && !stepIDs.count(c->id) && std::find(counted.begin(), counted.end(), c) == counted.end())
      counted.push_back(c);
  }
  // A link's far end sits in its first entry, uncounted.
  for (size_t i = count; i < body.children.size(); i++)
    uncounted.push_back(body.children[i] ? map.nodeID[body.children[i]] : nullptr);
  int slots = static_cast<int>(counted.size() + uncounted.size());
  if (slots > kNPnodeChildMax || (slots > 0 && !npNodeReserveChildren(node, slots))) return;
  int at = 0;
  for (NPnode* c : counted) node->child[at++] = c;
  for (NPnode* c : uncounted) node->child[at++] = c;
  for (int i = at; i < node->childCap; i++) node->child[i] = nullptr;
  node->childCount = static_cast<int>(counted.size());
}

// The nodes of the step leave the root list and those that are roots in the
// target state go back at their places; every other root keeps its order.
void npRestoreRoots(const std::vector<NPundoImage>& target, const std::unordered_set<int>& ids, NPdata* data) {
  NPmap& map = data->map;
  std::vector<NPnode*> kept;
  kept.reserve(map.nodeRootCount);
  for (int i = 0; i < map.nodeRootCount; i++)
    if (map.node[i] && !ids.count(map.node[i]->id)) kept.push_back(map.node[i]);
  std::vector<std::pair<int, NPnode*>> back;
  for (const NPundoImage& image : target)
    if (image.body && image.rootIndex >= 0) back.push_back({image.rootIndex, map.nodeID[image.id]});
  std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int total = static_cast<int>(kept.size() + back.size());
  int oldCount = map.nodeRootCount;
  size_t k = 0, j = 0;
  for (int at = 0; at < total; at++) {
    if (j < back.size() && (back[j].first <= at || k == kept.size()))
      map.node[at] = back[j++].second;
    else
      map.node[at] = kept[k++];
  }
  for (int i = total; i < oldCount; i++) map.node[i] = nullptr;
  map.nodeRootCount = total;
}

// Brings every node of the step to its state on one side. Records come
// first, so that links can name any node of the step; nodes absent on that
// side go last, once no list holds them.
int npApplyStep(const NPundoStep& step, bool toBefore, NPdata* data) {
  const std::vector<NPundoImage>& target = toBefore ? step.before : step.after;
  const std::vector<NPundoImage>& other = toBefore ? step.after : step.before;
  NPmap& map = data->map;
  std::unordered_set<int> ids;
  ids.reserve(target.size());
  for (const NPundoImage& image : target) ids.insert(image.id);
  std::vector<NPnode*> bind;
  int changed = 0;
  for (size_t i = 0; i < target.size(); i++) {
    if (!target[i].body) continue;
    if (npRestoreRecord(target[i], other[i].body.get(), data)) bind.push_back(map.nodeID[target[i].id]);
    changed++;
  }
  for (size_t i = 0; i < target.size(); i++)
    if (target[i].body) npRestoreLinks(target[i], other[i].body.get(), ids, data);
  if (step.rootsChanged) npRestoreRoots(target, ids, data);
  for (const NPundoImage& image : target) {
    if (image.body) continue;
    NPnode* node = map.nodeID[image.id];
    if (!node) continue;
    if (npHooks().nodeRemoving) npHooks().nodeRemoving(node, data);
    npNodeForget(node, data);
    map.nodeID[image.id] = nullptr;
    map.nodeCount--;
    npFreeNodeRecord(node);
    changed++;
  }
  for (NPnode* node : bind)
    if (node && npHooks().nodeRestored) npHooks().nodeRestored(node, data);
  // The node the step was about becomes current, as after the edit itself.
  for (const NPundoImage& image : target) {
    NPnode* node = image.body ? map.nodeID[image.id] : nullptr;
    if (node && (node->type == kNodePin || node->type == kNodeLink || node->type == kNodeGrid)) {
      npSelectNode(node, data);
      break;
    }
  }
  // The view stays where the user looks from; only the root index of the
  // current node is brought up to date.
  if (map.currentNode) npSelectNode(map.currentNode, data);
  return changed;
}

void npDropOldest(NPundoHistory* h) {
  while (!h->done.empty() && (static_cast<int>(h->done.size()) > kNPundoStepMax || h->bytes > kNPundoBytesMax)) {
    h->bytes -= h->done.front().bytes;
    h->done.pop_front();
  }
}

void npClearRedo(NPundoHistory* h) {
  for (const NPundoStep& s : h->undone) h->bytes -= s.bytes;
  h->undone.clear();
}

// Compares each image of the open step with its node now and keeps the
// nodes that differ as one step.
void npCloseStep(NPundoHistory* h, NPdata* data) {
  NPundoStep step = std::move(h->open);
  h->open = NPundoStep{};
  h->imaged.clear();
  std::vector<int> rootsAtBegin = std::move(h->rootsAtBegin);
  h->rootsAtBegin.clear();
  if (h->discard) {
    h->discard = false;
    return;
  }
  NPundoStep kept;
  kept.rootsChanged = step.rootsChanged;
  std::unordered_map<int, int> at;
  for (NPundoImage& before : step.before) {
    NPundoImage after = npImageOf(before.id, data);
    if (npSameBody(before.body.get(), after.body.get())) continue;
    at[before.id] = static_cast<int>(kept.before.size());
    kept.before.push_back(std::move(before));
    kept.after.push_back(std::move(after));
  }
  if (kept.before.empty()) return;
  // Picking and selecting are no edits: a step that only changed the
  // selection is not kept, and Ctrl+Z goes on to the last real edit. The
  // selection a click made with its drag goes back with the drag.
  bool selectionOnly = !kept.rootsChanged;
  for (size_t i = 0; selectionOnly && i < kept.before.size(); i++)
    selectionOnly = npOnlySelectionDiffers(kept.before[i].body.get(), kept.after[i].body.get());
  if (selectionOnly) return;
  if (kept.rootsChanged) {
    for (size_t i = 0; i < rootsAtBegin.size(); i++) {
      auto it = at.find(rootsAtBegin[i]);
      if (it != at.end()) kept.before[it->second].rootIndex = static_cast<int>(i);
    }
    NPmap& map = data->map;
    for (int i = 0; i < map.nodeRootCount; i++) {
      auto it = map.node[i] ? at.find(map.node[i]->id) : at.end();
      if (it != at.end()) kept.after[it->second].rootIndex = i;
    }
  }
  for (size_t i = 0; i < kept.before.size(); i++)
    kept.bytes += npImageBytes(kept.before[i]) + npImageBytes(kept.after[i]);
  kept.bytes += sizeof(NPundoStep);
  npClearRedo(h);
  if (kept.bytes > kNPundoBytesMax) {
    npPostMsgf(kNPmsgWarn, data, "This edit is too large to undo: %zu MiB", kept.bytes >> 20);
    return;
  }
  h->bytes += kept.bytes;
  h->done.push_back(std::move(kept));
  npDropOldest(h);
}

}  // namespace

//------------------------------------------------------------------------------
// Public functions

void npUndoBegin(NPdata* dataRef) { npHistory(dataRef)->depth++; }

void npUndoEnd(NPdata* dataRef) {
  NPundoHistory* h = dataRef->map.undo;
  if (!h || h->depth == 0) return;
  if (--h->depth == 0) npCloseStep(h, dataRef);
}

void npUndoTouch(NPnode* node, NPdata* dataRef) {
  if (!node || !npRecording(dataRef)) return;
  if (node->type == kNodeCamera || node->type == kNodeHUD) return;
  npImageNode(node, dataRef->map.undo, dataRef);
}

void npUndoNoteTree(NPnode* node, NPdata* dataRef) {
  if (!node || !npRecording(dataRef)) return;
  npImageNode(node, dataRef->map.undo, dataRef);
}

void npUndoNoteCreated(NPnode* node, NPdata* dataRef) {
  if (!node || !npRecording(dataRef) || node->id <= 0 || node->id >= kNPnodeMax) return;
  NPundoHistory* h = dataRef->map.undo;
  // Before its entry the node did not exist: an image without a body.
  if (!h->imaged.try_emplace(node->id, static_cast<int>(h->open.before.size())).second) return;
  NPundoImage image;
  image.id = node->id;
  h->open.before.push_back(std::move(image));
}

void npUndoNoteRoots(NPdata* dataRef) {
  if (!npRecording(dataRef)) return;
  NPundoHistory* h = dataRef->map.undo;
  if (h->open.rootsChanged) return;
  h->open.rootsChanged = true;
  NPmap& map = dataRef->map;
  h->rootsAtBegin.resize(map.nodeRootCount);
  for (int i = 0; i < map.nodeRootCount; i++) h->rootsAtBegin[i] = map.node[i] ? map.node[i]->id : 0;
}

void npUndoPause(bool pause, NPdata* dataRef) {
  NPundoHistory* h = npHistory(dataRef);
  if (pause)
    h->paused++;
  else if (h->paused > 0)
    h->paused--;
}

namespace {

bool npUndoRedo(bool undo, NPdata* data) {
  NPundoHistory* h = npHistory(data);
  if (h->depth > 0) {
    h->depth = 0;
    npCloseStep(h, data);
  }
  std::deque<NPundoStep>& from = undo ? h->done : h->undone;
  std::deque<NPundoStep>& to = undo ? h->undone : h->done;
  if (from.empty()) {
    npPostMsg(undo ? "Nothing to undo" : "Nothing to redo", kNPmsgStatus, data);
    return false;
  }
  h->applying = true;
  int nodes = npApplyStep(from.back(), undo, data);
  h->applying = false;
  to.push_back(std::move(from.back()));
  from.pop_back();
  npPostMsgf(kNPmsgStatus, data, "%s: %d nodes, %d more to %s", undo ? "Undo" : "Redo", nodes,
             static_cast<int>(from.size()), undo ? "undo" : "redo");
  return true;
}

}  // namespace

bool npUndo(NPdata* dataRef) { return npUndoRedo(true, dataRef); }
bool npRedo(NPdata* dataRef) { return npUndoRedo(false, dataRef); }

void npUndoClear(bool say, NPdata* dataRef) {
  NPundoHistory* h = dataRef->map.undo;
  if (!h) return;
  bool had = !h->done.empty() || !h->undone.empty();
  h->done.clear();
  h->undone.clear();
  h->bytes = 0;
  h->open = NPundoStep{};
  h->imaged.clear();
  h->rootsAtBegin.clear();
  if (h->depth > 0) h->discard = true;
  if (say && had) npPostMsg("The load cleared the undo history", kNPmsgStatus, dataRef);
}

int npUndoSteps(NPdata* dataRef) {
  return dataRef->map.undo ? static_cast<int>(dataRef->map.undo->done.size()) : 0;
}

int npRedoSteps(NPdata* dataRef) {
  return dataRef->map.undo ? static_cast<int>(dataRef->map.undo->undone.size()) : 0;
}

size_t npUndoBytes(NPdata* dataRef) { return dataRef->map.undo ? dataRef->map.undo->bytes : 0; }

void npUndoFree(NPdata* dataRef) {
  delete dataRef->map.undo;
  dataRef->map.undo = nullptr;
}
