// The node table writer: the 94-column header, one row per node, and the
// whole-file save that never destroys the previous file.
#pragma once
#include <vector>

#include "core/npdata.h"
#include "scene/npnode.h"

// Table kinds the header builder knows.
enum NPtableKind {
  kNPtableNode = 11,
  kNPtableCamera = 24,
  kNPtableGrid = 25,
  kNPtablePin = 26,
  kNPtableModels = 169
};

// Room one row may need; npWriteNodeRow's buffer must hold this much.
constexpr int kNPnodeRowMax = 4096;
// A save writes in chunks of at least this size.
constexpr int kNPwriteChunk = 4194304;

// The header line of a table kind; 0 when the buffer is missing, smaller
// than 5 characters or too small for the line.
int npWriteNodeHeader(char* buffer, int size, int tableKind, NPdata* dataRef);
// One row, line feed included; adds its length to io.bytesWritten.
int npWriteNodeRow(char* buffer, NPnode* node, NPdata* dataRef);
// The same row touching nothing but buffer (at least kNPnodeRowMax bytes),
// so that rows can be formatted on several threads at once.
int npFormatNodeRow(char* buffer, const NPnode* node, const NPdata* dataRef);
// The header (at position 0) and then whole trees from root *position,
// stopping after the tree that takes the block past 4 MiB; *position becomes
// the next root. A tree that does not fit in what is left is not started
// (so a tree larger than the whole buffer is never written here: the file
// save streams instead).
int npWriteNodeBlock(char* buffer, int size, int* position, NPdata* dataRef);
// Writes a whole node table; 1 on success. The table goes to a temporary
// file beside the target, which replaces the old file only once it is
// complete and closed.
int npSaveNodeFile(const char* path, NPdata* dataRef);

// The bytes printf gives for "%d" and "%f" (six decimals, exact rounding);
// each returns the end of what it wrote (at most 12 and 48 characters).
char* npFormatInt(char* p, int value);
char* npFormatFloat(char* p, float value);

//------------------------------------------------------------------------------
// Row order, shared by every writer of node rows

// Whether a node reached from the child list of owner (null for a root) is
// written there: HUD trees never, a link only under the node it belongs to,
// and with selectedOnly only selected nodes.
inline bool npRowWanted(const NPnode* node, const NPnode* owner, bool selectedOnly) {
  if (!node || node->type == kNodeHUD) return false;
  if (node->type == kNodeLink && node->parent != owner) return false;
  return !selectedOnly || node->selected;
}

struct NPwalkStep {
  NPnode* node;
  int next;
};

// Pre-order walk without recursion, so a deep chain cannot exhaust the stack;
// emit(node) takes each row's node and returns false to stop.
template <class Emit>
inline bool npWalkTree(NPnode* root, std::vector<NPwalkStep>& stack, bool selectedOnly, Emit emit) {
  if (!emit(root)) return false;
  stack.clear();
  stack.push_back({root, 0});
  while (!stack.empty()) {
    NPwalkStep& top = stack.back();
    NPnode* node = top.node;
    if (node->type == kNodeLink || top.next >= node->childCount) {
      stack.pop_back();
      continue;
    }
    int index = top.next++;
    NPnode* child = npNodeChild(node, index);
    // A link is written once, at its own entry under its parent.
    if (!npIsLinkOwnerEntry(node, index) || !npRowWanted(child, node, selectedOnly)) continue;
    // A tree can never be deeper than there are nodes; anything else is a cycle.
    if (static_cast<int>(stack.size()) >= kNPnodeMax) return false;
    if (!emit(child)) return false;
    stack.push_back({child, 0});
  }
  return true;
}


// Every node that a node table holds, in the table's order: roots in list
// order without the HUD, each tree parent first, a link once under the node
// it belongs to (with selectedOnly, only selected nodes). visit(node)
// returns false to stop, and then so does this; a tree with a cycle ends
// where the cycle begins and the next tree follows, as in the file save.
template <class Visit>
bool npForEachNodeRow(NPdata* data, bool selectedOnly, Visit visit) {
  std::vector<NPwalkStep> stack;
  bool stopped = false;
  auto each = [&](NPnode* node) { return (stopped = !visit(node)) == false; };
  for (int r = 0; r < data->map.nodeRootCount; r++) {
    NPnode* root = data->map.node[r];
    if (npRowWanted(root, nullptr, selectedOnly) && !npWalkTree(root, stack, selectedOnly, each) && stopped)
      return false;
  }
  return true;
}
