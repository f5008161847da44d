// Click actions of the tools on a picked node, and the HUD buttons.
#include <cstdio>

#include "console/npconsole.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "input/npmouse.h"
#include "render/nphud.h"
#include "render/nppick.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npundo.h"

namespace {


// The node writer limits the stamped save to the selection and lifts the limit afterwards.
void npSaveSelectedRequest(NPdata* data) {
  // Set ahead of the command, so the limit is already in place whenever the save it asks for runs.
  data->io.saveSelected = 1;
  npCtrlCommand(kNPcmdSaveStamped, data);
}

bool npTagEditorOpen(NPdata* data) { return data->io.gl.hud.console.mode == kNPconsoleTag; }

// Builds a link over two clicks, with m->targetNode holding end A in between; null means the next
// click chooses A. A right click while A waits never gets here, because npPick cancels it first.
void npLinkClick(NPnode* node, NPdata* data) {
  NPmouse* m = &data->io.mouse;
  char msg[kNPmsgLengthMax];
  // Tested before targetNode is looked at, so clicking a link by mistake leaves a waiting A in
  // place.
  if (node->type == kNodeLink) {
    npPostMsg("Graph (edge) link ends must be nodes", kNPmsgWarn, data);
    return;
  }
  NPnode* a = m->targetNode;
  if (a) {
    // Each end needs room for one more child. When either is full, A stays in targetNode and the
    // next click can try another B.
    if (a->childCount < kNPnodeChildMax && node->childCount < kNPnodeChildMax) {
      NPnode* link = npNodeNewLink(a, node, data);
      // The tree code clears link A whenever it frees a node; read A's id first
      int aID = a->id;
      // Cleared before the null test, so a failed creation also ends the pair and the next click
      // chooses a new A.
      m->targetNode = nullptr;
      if (!link) return;
      NPnode* far = npNodeChild(link, 0);
      std::snprintf(msg, sizeof(msg), "New Link id: %d from id: %d to id: %d", link->id, aID,
                    far ? far->id : 0);
      npPostMsg(msg, kNPmsgStatus, data);
    } else {
      std::snprintf(msg, sizeof(msg), "Cannot Link node B id: %d - exceeds child max", node->id);
      npPostMsg(msg, kNPmsgWarn, data);
      npPostMsg("Pick different Link B - or R-click to Cancel", kNPmsgWarn, data);
    }
    return;
  }
  // A full node is turned away as A at once, instead of after B has been picked too.
  if (node->childCount >= kNPnodeChildMax) {
    std::snprintf(msg, sizeof(msg), "Cannot Link node A id: %d - exceeds child max", node->id);
    npPostMsg(msg, kNPmsgWarn, data);
    npPostMsg("Pick new Link A", kNPmsgWarn, data);
    return;
  }
  m->targetNode = node;
  if (node->recordID != 0)
    std::snprintf(msg, sizeof(msg), "Link node A selected id: %d record: %d - now pick B", node->id,
                  node->recordID);
  else
    std::snprintf(msg, sizeof(msg), "Link node A selected id: %d - now pick B", node->id);
  npPostMsg(msg, kNPmsgStatus, data);
}

// A left click opens the editor if needed and steps the node's tag mode between 1 and 2; a right
// click sets it to 0 and closes the editor.
void npTagClick(NPnode* node, bool right, NPdata* data) {
  npUndoTouch(node, data);
  if (right) {
    node->tagMode = 0;
    npTagEdit(false, data);
    return;
  }
  if (!npTagEditorOpen(data)) npTagEdit(true, data);
  // The editor works on the node that was current when it opened or was clicked before
  // A loaded tag mode may be any int, so it is brought into range first.
  if (node->tagMode <= 0 || node->tagMode > 2) node->tagMode = 0;
  // Clicking the same node again takes 0 to 1, 1 to 2, and 2 by way of 3 back to 1. On another
  // node a mode of 1 or 2 stays as it is, and 0 becomes 1.
  if (node == data->map.previousNode) node->tagMode++;
  if (node->tagMode == 0 || node->tagMode > 2) node->tagMode = 1;
}

// A right click flips this node alone and leaves the rest of the selection. A left click on an
// unselected node replaces the selection; on a selected one it keeps the whole group.
void npSelectClick(NPnode* node, bool right, NPdata* data) {
  npUndoTouch(node, data);
  if (right) {
    node->selected = !node->selected;
    return;
  }
  if (!node->selected) npCtrlCommand(kNPcmdSelectNone, data);
  node->selected = 1;
}

}  // namespace

void npToolClick(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node) return;
  NPmouse* m = &data->io.mouse;
  // The button is read from the live state, so it must still count as held here. For Select, which
  // picks on release, npButtonEvent raises buttonR around the call.
  bool right = m->buttonR;

  // HUD items are handled before the pick-mode test, so the buttons also work in camera mode,
  // including the one that leaves it.
  if (node->type == kNodeHUD) {
    if (m->tool == kNPtoolTag) npTagEdit(false, data);
    npHUDButton(node, data);
    return;
  }
  if (m->pickMode == kNPmodeCamera || m->tool < kNPtoolSelect || m->tool > kNPtoolSetLow) return;

  switch (m->tool) {
    case kNPtoolCreate:
      if (!node->selected) npCtrlCommand(kNPcmdSelectNone, data);
      // Only a request: npButtonEvent carries it out on release if the press was a click, creating
      // for the left button and deleting for the right. npMouseDrag drops it once the pointer has
      // travelled too far.
      m->createRequest = 1;
      break;
    case kNPtoolLink: npLinkClick(node, data); break;
    case kNPtoolTopo: npCtrlCommand(right ? kNPcmdTopoPrevious : kNPcmdTopoNext, data); break;
    case kNPtoolGeometry:
      npCtrlCommand(right ? kNPcmdGeometryPrevious : kNPcmdGeometryNext, data);
      break;
    case kNPtoolColor: npCtrlCommand(right ? kNPcmdColorPrevious : kNPcmdColorNext, data); break;
    case kNPtoolTexture:
      npCtrlCommand(right ? kNPcmdTexturePrevious : kNPcmdTextureNext, data);
      break;
    // Here the left click takes the Down command and the right click Up.
    case kNPtoolAlpha: npCtrlCommand(right ? kNPcmdAlphaUp : kNPcmdAlphaDown, data); break;
    case kNPtoolChannel:
      npCtrlCommand(right ? kNPcmdChannelPrevious : kNPcmdChannelNext, data);
      break;
    case kNPtoolSetHigh: npCtrlCommand(right ? kNPcmdSetHighOff : kNPcmdSetHigh, data); break;
    case kNPtoolSetLow: npCtrlCommand(right ? kNPcmdSetLowOff : kNPcmdSetLow, data); break;
    case kNPtoolFreeze: npCtrlCommand(kNPcmdFreeze, data); break;
    case kNPtoolHide:
      npHideBranches(right, node, data);
      npPostMsg(right ? "Hide Branches" : "Show Branches", kNPmsgStatus, data);
      break;
    case kNPtoolTag: npTagClick(node, right, data); break;
    case kNPtoolSelect:
    case kNPtoolCombo:
    case kNPtoolMove:
    case kNPtoolRotate:
    case kNPtoolSize: npSelectClick(node, right, data); break;
    default: break;
  }
}

// Types 5 to 12 each have their own action; 13 to 25 choose a tool directly.
void npHUDButton(NPnode* hudItem, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!hudItem) return;
  NPmouse* m = &data->io.mouse;
  int type = hudItem->hudType;

  switch (type) {
    case 5:
      hudItem->childIndex = !hudItem->childIndex;
      npPostMsg(hudItem->childIndex ? "Display Heading" : "Display Compass", kNPmsgStatus, data);
      return;
    case 6:
      hudItem->childIndex = !hudItem->childIndex;
      npPostMsg(hudItem->childIndex ? "Display Ratio" : "Display Tilt", kNPmsgStatus, data);
      return;
    case 7: data->io.axisX = !data->io.axisX; npShowAxes(data); return;
    case 8: data->io.axisY = !data->io.axisY; npShowAxes(data); return;
    case 9: data->io.axisZ = !data->io.axisZ; npShowAxes(data); return;
    case 10:
      // Steps the mode and wraps from pin to camera. The matching node is selected here, since
      // npSetPickMode is not involved.
      m->pickMode++;
      if (m->pickMode > kNPmodePin) m->pickMode = kNPmodeCamera;
      if (m->pickMode == kNPmodeCamera) {
        npSelectNode(data->map.currentCam, data);
        m->tool = kNPtoolMove;
      } else if (m->pickMode == kNPmodeGrid) {
        // Before any grid was active the main grid stands in, as for the grid command
        NPnode* grid = data->map.selectedGrid ? data->map.selectedGrid : data->map.node[kNProotGrid];
        npSelectNode(grid, data);
      } else {
        npSelectNode(data->map.selectedPinNode, data);
      }
      npShowPickMode(hudItem, data);
      npShowTool(nullptr, data);
      return;
    case 11:
      // Camera mode keeps the Move tool that button 10 set.
      if (m->pickMode == kNPmodeCamera) return;
      // A right click steps back; both ends wrap, so the tool stays between kNPtoolSelect and
      // kNPtoolSetLow.
      m->tool += m->buttonR ? -1 : 1;
      if (m->tool < kNPtoolSelect) m->tool = kNPtoolSetLow;
      if (m->tool > kNPtoolSetLow) m->tool = kNPtoolSelect;
      npShowTool(hudItem, data);
      return;
    case 12:
      npPostMsg("Save Selected Items", kNPmsgStatus, data);
      npSaveSelectedRequest(data);
      return;
    default: break;
  }
  if (type >= 13 && type <= 25) {
    // Leaves camera mode first, where npToolClick would ignore the new tool on nodes.
    npSetPickMode(kNPmodePin, data);
    // Type 13 gives tool 1 and type 25 gives tool 13, which also opens the tag editor.
    m->tool = type - 12;
    npShowTool(nullptr, data);
    if (type == 25) npTagEdit(true, data);
  }
}

NPnode* npPick(int x, int y, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  NPconsole* console = &data->io.gl.hud.console;

  // A right click with a waiting link end cancels instead of picking
  if (m->buttonR && m->tool == kNPtoolLink && m->targetNode) {
    m->targetNode = nullptr;
    m->pickID = 0;
    npPostMsg("Cancelled, select a new Link A", kNPmsgStatus, data);
    return nullptr;
  }

  int id = npPickId(x, y, data);
  // Background, outlines and the region box decode above the id range
  if (id < 0 || id > kNPnodeIDMax) id = 0;
  // Now 0 for background or a valid index into nodeID; npButtonEvent later reads it to choose
  // between dragging a node and steering the camera.
  m->pickID = id;

  NPnode* node = nullptr;
  if (id != 0) {
    node = data->map.nodeID ? data->map.nodeID[id] : nullptr;
    if (node) {
      // Must precede npSelectNode, so that an open tag is finished while its own node is still
      // current.
      if (console->mode == kNPconsoleTag) npConsoleExecute(console, data);
      // HUD items are not selected, so a button's command still acts on the node that was current.
      if (node->type != kNodeHUD) {
        // Read before the selection changes, so that clicking the current node again does not post
        // its details twice.
        bool wasCurrent = data->map.currentNode == node;
        npSelectNode(node, data);
        if (!wasCurrent && console->mode != kNPconsoleTag) npPostNodeInfo(node, data);
      }
      // Follows the selection because npTagEdit copies currentNode into previousNode when it opens
      // the editor.
      npToolClick(node, data);
      npConsoleEndCommand(console, data);
    } else {
      // An id without a node counts as background, for the Create test below and for the drag
      // mode.
      m->pickID = 0;
    }
  }

  // Create also works on empty background, but only without the right button, whose release would
  // issue the delete command.
  if (m->pickID == 0 && m->tool == kNPtoolCreate && !m->buttonR && m->pickMode != kNPmodeCamera)
    m->createRequest = 1;
  return node;
}
