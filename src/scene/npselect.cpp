/*
 * Keeps the map's record of the active node and applies scene-wide changes to selection, hiding
 * and tags. npSelectNode stores the active node together with the index of its root, which
 * npGetRootIndex finds by climbing the parents. Bulk commands pass a small operation to
 * npTraverseAll, and the current mouse tool decides which one. npPostNodeInfo only reads a node
 * and posts a status line about it.
 */
#include "scene/npselect.h"

#include <cstdio>

#include "core/npdata.h"
#include "scene/nptag.h"

void npSelectNode(NPnode* node, void* dataRef) {
  NPdata* data = static_cast<NPdata*>(dataRef);
  NPmap& map = data->map;
  // Null asks for the current camera.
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
    // A HUD fills its own slot and leaves currentNode and nodeRootIndex as they were.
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

int npGetRootIndex(NPnode* node, void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  if (!node) return 0;
  NPnode* top = node;
  while (top->parent) top = top->parent;
  for (int i = 0; i < map.nodeRootCount; i++)
    if (map.node[i] == top) return i;
  // Index 0 also answers for a null node and for a top outside the root list, so 0 alone does not
  // prove a match.
  return 0;
}

// Children come before their node. A link is listed under both its ends, so op may meet it twice
// and must bear repeating; op must not change child lists, which are walked by index.
void npTraverseTree(NPnodeOp op, NPnode* node, void* dataRef) {
  for (int i = 0; i < node->childCount; i++) npTraverseTree(op, node->child[i], dataRef);
  op(node, dataRef);
}

void npTraverseAll(NPnodeOp op, void* dataRef) {
  NPmap& map = static_cast<NPdata*>(dataRef)->map;
  for (int i = 0; i < map.nodeRootCount; i++) npTraverseTree(op, map.node[i], dataRef);
}

namespace {
void npHidePinByBranch(NPnode* node, void* dataRef) {
  if (node->type != kNodePin) return;
  int threshold = static_cast<NPdata*>(dataRef)->io.selectBranch;
  node->hide = (threshold >= 0 && node->branchLevel >= threshold) ? 1 : 0;
}
void npUntagPin(NPnode* node, void*) {
  if (node->type == kNodePin) node->tagMode = 0;
}
void npSelectPin(NPnode* node, void*) {
  if (node->type == kNodePin) node->selected = 1;
}
void npDeselectNode(NPnode* node, void*) { node->selected = 0; }
}  // namespace

void npSelectAll(int nodeType, void* dataRef) {
  NPdata* data = static_cast<NPdata*>(dataRef);
  if (nodeType == kNodeCamera) {
    npPostMsg("err 0000 - npSelectAll camera not implemented", kNPmsgNotImplemented, dataRef);
    return;
  }
  if (nodeType == kNodeGrid) {
    npPostMsg("err 0000 - npSelectAll grid not implemented", kNPmsgNotImplemented, dataRef);
    return;
  }
  if (data->io.mouse.tool == kNPtoolHide) {
    // Steps through 3, 2, 1, 0, -1 and back to 3. At 2, pins of branchLevel 2 and deeper hide; at
    // -1 all pins show.
    data->io.selectBranch--;
    if (data->io.selectBranch < -1) data->io.selectBranch = 3;
    npTraverseAll(npHidePinByBranch, dataRef);
  } else if (data->io.mouse.tool == kNPtoolTag) {
    npTraverseAll(npUntagPin, dataRef);
  } else {
    data->map.selectAll = !data->map.selectAll;
    // Selecting marks pins alone, while deselecting clears nodes of every type.
    npTraverseAll(data->map.selectAll ? npSelectPin : npDeselectNode, dataRef);
  }
}

// The children's flags are read before they are set. The first hiding call on a node with a
// visible child therefore hides what lies below and leaves the node showing; a second call finds
// all children hidden and hides the node too.
void npHideBranches(bool hide, NPnode* node, void* dataRef) {
  if (!hide) node->hide = 0;
  bool allHidden = true;
  for (int i = 0; i < node->childCount; i++) {
    NPnode* child = node->child[i];
    if (!child->hide) allHidden = false;
    npHideBranches(hide, child, dataRef);
    child->hide = hide ? 1 : 0;
  }
  node->hide = (hide && allHidden) ? 1 : 0;
}

void npPostNodeInfo(NPnode* node, void* dataRef) {
  if (!node) return;
  const char* role;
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
    std::snprintf(msg, sizeof msg, "%s level: %-3d id: %-6d", typeText, node->branchLevel + 1,
                  node->id);
  }
  npPostMsg(msg, kNPmsgStatus, dataRef);
}
