/*
 * Keeps track of the active node and applies selection, hiding and untagging to whole trees.
 * npSelectNode records the active node in the context's map, along with the last node picked of
 * its kind, and npGetRootIndex tells which root it stands under. Bulk changes go through
 * npTraverseAll, which hands each root to npTraverseTree with a small per-node operation;
 * npSelectAll picks that operation from the current mouse tool. Each operation calls npUndoTouch
 * before it writes to a node.
 */
#include "scene/npselect.h"

#include <cstdio>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "scene/nptag.h"
#include "scene/npundo.h"

// A null node stands for the current camera. A HUD node is recorded in selectedHUD alone, so the
// active node and its root index stay as they were; an unknown type leaves them alone too.
void npSelectNode(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  if (!node) node = map.currentCam;
  if (!node) {
    npPostMsg("Err 6841 - currentCam is NULL", kNPmsgErr, dataRef);
    return;
  }
  map.previousNode = map.currentNode;
  int rootIndex = npGetRootIndex(node, dataRef);
  switch (node->type) {
    case kNodeCamera:
      map.currentCam = node;
      break;
    case kNodePin:
    case kNodeLink:
      map.selectedPinIndex = rootIndex;
      map.selectedPinNode = node;
      break;
    case kNodeGrid:
      map.selectedGrid = node;
      break;
    case kNodeHUD:
      map.selectedHUD = node;
      return;
    default:
      npPostMsg("Err 6842 - node type unknown", kNPmsgErr, dataRef);
      return;
  }
  map.currentNode = node;
  map.nodeRootIndex = rootIndex;
}

// Climbs to the top of the tree, then searches the root list for it. The result 0 is ambiguous: it
// means the first root, a null node or a top that is not listed.
int npGetRootIndex(NPnode* node, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  if (!node) return 0;
  NPnode* top = node;
  while (top->parent) top = top->parent;
  for (int i = 0; i < map.nodeRootCount; i++)
    if (map.node[i] == top) return i;
  return 0;
}

// Children before their parent, without recursion: loaded trees may be as
// deep as the node limit.
void npTraverseTree(NPnodeOp op, NPnode* node, NPdata* dataRef) {
  struct Frame {
    NPnode* node;
    int next;
  };
  std::vector<Frame> stack{{node, 0}};
  while (!stack.empty()) {
    // The push below may move the stack's storage, so next is advanced first and f is not used
    // after the push.
    Frame& f = stack.back();
    if (f.next < f.node->childCount) {
      NPnode* child = f.node->child[f.next++];
      stack.push_back({child, 0});
      continue;
    }
    // A link is listed under both its ends and may come up twice, so an operation must bear being
    // repeated on the same node.
    NPnode* done = f.node;
    stack.pop_back();
    op(done, dataRef);
  }
}

// The fixed roots are walked as well, so operations meant for pins must check the type themselves.
void npTraverseAll(NPnodeOp op, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  for (int i = 0; i < map.nodeRootCount; i++) npTraverseTree(op, map.node[i], dataRef);
}

namespace {
void npHidePinByBranch(NPnode* node, NPdata* dataRef) {
  if (node->type != kNodePin) return;
  npUndoTouch(node, dataRef);
  int threshold = dataRef->io.selectBranch;
  // A threshold of 2 hides pins at levels 2 and deeper and shows those at 0 and 1; -1 shows every
  // pin.
  node->hide = (threshold >= 0 && node->branchLevel >= threshold) ? 1 : 0;
}
void npUntagPin(NPnode* node, NPdata* dataRef) {
  if (node->type != kNodePin) return;
  npUndoTouch(node, dataRef);
  node->tagMode = 0;
}
void npSelectPin(NPnode* node, NPdata* dataRef) {
  if (node->type != kNodePin || node->selected) return;
  npUndoTouch(node, dataRef);
  node->selected = 1;
}
// Unlike npSelectPin this takes any type, so selected nodes that are not pins are cleared too.
void npDeselectNode(NPnode* node, NPdata* dataRef) {
  if (!node->selected) return;
  npUndoTouch(node, dataRef);
  node->selected = 0;
}
}  // namespace

void npSelectAll(int nodeType, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (nodeType == kNodeCamera) {
    npPostItem<kNPerr0000SelectAllCamera>(dataRef);
    return;
  }
  if (nodeType == kNodeGrid) {
    npPostItem<kNPerr0000SelectAllGrid>(dataRef);
    return;
  }
  if (data->io.mouse.tool == kNPtoolHide) {
    // Repeated calls step the threshold 3, 2, 1, 0, -1 and then back to 3, hiding one more level
    // each time until all pins show again.
    data->io.selectBranch--;
    if (data->io.selectBranch < -1) data->io.selectBranch = 3;
    npTraverseAll(npHidePinByBranch, dataRef);
  } else if (data->io.mouse.tool == kNPtoolTag) {
    npTraverseAll(npUntagPin, dataRef);
  } else {
    // The flag alone decides, not what is selected now: it is flipped first, and its new value
    // picks the operation.
    data->map.selectAll = !data->map.selectAll;
    npTraverseAll(data->map.selectAll ? npSelectPin : npDeselectNode, dataRef);
  }
}

// Every node below takes the new state (each child's own result is
// overwritten by its parent), so only the top node's state depends on what
// was hidden before: walked with a stack, as trees may be very deep.
void npHideBranches(bool hide, NPnode* node, NPdata* dataRef) {
  // Must be read before the walk below overwrites the children. With shown children, a first hide
  // leaves the node itself visible and a second hides it; a node without children hides at once.
  bool allHidden = true;
  for (int i = 0; i < node->childCount; i++)
    if (!node->child[i]->hide) allHidden = false;
  std::vector<NPnode*> stack{node};
  while (!stack.empty()) {
    NPnode* n = stack.back();
    stack.pop_back();
    for (int i = 0; i < n->childCount; i++) {
      NPnode* child = n->child[i];
      npUndoTouch(child, dataRef);
      child->hide = hide ? 1 : 0;
      stack.push_back(child);
    }
  }
  npUndoTouch(node, dataRef);
  node->hide = (hide && allHidden) ? 1 : 0;
}

void npPostNodeInfo(NPnode* node, NPdata* dataRef) {
  if (!node) return;
  const char* role;
  // Links are tested first, as they would otherwise be named by level and child count like other
  // nodes.
  if (node->type == kNodeLink)
    role = "edge   ";
  else if (node->branchLevel == 0)
    role = node->childCount ? "root   " : "solo   ";
  else
    role = node->childCount ? "branch " : "leaf   ";

  char typeText[32] = "";
  switch (node->type) {
    case kNodeCamera: std::snprintf(typeText, sizeof typeText, "%s cam ", role); break;
    case kNodeGrid: std::snprintf(typeText, sizeof typeText, "%s grid", role); break;
    case kNodePin: std::snprintf(typeText, sizeof typeText, "%s pin ", role); break;
    case kNodeLink: std::snprintf(typeText, sizeof typeText, "%s link", role); break;
    default: break;
  }

  char msg[kNPmsgLengthMax * 2];
  if (node->recordID != 0) {
    // A link title shows its text, as the tag on screen does.
    char title[kNPtagTitleMax + 1];
    npTagVisibleText(node->tag, title, sizeof title);
    std::snprintf(msg, sizeof msg, "%s level: %-3d id: %-6d rec: %-6d tag: %s", typeText,
                  node->branchLevel + 1, node->id, node->recordID, title);
  } else {
    // Levels are printed from 1, so a root at branchLevel 0 reads as level 1.
    std::snprintf(msg, sizeof msg, "%s level: %-3d id: %-6d", typeText, node->branchLevel + 1,
                  node->id);
  }
  npPostMsg(msg, kNPmsgStatus, dataRef);
}

NPnode* npRegionBox(NPdata* dataRef) {
  NPuser* user = dataRef->ctrl.user[0];
  return user ? user->selectRect : nullptr;
}
