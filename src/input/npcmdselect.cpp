// Creation, deletion, navigation, selection, pick modes, tools and the
// test scene.
#include <cstdio>

#include "input/npctrl.h"
#include "input/npctrlint.h"
#include "render/nphud.h"
#include "scene/npcamera.h"
#include "scene/npfind.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npundo.h"

namespace {

// Arrow commands in camera pick mode turn the camera.
int npCameraArrow(int c) {
  // Start and stop commands are both mapped, so releasing the key ends the turn its press began. 0
  // means the command is no arrow and takes its normal way.
  switch (c) {
    case kNPcmdNext: return kNPcmdTurnYMinus;
    case kNPcmdNextOff: return kNPcmdTurnYMinusOff;
    case kNPcmdPrevious: return kNPcmdTurnYPlus;
    case kNPcmdPreviousOff: return kNPcmdTurnYPlusOff;
    case kNPcmdChild: return kNPcmdTurnXPlus;
    case kNPcmdChildOff: return kNPcmdTurnXPlusOff;
    case kNPcmdParent: return kNPcmdTurnXMinus;
    case kNPcmdParentOff: return kNPcmdTurnXMinusOff;
    default: return 0;
  }
}

// A step of +1/-1 that wraps within first..last, or with shift an
// accelerated step (counter squared) clamped to first..last.
int npStepIndex(int index, int dir, int first, int last, NPdata* data) {
  // Computed wide: the counter grows while shift is held.
  long long at = index;
  if (npCtrlShift(data)) {
    int& counter = data->io.key.skipCount;
    // The counter sets the pace: repeated steps from index 10 go to 11, 15 and 24, adding 1, 4 and
    // 9. At its cap of 65536 the square no longer fits 32 bits, which is why at is wide.
    if (counter < 65536) counter++;
    at += dir * static_cast<long long>(counter) * counter;
    if (at < first) at = first;
    if (at > last) at = last;
  } else {
    // A step without shift ends the run, so the next one with shift starts slowly again.
    data->io.key.skipCount = 0;
    at += dir;
    if (at > last) at = first;
    if (at < first) at = last;
  }
  return static_cast<int>(at);
}

// Moves among siblings for a branch node and among the pin roots for a pin root. The fixed roots
// do not step to one another; from them the current child is selected instead.
void npNextPrevious(int dir, NPnode* p, NPdata* data) {
  NPmap& map = data->map;
  int rootIndex = npGetRootIndex(p, data);
  if (p->branchLevel > 0) {
    NPnode* parent = p->parent;
    if (parent && parent->childCount > 0) {
      // The step starts from the parent's childIndex, not from p's own place, and is stored there,
      // so the parent remembers which child was last visited.
      parent->childIndex = npStepIndex(parent->childIndex, dir, 0, parent->childCount - 1, data);
      npCtrlSelectIfActive(parent->child[parent->childIndex], data);
    }
  } else if (rootIndex >= 4) {
    // Starting at kNProotFixedCount keeps the step among the pin roots; wrapping never lands on a
    // camera or grid root.
    int index = npStepIndex(map.nodeRootIndex, dir, kNProotFixedCount, map.nodeRootCount - 1, data);
    npCtrlSelectIfActive(map.node[index], data);
  } else {
    npCtrlSelectIfActive(npNodeChild(p, p->childIndex), data);
  }
  // Both come after the selection, since the info posted is that of the node that is current by
  // then.
  npUpdateCamTarget(data);
  npPostNodeInfo(map.currentNode, data);
}

void npPostNew(NPnode* node, NPdata* dataRef) {
  const char* kind = node->type == kNodeCamera ? "New camera " : node->type == kNodeGrid ? "New grid " : "New pin ";
  // Levels are shown from 1, so a root, with branchLevel 0, reads as level 1.
  npPostMsgf(kNPmsgStatus, dataRef, "%sid: %-7d level: %d", kind, node->id, node->branchLevel + 1);
}

// A root pin with one child pin; returns the root.
NPnode* npNewPinTree(NPdata* dataRef) {
  NPnode* root = npNodeNew(kNodePin, nullptr, dataRef);
  // The child may be refused when the scene is full; the root is returned all the same. Null means
  // that not even the root could be made.
  if (root) npNodeNew(kNodePin, root, dataRef);
  return root;
}

// Decides by the kind of p, its level and shift where the new node goes. The order of the tests
// matters: a scene without pins gets its first tree before the type of p is looked at.
void npCmdNew(NPnode* p, NPdata* data) {
  bool shift = npCtrlShift(data);
  NPnode* created = nullptr;
  // In grid or camera mode on such a node, "new" makes one of its kind even
  // in a scene that has no pins yet.
  int mode = data->io.mouse.pickMode;
  bool ofItsKind = (p->type == kNodeGrid && mode == kNPmodeGrid) || (p->type == kNodeCamera && mode == kNPmodeCamera);
  if (data->map.nodeRootCount <= kNProotFixedCount && !ofItsKind) {
    created = npNewPinTree(data);
    if (created) npSelectNode(created, data);
  } else if (p->type == kNodeCamera || p->type == kNodeGrid) {
    // A camera or grid directly below its root gets a sibling, or with shift a child. On the root
    // itself and on deeper levels the new node always becomes a child of p.
    NPnode* parent = (p->branchLevel == 1 && !shift) ? p->parent : p;
    created = npNodeNew(p->type, parent, data);
    if (created) npSelectNode(created, data);
  } else if (p->type == kNodePin && p->branchLevel == 0 && p->childCount > 0 && !shift) {
    // A root pin that already has children starts another tree. One without children, or with
    // shift held, falls through to the last branch and gets a child.
    created = npNewPinTree(data);
    if (created) npSelectNode(created, data);
  } else if (p->type == kNodeLink) {
    // A link's child list holds its far end; the new pin goes beside it.
    created = p->parent ? npNodeNew(kNodePin, p->parent, data) : npNewPinTree(data);
  } else {
    created = npNodeNew(kNodePin, p, data);
  }
  npUpdateCamTarget(data);
  if (created) npPostNew(created, data);
}

// Preset of a camera: the main camera has 0, child i of a camera has i + 1,
// the preset it was built with. The camera's own place among its siblings
// counts, not the parent's childIndex, which a pick or a new camera moves.
int npCameraPresetOf(NPnode* cam) {
  int i = npCtrlSiblingIndex(cam);
  return i >= 0 ? i + 1 : 0;
}

// Each use inside the camera tree goes one camera on: with two cameras below the root the order is
// root, first, second, root. Shift stays on the camera and resets it to its preset. From outside
// the tree the current camera is selected first, without a step.
void npCmdCameraMode(NPnode* p, NPdata* data) {
  NPmap& map = data->map;
  bool shift = npCtrlShift(data);
  data->io.mouse.tool = kNPtoolMove;
  if (data->io.mouse.pickMode != kNPmodeCamera) {
    data->io.mouse.pickMode = kNPmodeCamera;
    npPostMsg("mode: Camera", kNPmsgStatus, data);
  }
  const char* prefix = "";
  NPnode* cam = nullptr;
  if (npGetRootIndex(p, data) == 1) {
    if (shift) {
      npCameraPreset(p, npCameraPresetOf(p));
      prefix = "Reset ";
      cam = p;
    } else if (p == map.node[kNProotCamera]) {
      cam = npNodeChild(p, 0);
      if (cam) {
        // Keeps the root's childIndex in line with the camera chosen here, as the sibling step
        // below does.
        p->childIndex = 0;
      } else {
        npPostMsg("Select auxillary root", kNPmsgStatus, data);
        cam = p;
      }
    } else if (p->parent) {
      int i = npCtrlSiblingIndex(p);
      if (i >= 0 && i + 1 < p->parent->childCount) {
        p->parent->childIndex = i + 1;
        cam = p->parent->child[i + 1];
      } else {
        // Past the last sibling, or when p is not found among its siblings, the round starts again
        // at the camera root.
        cam = map.node[kNProotCamera];
      }
    } else {
      npPostMsg("Select auxillary root", kNPmsgStatus, data);
      cam = map.node[kNProotCamera];
    }
  } else {
    // Coming from a pin or a grid, this returns to the camera in use; only the next command steps
    // on.
    cam = map.currentCam;
    if (!cam) {
      cam = map.node[kNProotCamera];
      npPostMsg("err 7289 - currentCam is NULL", kNPmsgErr, data);
    }
    if (shift) {
      npCameraPreset(cam, npCameraPresetOf(cam));
      prefix = "Reset ";
    }
  }
  npSelectNode(cam, data);
  npPostMsgf(kNPmsgStatus, data, "%scamera id: %d", prefix, cam->id);
}

// Goes round the grid root and its children as npCmdCameraMode does for cameras, but has no
// presets, so shift changes nothing.
void npCmdGridMode(NPnode* p, NPdata* data) {
  NPmap& map = data->map;
  if (data->io.mouse.pickMode != kNPmodeGrid) {
    data->io.mouse.pickMode = kNPmodeGrid;
    npPostMsg("mode: Grid", kNPmsgStatus, data);
    npShowTool(nullptr, data);
  }
  const char* prefix = "";
  NPnode* grid = nullptr;
  if (npGetRootIndex(p, data) == 2) {
    if (p == map.node[kNProotGrid]) {
      grid = npNodeChild(p, 0);
      if (!grid) {
        prefix = "Select root ";
        grid = p;
      }
    } else if (p->parent) {
      int i = npCtrlSiblingIndex(p);
      grid = (i >= 0 && i + 1 < p->parent->childCount) ? p->parent->child[i + 1] : map.node[kNProotGrid];
    } else {
      prefix = "Select root ";
      grid = map.node[kNProotGrid];
    }
  } else {
    // From outside the grid tree the grid selected last comes back. The grid root stands in when
    // there is none, so that grid is set before its id is printed.
    grid = map.selectedGrid;
    if (!grid) {
      grid = map.node[kNProotGrid];
      npPostMsg("err 6288 - selectedGrid is NULL", kNPmsgErr, data);
    }
  }
  npSelectNode(grid, data);
  npPostMsgf(kNPmsgStatus, data, "%sgrid id: %d", prefix, grid->id);
}

void npCmdPinMode(NPnode* p, NPdata* data) {
  NPmap& map = data->map;
  bool shift = npCtrlShift(data);
  if (data->io.mouse.pickMode != kNPmodePin) {
    data->io.mouse.pickMode = kNPmodePin;
    npPostMsg("mode: Pin", kNPmsgStatus, data);
    npShowTool(nullptr, data);
  }
  int dir = shift ? -1 : 1;
  if (map.nodeRootCount <= kNProotFixedCount) {
    // Without pin roots there is nothing to step to, so the current camera is selected although
    // the mode is now Pin.
    npSelectNode(map.currentCam, data);
  } else if (npCtrlInFixedTree(p, data)) {
    // Coming from a camera or grid, the pin used last comes back, or the first pin root if there
    // was none. Stepping starts with the next command.
    npCtrlSelectIfActive(map.selectedPinNode ? map.selectedPinNode : map.node[4], data);
  } else if (p->branchLevel > 0) {
    int i = npCtrlSiblingIndex(p);
    if (i >= 0) {
      int count = p->parent->childCount;
      // Adding count keeps the left side of % from going negative: from child 0 of 3 with shift,
      // (0 - 1 + 3) % 3 is 2, the last child.
      i = (i + dir + count) % count;
      npCtrlSelectIfActive(p->parent->child[i], data);
    }
  } else {
    int first = kNProotFixedCount, last = map.nodeRootCount - 1;
    // Steps from the current root index and wraps among the pin roots only, leaving out the fixed
    // ones.
    int i = map.nodeRootIndex + dir;
    if (i > last) i = first;
    if (i < first) i = last;
    npCtrlSelectIfActive(map.node[i], data);
  }
  npUpdateCamTarget(data);
  npPostNodeInfo(map.currentNode, data);
}

// Steps through XYZ, XY, X, Y, Z and back to XYZ by looking at the flags themselves, with no
// separate counter.
void npCmdAxes(NPdata* data) {
  uint8_t& x = data->io.axisX;
  uint8_t& y = data->io.axisY;
  uint8_t& z = data->io.axisZ;
  const char* msg;
  if (x && y && z) {
    z = 0;
    msg = "axes: XY";
  } else if (x && y && !z) {
    y = 0;
    msg = "axes: X";
  } else if (x && !y && !z) {
    x = 0;
    y = 1;
    msg = "axes: Y";
  } else if (!x && y && !z) {
    y = 0;
    z = 1;
    msg = "axes: Z";
  } else {
    // Reached from Z alone, and also from mixes outside the round such as XZ or no axis, so any
    // state gets back into it.
    x = y = z = 1;
    msg = "axes: XYZ";
  }
  npPostMsg(msg, kNPmsgStatus, data);
}

void npDeleteSelected(NPdata* data) {
  int selected = 0;
  // Returns how many nodes went, branches included, and sets selected to how many were marked; the
  // two differ when a marked node has children.
  int gone = npNodeDeleteSelected(&selected, data);
  if (!selected)
    npPostMsg("No node is selected: nothing deleted", kNPmsgStatus, data);
  else
    npPostMsgf(kNPmsgStatus, data, "Deleted %d nodes: %d selected with their branches", gone, selected);
}

void npStepTool(int dir, NPdata* data) {
  int& tool = data->io.mouse.tool;
  tool += dir;
  // Tools number from 1 to 18 and wrap both ways: one step back from 1 gives 18.
  if (tool < 1) tool = 18;
  if (tool > 18) tool = 1;
  npShowTool(nullptr, data);
}

}  // namespace

// Runs one command on p, or on the active camera when p is null. Arrows in camera mode are dealt
// with before the switch, which would otherwise change the selection.
void npCtrlSelect(int command, NPnode* p, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  if (!p) p = npGetActiveCam(dataRef);
  if (!p) return;

  if (int turn = npCameraArrow(command)) {
    if (data->io.mouse.pickMode == kNPmodeCamera) {
      // Only the current camera turns. For another node the arrow is still used up by the return
      // below, so it does not move the selection either.
      if (p == map.currentCam) npCtrlMotion(turn, p, dataRef);
      return;
    }
  }

  switch (command) {
    case kNPcmdNew:
      npCmdNew(p, data);
      break;
    case kNPcmdDelete:
      // p may no longer exist after this, so nothing below uses it.
      npNodeDelete(p, dataRef);
      npUpdateCamTarget(dataRef);
      break;
    case kNPcmdNext:
      npNextPrevious(1, p, data);
      break;
    case kNPcmdPrevious:
      npNextPrevious(-1, p, data);
      break;
    case kNPcmdChild: {
      NPnode* child = npNodeChild(p, p->childIndex);
      if (!child) {
        npPostMsg("err 3582 - child node is NULL", kNPmsgErr, dataRef);
        break;
      }
      if (npCtrlShift(data)) {
        // Shift follows the remembered child of each node down to the end of the branch. It stops
        // at a link, because the child of a link is its far end and would lead out of this branch.
        while (child->type != kNodeLink && child->childCount > 0 && npNodeChild(child, child->childIndex))
          child = child->child[child->childIndex];
      }
      npCtrlSelectIfActive(child, dataRef);
      break;
    }
    case kNPcmdParent:
      if (!p->parent) {
        npPostMsg(npCtrlShift(data) ? "err 3584 - parent node has NULL parent"
                                    : "err 3585 - parent node has NULL parent",
                  kNPmsgErr, dataRef);
        break;
      }
      if (npCtrlShift(data)) {
        NPnode* root = p;
        while (root->parent) root = root->parent;
        npCtrlSelectIfActive(root, dataRef);
      } else {
        npCtrlSelectIfActive(p->parent, dataRef);
      }
      break;
    case kNPcmdCameraMode:
      npCmdCameraMode(p, data);
      break;
    case kNPcmdGridMode:
      npCmdGridMode(p, data);
      break;
    case kNPcmdPinMode:
      npCmdPinMode(p, data);
      break;
    case kNPcmdSelectOn:
      // Called before the change, so that undo can record the state p had until now.
      npUndoTouch(p, dataRef);
      p->selected = 1;
      break;
    case kNPcmdSelectOff:
      // A node that is not selected stays as it is, so it needs no undo entry.
      if (p->selected) npUndoTouch(p, dataRef);
      p->selected = 0;
      break;
    case kNPcmdSelectToggle:
      npUndoTouch(p, dataRef);
      p->selected = !p->selected;
      break;
    case kNPcmdSelectAll:
      npSelectAll(kNodePin, dataRef);
      if (data->io.mouse.tool == kNPtoolHide)
        npPostMsg("Hide ALL nodes with level > 1", kNPmsgStatus, dataRef);
      else if (data->io.mouse.tool == kNPtoolTag)
        npPostMsg("Toggle ALL Text Tags", kNPmsgStatus, dataRef);
      else
        npPostMsg("Select ALL", kNPmsgStatus, dataRef);
      break;
    case kNPcmdSelectNone:
      npCtrlApplySelected(kNPcmdSelectOff, dataRef);
      // After the marks are cleared p is made the current node again, so the next command has a
      // node to work on.
      npSelectNode(p, dataRef);
      if (data->io.mouse.tool == kNPtoolHide)
        npPostMsg("Show ALL Nodes", kNPmsgStatus, dataRef);
      else if (data->io.mouse.tool == kNPtoolTag)
        npPostMsg("Hide ALL Text Tags", kNPmsgStatus, dataRef);
      break;
    case kNPcmdAxes:
      npCmdAxes(data);
      break;
    case kNPcmdFindNext:
      npFindStep(npCtrlShift(data) ? -1 : 1, data);
      break;
    case kNPcmdFindPrevious:
      npFindStep(-1, data);
      break;
    case kNPcmdDeleteSelected:
      npDeleteSelected(data);
      break;
    case kNPcmdToolNext:
      npStepTool(npCtrlShift(data) ? -1 : 1, data);
      break;
    case kNPcmdToolPrevious:
      npStepTool(-1, data);
      break;
    default:
      break;
  }
}

namespace {

// One tree of the test scene: a root and eight pins below it.
NPnode* npTestTree(NPfloatXYZ position, NPdata* dataRef) {
  NPnode* root = npNodeNew(kNodePin, nullptr, dataRef);
  if (!root) return nullptr;
  root->translate = position;
  root->colorIndex = 0;
  NPnode* a = npNodeNew(kNodePin, root, dataRef);
  // A refused node ends the tree early, but the root is still returned, so the caller can select
  // it and see from its childCount whether anything was added.
  if (!a) return root;
  a->colorIndex = 14;
  const int bIndex[4] = {1, 14, 1, 2};
  NPnode* b = nullptr;
  for (int n = 0; n < 4; n++) {
    b = npNodeNew(kNodePin, a, dataRef);
    if (!b) return root;
    b->colorIndex = bIndex[n];
  }
  // b still points to the fourth pin of the loop, so both of these hang below that one and the
  // other three stay leaves.
  NPnode* c1 = npNodeNew(kNodePin, b, dataRef);
  NPnode* c3 = npNodeNew(kNodePin, b, dataRef);
  if (c1) c1->colorIndex = 1;
  if (!c3) return root;
  c3->colorIndex = 3;
  if (NPnode* d = npNodeNew(kNodePin, c3, dataRef)) d->colorIndex = 4;
  return root;
}

}  // namespace

// Builds a block of test trees, selects the last one and ends in camera mode.
void npCtrlTestScene(int command, NPdata* dataRef) {
  if (command != kNPcmdTestGrid) return;
  NPdata* data = dataRef;
  NPmap& map = data->map;
  NPfloatXYZ offset = {0, 0, 0};
  // The index is checked against the root count first, as it may not name a root.
  NPnode* anchor = (map.nodeRootIndex >= 0 && map.nodeRootIndex < map.nodeRootCount) ? map.node[map.nodeRootIndex]
                                                                                      : nullptr;
  // The block is laid out around the current root, so a second one can be put elsewhere. With alt,
  // or while the first pin root is current, it is built around the origin.
  if (!npCtrlAlt(data) && map.nodeRootIndex != 4 && anchor) offset = anchor->translate;

  NPnode* last = nullptr;
  bool full = false;
  for (int k = 0; k < kNPtestGridZ && !full; k++) {
    for (int j = -kNPtestGridY / 2; j < kNPtestGridY / 2 && !full; j++) {
      for (int i = -kNPtestGridX / 2; i < kNPtestGridX / 2 && !full; i++) {
        // Trees stand 5 apart in x and y and 10 in z. The x and y counts run from minus half to
        // one below half: a side of 4 gives -10, -5, 0 and 5.
        NPfloatXYZ position = {5.0f * i + offset.x, 5.0f * j + offset.y, 10.0f * k + offset.z};
        NPnode* root = npTestTree(position, dataRef);
        // A refused node means a capacity limit: stop building.
        if (!root || root->childCount == 0) full = true;
        if (root) last = root;
      }
    }
  }
  // Only the last tree is selected, once, after the build. Even an incomplete tree counts, as long
  // as its root was made.
  if (last) npSelectNode(last, dataRef);
  // Takes the current node as it is after the selection. When that is a pin, camera mode returns
  // to the current camera instead of stepping to the next one.
  npCtrlSelect(kNPcmdCameraMode, map.currentNode, dataRef);
}
