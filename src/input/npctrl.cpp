// Command dispatch, the selection walk, node property commands and motion.
#include "input/npctrl.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "channels/npch.h"
#include "core/nphooks.h"
#include "graph/nplayout.h"
#include "input/npctrlint.h"
#include "media/npmodel.h"
#include "render/npgeometry.h"
#include "render/nplabels.h"
#include "scene/npcamera.h"
#include "scene/nplegend.h"
#include "scene/npselect.h"
#include "scene/npundo.h"

// ---------------------------------------------------------------------------
// Shared helpers

bool npCtrlInFixedTree(NPnode* node, NPdata* dataRef) { return npGetRootIndex(node, dataRef) < 4; }

// The search compares pointers, so the first slot holding the node wins. A root has no parent and
// gives -1 just as a null node does, so -1 alone does not tell the two apart.
int npCtrlSiblingIndex(const NPnode* node) {
  const NPnode* parent = node ? node->parent : nullptr;
  if (!parent) return -1;
  for (int i = 0; i < parent->childCount; i++)
    if (parent->child[i] == node) return i;
  return -1;
}

// A false return leaves the current node as it was, so a caller can go on to try another node.
bool npCtrlSelectIfActive(NPnode* node, NPdata* dataRef) {
  if (!node) return false;
  switch (node->type) {
    case kNodeCamera:
    case kNodePin:
    case kNodeGrid:
    case kNodeLink:
      npSelectNode(node, dataRef);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {
// Steps of cyclic settings, computed wide: a loaded value may be anywhere in
// the int range. Past last (first) the setting starts again at wrapTo.
inline int npStepUp(int value, int last, int wrapTo) {
  // The 1LL makes the sum 64 bits wide, so INT_MAX becomes 2147483648, which is past last and
  // wraps, instead of overflowing. Only the upper end is checked: with last 3, a loaded -5 steps
  // to -4 and climbs from there.
  long long v = value + 1LL;
  return v > last ? wrapTo : static_cast<int>(v);
}
inline int npStepDown(int value, int first, int wrapTo) {
  // Mirror of npStepUp: with first 0 and wrapTo 6, a 0 gives -1 and so 6, while a loaded 100 just
  // steps down to 99.
  long long v = value - 1LL;
  return v < first ? wrapTo : static_cast<int>(v);
}
}  // namespace

namespace {

// Code 20 is left out of the range because npIsGlobalCode claims it.
bool npIsAppCode(int c) { return (c >= 1 && c <= 19) || c == 21 || c == 22; }

bool npIsGlobalCode(int c) {
  return c == 20 || c == 4242 || c == 4304 || c == 4305 || (c >= 4309 && c <= 4312) || c == 4344 ||
         c == 4348;
}

// Codes 4259 to 4261 are select codes here and are also accepted by npCtrlNodePath. npCtrlCommand
// tests this group first, so from there they go straight to npCtrlSelect once; the per-node route
// is taken when npCtrlApplySelected is run with them.
bool npIsSelectCode(int c) {
  return (c >= 4244 && c <= 4255) || c == 4257 || (c >= 4259 && c <= 4263) || (c >= 4265 && c <= 4268) ||
         c == 4277 || c == 4346 || c == 4347 || (c >= kNPcmdFindNext && c <= kNPcmdDeleteSelected);
}

bool npIsNodeCode(int c) {
  return c == 4243 || c == 4307 || c == 4308 || c == 4313 || c == 4314 || c == 4318 || c == 4319 ||
         (c >= 4324 && c <= 4343) || c == 4345;
}

// The node path for one node: property, motion or selection-flag commands.
void npCtrlNodePath(int c, NPnode* node, NPdata* dataRef) {
  // A code outside the three ranges falls through and changes nothing, so unknown commands can
  // reach this point.
  if (!node) return;
  if (npIsNodeCode(c))
    npCtrlNode(c, node, dataRef);
  else if (c >= 4278 && c <= 4303)
    npCtrlMotion(c, node, dataRef);
  else if (c >= 4259 && c <= 4261)
    npCtrlSelect(c, node, dataRef);
}

void npCtrlApplyOne(int c, NPnode* n, NPdata* data) {
  // With the tag or hide tool active the tool decides what happens, before the selected flag is
  // looked at; the command then matters only as kNPcmdSelectOff or anything else.
  int tool = data->io.mouse.tool;
  // These two tools write the node's fields directly below, so the undo record is made here.
  // npCtrlNode and npCtrlMotion make their own.
  if (tool == kNPtoolTag || tool == kNPtoolHide) npUndoTouch(n, data);
  if (tool == kNPtoolTag) {
    // The tool cycles 0, 1, 2, 3, 1 and so never steps back to 0; only kNPcmdSelectOff clears the
    // tag. kNPcmdTagMode in npCtrlNode uses a different cycle, 0, 1, 2, 0.
    if (c == kNPcmdSelectOff)
      n->tagMode = 0;
    else
      n->tagMode = npStepUp(n->tagMode, 3, 1);
    return;
  }
  if (tool == kNPtoolHide) {
    // Nodes at branch level 0 or 1 are never hidden by this tool; any command but kNPcmdSelectOff
    // shows the node again.
    n->hide = (c == kNPcmdSelectOff && n->branchLevel > 1) ? 1 : 0;
    return;
  }
  // The select on and off commands must get through for unselected nodes too, or nothing could be
  // switched on.
  if (n->selected || c == kNPcmdSelectOn || c == kNPcmdSelectOff) {
    // The node is current while the command runs; the caller makes its own
    // current node active again. Making each node active in full would
    // search the root list once per node, far too slow for large scenes.
    data->map.currentNode = n;
    npCtrlNodePath(c, n, data);
  }
}

}  // namespace

void npCtrlApplySelected(int command, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  // Depth first without recursion: a loaded scene may hold very deep chains.
  struct Frame {
    NPnode* node;
    // Index of the child slot to look at next, which lets the walk resume a parent after a child's
    // subtree is done.
    int next;
  };
  std::vector<Frame> stack;
  // Starting past the fixed roots keeps cameras, grids and the HUD out of bulk edits. Root slots
  // may be null and are skipped.
  for (int i = kNProotFixedCount; i < map.nodeRootCount; i++) {
    if (!map.node[i]) continue;
    stack.push_back({map.node[i], 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      NPnode* n = f.node;
      // The children of a link are not entered. For a root A with children B and C the command
      // runs on B, C, then A, because a node is popped only once its slots are used up.
      if (n->type != kNodeLink && f.next < n->childCount) {
        // The index must advance before push_back, which may move the frames and leave f dangling;
        // nothing reads f after the push.
        int index = f.next++;
        // A link is entered once, from its own parent.
        if (n->child[index] && npIsLinkOwnerEntry(n, index)) stack.push_back({n->child[index], 0});
        continue;
      }
      stack.pop_back();
      npCtrlApplyOne(command, n, data);
    }
  }
}

// The groups are tested in order and the first match ends the command; what is left over goes to
// the node path. The result is 0 on every path, including the error, so it tells the caller
// nothing about success.
int npCtrlCommand(int command, NPdata* dataRef) {
  if (!gNPinitialized || !dataRef) {
    fputs("err 6238 -  npCtrlCommand called before initialized\n", stdout);
    return 0;
  }
  NPdata* data = dataRef;

  if (command == kNPcmdKeyHelp) {
    data->io.gl.hud.drawKeyHelp = !data->io.gl.hud.drawKeyHelp;
    return 0;
  }
  if (command == kNPcmdLabels) {
    NPhud& hud = data->io.gl.hud;
    hud.labelMode = npLabelModeNext(hud.labelMode);
    npPostMsgf(kNPmsgStatus, dataRef, "labels: %s", npLabelModeName(hud.labelMode));
    return 0;
  }
  if (command == kNPcmdLegend) {
    data->map.legend.show = !data->map.legend.show;
    npLegendSay(data->map.legend, dataRef);
    return 0;
  }
  if (npIsAppCode(command)) {
    // Without an installed hook the command is still consumed and does not fall through to the
    // node path.
    if (npHooks().ctrlApp) npHooks().ctrlApp(command, dataRef);
    return 0;
  }
  if (npIsGlobalCode(command)) {
    if (npHooks().ctrlGlobal) npHooks().ctrlGlobal(command, dataRef);
    return 0;
  }
  if (npIsSelectCode(command)) {
    // The current node is passed as it stands and may be null; the fallback to the active camera
    // applies only to the node path below.
    npCtrlSelect(command, data->map.currentNode, dataRef);
    return 0;
  }
  if (command == kNPcmdTestGrid) {
    npCtrlTestScene(command, dataRef);
    return 0;
  }
  if (command == kNPcmdFrame) {
    npFrameView(data->io.key.modShift != 0, true, dataRef);
    return 0;
  }
  if (command == kNPcmdLayoutStop) {
    npLayoutStop(dataRef);
    return 0;
  }

  // Node path: the current node alone, or every selected node.
  NPnode* current = data->map.currentNode;
  if (!current) current = npGetActiveCam(dataRef);
  if (!current) return 0;
  // A current node in a fixed tree must be handled alone even when selected, since
  // npCtrlApplySelected skips those trees and would never reach it. An unselected current node
  // also takes the command by itself, leaving any selected nodes unchanged. The select tool always
  // sends the command to the selection.
  bool alone = (!current->selected || npCtrlInFixedTree(current, dataRef)) &&
               data->io.mouse.tool != kNPtoolSelect;
  if (alone) {
    npCtrlNodePath(command, current, dataRef);
    return 0;
  }
  npCtrlApplySelected(command, dataRef);
  // The walk left map.currentNode on the last node it ran a command for, so the earlier current
  // node is made active again.
  npSelectNode(current, dataRef);
  return 0;
}

// ---------------------------------------------------------------------------
// Node property commands

namespace {

void npApplyTopo(NPnode* n, NPdata* dataRef) {
  // The caller must have set topo first, as the geometry is derived from it. The tag offset is
  // refreshed afterwards because the geometry may have changed.
  n->geometry = npTopoGeometry(n->topo, n->branchLevel, n->geometry);
  npSetNodeTagOffset(n);
  // The format string itself depends on the topo and gets one int argument, so every string
  // npTopoFormat returns must fit that.
  npPostMsgf(kNPmsgStatus, dataRef, npTopoFormat(n->topo), n->topo);
}

// Model geometry codes (1000..1999) come from the geometry list; -1 is none.
int npModelAtOrAbove(int g, NPdata* dataRef) {
  // A start below the model range is raised to its first code, and a result below the range counts
  // as none.
  int id = npGeoNextId(g < kNPgeoModelFirst ? kNPgeoModelFirst : g, dataRef);
  return id >= kNPgeoModelFirst ? id : -1;
}
int npModelBelow(int g, NPdata* dataRef) {
  int id = npGeoPrevId(g - 1, dataRef);
  return id >= kNPgeoModelFirst ? id : -1;
}
int npModelHighest(NPdata* dataRef) {
  int id = npGeoHighestId(dataRef);
  return id >= kNPgeoModelFirst ? id : -1;
}
int npModelTexture(int g, NPdata* dataRef) { return npGeoTextureId(g, dataRef); }

// Forward runs through the built-in shapes to kNPgeoNone, then through the loaded models, then
// back to kNPgeoCubeWire; shift runs the other way. With models 1000 and 1005 loaded, 1000 steps
// to 1005, and 1005 to kNPgeoCubeWire.
void npGeometryNext(NPnode* n, bool shift, NPdata* dataRef) {
  if (!shift) {
    long long g = n->geometry + 1LL;
    if (g > kNPgeoNone) {
      // The step is taken in 64 bits, so the value is capped before it is narrowed to int for the
      // search.
      int model = npModelAtOrAbove(static_cast<int>(g > INT_MAX ? INT_MAX : g), dataRef);
      g = model > 0 ? model : kNPgeoCubeWire;
      // Entering a model brings its own texture; wrapping back to the built-in shapes clears the
      // texture.
      n->textureID = model > 0 ? npModelTexture(model, dataRef) : 0;
    }
    n->geometry = static_cast<int>(g);
  } else if (n->geometry >= kNPgeoModelFirst) {
    int model = npModelBelow(n->geometry, dataRef);
    n->geometry = model > 0 ? model : kNPgeoNone;
    if (model > 0) n->textureID = npModelTexture(model, dataRef);
  } else {
    long long g = n->geometry - 1LL;
    // Stepping down from 0 wraps to the highest model, or to kNPgeoNone when no model is loaded.
    if (g < 0) {
      int model = npModelHighest(dataRef);
      g = model > 0 ? model : kNPgeoNone;
      if (model > 0) n->textureID = npModelTexture(model, dataRef);
    }
    n->geometry = static_cast<int>(g);
  }
  npSetNodeTagOffset(n);
}

// Sets the limit at the node's place on the axes that are on, or with `off`
// turns it off.
void npSetLimit(NPnode* n, bool high, bool off, NPdata* data) {
  char msg[kNPmsgLengthMax];
  NPintXYZ& trigger = high ? n->triggerHi : n->triggerLo;
  NPfloatXYZ& set = high ? n->setHi : n->setLo;
  // snprintf returns the length it wanted to write, which can exceed the buffer. The y and z steps
  // therefore test len first, as sizeof(msg) - len would otherwise wrap to a huge size.
  int len = snprintf(msg, sizeof(msg), "%s", high ? "Set Upper Limit " : "Set Lower Limit ");
  if (off) {
    // Turning off clears all three axes whatever the axis switches say, and keeps the stored limit
    // values.
    trigger = {0, 0, 0};
    snprintf(msg + len, sizeof(msg) - len, "OFF");
  } else {
    // An axis that is switched off keeps the limit and trigger it had.
    if (data->io.axisX) {
      set.x = n->translate.x;
      trigger.x = 1;
      len += snprintf(msg + len, sizeof(msg) - len, "x: %f   ", set.x);
    }
    if (data->io.axisY && len < (int)sizeof(msg)) {
      set.y = n->translate.y;
      trigger.y = 1;
      len += snprintf(msg + len, sizeof(msg) - len, "y: %f   ", set.y);
    }
    if (data->io.axisZ && len < (int)sizeof(msg)) {
      set.z = n->translate.z;
      trigger.z = 1;
      snprintf(msg + len, sizeof(msg) - len, "z: %f   ", set.z);
    }
  }
  npPostMsg(msg, kNPmsgStatus, data);
}

void npChannelStep(NPnode* n, int step, NPdata* dataRef) {
  // The old subscription must go while chInputID still names the old channel. A step of 0
  // resubscribes to the same channel, which kNPcmdFreeze uses.
  if (n->chInputID) npChUnsubscribeNode(n, dataRef);
  // A frozen node ends up unsubscribed but keeps its channel number, so it can pick up the same
  // channel when unfrozen.
  if (n->freeze) return;
  if (step > 0) {
    n->chInputID = npChGetChannelAfter(n->chInputID, dataRef);
    npPostMsgf(kNPmsgDebug, dataRef, "immediately after npChGetChannelAfter, channel: %d", n->chInputID);
  } else if (step < 0) {
    n->chInputID = npChGetChannelBefore(n->chInputID, dataRef);
  }
  npPostMsg("..calling npChSubscribeNode", kNPmsgDebug, dataRef);
  npChSubscribeNode(n, dataRef);
  npPostMsgf(kNPmsgStatus, dataRef, "channel: %d", n->chInputID);
}

// Loaded textures are numbered 1..count; 0 is no texture.
int npTextureCount(NPdata* data) { return data->io.textureCount > 0 ? data->io.textureCount : 0; }

}  // namespace

void npCtrlNode(int command, NPnode* n, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!n) return;
  // This comes before any field is changed, and so also runs for commands that end up changing
  // nothing, such as a step on a locked topo.
  npUndoTouch(n, dataRef);
  bool shift = npCtrlShift(data);
  switch (command) {
    case kNPcmdTagMode:
      n->tagMode = npStepUp(n->tagMode, 2, 0);
      npPostMsgf(kNPmsgStatus, dataRef, "tag mode: %d", n->tagMode);
      break;
    case kNPcmdChannelPrevious:
      npChannelStep(n, -1, dataRef);
      break;
    case kNPcmdChannelNext:
      npChannelStep(n, 1, dataRef);
      break;
    case kNPcmdColorNext:
    case kNPcmdColorPrevious: {
      npSetPaletteColor(n, npPaletteIndex(n->colorIndex) + (command == kNPcmdColorNext ? 1 : -1));
      npPostMsgf(kNPmsgStatus, dataRef, "color index:%5d RGB: %3d %3d %3d", n->colorIndex, n->color.r,
                 n->color.g, n->color.b);
      break;
    }
    case kNPcmdAlphaUp:
      // Alpha saturates instead of wrapping: 245 and 246 both go to 255, and on the way down 10
      // and 9 both go to 0.
      n->color.a = n->color.a < 246 ? n->color.a + 10 : 255;
      npPostMsgf(kNPmsgStatus, dataRef, "alpha: %d", n->color.a);
      break;
    case kNPcmdAlphaDown:
      n->color.a = n->color.a > 9 ? n->color.a - 10 : 0;
      npPostMsgf(kNPmsgStatus, dataRef, "alpha: %d", n->color.a);
      break;
    case kNPcmdTextureNext:
    case kNPcmdTexturePrevious: {
      int count = npTextureCount(data);
      // Shift turns next into previous, but previous stays previous with shift.
      int step = (command == kNPcmdTextureNext && !shift) ? 1 : -1;
      long long id = n->textureID + static_cast<long long>(step);
      // With 3 textures, 3 steps up to 0 and 0 steps down to 3. A loaded id of 50 lands on 0 in
      // either direction, and with no textures the result is always 0.
      if (id > count) id = 0;
      if (id < 0) id = count;
      n->textureID = static_cast<int>(id);
      npPostMsgf(kNPmsgStatus, dataRef, "textureID: %d", n->textureID);
      break;
    }
    case kNPcmdFreeze:
      n->freeze = !n->freeze;
      // The flag is flipped first because npChannelStep reads it: freezing only unsubscribes,
      // unfreezing subscribes again.
      if (n->chInputID) npChannelStep(n, 0, dataRef);
      npPostMsg(n->freeze ? "freeze" : "unfreeze", kNPmsgStatus, dataRef);
      break;
    case kNPcmdHide:
      // The message names the action about to happen, so it is posted before the flag flips.
      npPostMsg(n->hide ? "Un-Hide" : "Hide", kNPmsgStatus, dataRef);
      n->hide = !n->hide;
      break;
    case kNPcmdClearLimits:
      n->triggerHi = {0, 0, 0};
      n->triggerLo = {0, 0, 0};
      npPostMsg("Clear Limits", kNPmsgStatus, dataRef);
      break;
    case kNPcmdLineWidth:
      n->lineWidth += 1;
      if (n->lineWidth > 5) n->lineWidth = 0;
      break;
    case kNPcmdPointSize:
      n->pointSize += 1;
      if (n->pointSize > 5) n->pointSize = 0;
      break;
    case kNPcmdSegments: {
      int step = shift ? -1 : 1;
      // Segment counts stop at 0 and INT_MAX instead of wrapping.
      auto bump = [step](int& s) {
        long long v = s + static_cast<long long>(step);
        s = v < 0 ? 0 : v > INT_MAX ? INT_MAX : static_cast<int>(v);
      };
      if (data->io.axisX) bump(n->segments.x);
      if (data->io.axisY) bump(n->segments.y);
      if (data->io.axisZ) bump(n->segments.z);
      npPostMsgf(kNPmsgStatus, dataRef, "segments x: %d   y: %d   z: %d", n->segments.x, n->segments.y,
                 n->segments.z);
      break;
    }
    case kNPcmdShader:
      n->shader = shift ? npStepDown(n->shader, 0, 6) : npStepUp(n->shader, 6, 0);
      break;
    case kNPcmdGeometryNext:
      npGeometryNext(n, shift, dataRef);
      npPostMsgf(kNPmsgStatus, dataRef, "geometry: %d", n->geometry);
      break;
    case kNPcmdGeometryPrevious:
      n->geometry = npStepDown(n->geometry, kNPgeoCubeWire, kNPgeoPin);
      npSetNodeTagOffset(n);
      npPostMsgf(kNPmsgStatus, dataRef, "geometry: %d", n->geometry);
      break;
    case kNPcmdTopoNext:
    case kNPcmdTopoPrevious:
      // The lock is tested first, so it blocks the shifted facet step as well as both topo steps.
      if (n->topo == kNPtopoPlot) {
        npPostMsg("topo: link is Locked!", kNPmsgWarn, dataRef);
      } else if (command == kNPcmdTopoPrevious) {
        n->topo = npStepDown(n->topo, kNPtopoCube, kNPtopoGrid);
        npApplyTopo(n, dataRef);
      } else if (shift) {
        n->facet = npStepUp(n->facet, 6, 1);
        npPostMsgf(kNPmsgStatus, dataRef, "facet: %d", n->facet);
      } else {
        n->topo = npStepUp(n->topo, kNPtopoGrid, kNPtopoCube);
        npApplyTopo(n, dataRef);
      }
      break;
    case kNPcmdSetLow:
    case kNPcmdSetLowOff:
      npSetLimit(n, false, shift || command == kNPcmdSetLowOff, data);
      break;
    case kNPcmdSetHigh:
    case kNPcmdSetHighOff:
      npSetLimit(n, true, shift || command == kNPcmdSetHighOff, data);
      break;
    case kNPcmdRatio:
      if (shift) {
        n->ratio -= 0.01f;
        if (n->ratio < 0.01f) n->ratio = 0.01f;
      } else {
        n->ratio += 0.01f;
        if (n->ratio > 1.0f) n->ratio = 1.0f;
      }
      npPostMsgf(kNPmsgStatus, dataRef, "ratio: %f", n->ratio);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Motion commands: press sets a rate, release clears it if it still points
// the way its key set it.

namespace {

// Codes move in pairs by the same amount, so a press and its release still meet on one rate: 4278
// and 4279 move up by 14, 4280 and 4281 by 10. Codes not listed pass unchanged.
int npAltRemap(int c) {
  switch (c) {
    case 4278: return 4292;
    case 4279: return 4293;
    case 4280: return 4290;
    case 4281: return 4291;
    case 4282: return 4296;
    case 4283: return 4297;
    case 4284: return 4294;
    case 4285: return 4295;
    case 4286: return 4300;
    case 4287: return 4301;
    case 4288: return 4298;
    case 4289: return 4299;
    default: return c;
  }
}

// If plus is pressed, then minus, the rate is negative when plus is released; the signs differ, so
// the minus motion carries on.
void npRelease(float& rate, int sign) {
  if ((sign > 0 && rate > 0) || (sign < 0 && rate < 0)) rate = 0;
}

}  // namespace

void npCtrlMotion(int command, NPnode* n, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!n) return;
  // In camera mode a selection walk moves nothing but the current camera. Returning before
  // npUndoTouch keeps the ignored nodes out of the undo record.
  if (data->io.mouse.pickMode == kNPmodeCamera && n != data->map.currentCam) return;
  npUndoTouch(n, dataRef);
  bool shift = npCtrlShift(data);
  float a = shift ? data->ctrl.nudgeFast : data->ctrl.nudge;
  // Alt picks which rate is written, so a release has to arrive with the alt state of its press or
  // it would test the wrong rate.
  int c = npCtrlAlt(data) ? npAltRemap(command) : command;
  NPfloatXYZ& t = n->translateRate;
  NPfloatXYZ& r = n->rotateRate;
  switch (c) {
    case kNPcmdMoveXPlus: t.x = a; break;
    case kNPcmdMoveXPlusOff: npRelease(t.x, 1); break;
    case kNPcmdMoveXMinus: t.x = -a; break;
    case kNPcmdMoveXMinusOff: npRelease(t.x, -1); break;
    case kNPcmdMoveYPlus: t.y = a; break;
    case kNPcmdMoveYPlusOff: npRelease(t.y, 1); break;
    case kNPcmdMoveYMinus: t.y = -a; break;
    case kNPcmdMoveYMinusOff: npRelease(t.y, -1); break;
    case kNPcmdMoveZPlus: t.z = a; break;
    case kNPcmdMoveZPlusOff: npRelease(t.z, 1); break;
    case kNPcmdMoveZMinus: t.z = -a; break;
    case kNPcmdMoveZMinusOff: npRelease(t.z, -1); break;
    case kNPcmdTurnYMinus: r.y = -a; break;
    case kNPcmdTurnYMinusOff: npRelease(r.y, -1); break;
    case kNPcmdTurnYPlus: r.y = a; break;
    case kNPcmdTurnYPlusOff: npRelease(r.y, 1); break;
    case kNPcmdTurnXPlus: r.x = a; break;
    case kNPcmdTurnXPlusOff: npRelease(r.x, 1); break;
    case kNPcmdTurnXMinus: r.x = -a; break;
    case kNPcmdTurnXMinusOff: npRelease(r.x, -1); break;
    case kNPcmdTurnZMinus: r.z = -a; break;
    case kNPcmdTurnZMinusOff: npRelease(r.z, -1); break;
    case kNPcmdTurnZPlus: r.z = a; break;
    case kNPcmdTurnZPlusOff: npRelease(r.z, 1); break;
    case kNPcmdScaleRate: {
      // The scale rate is a fixed size that ignores the nudge settings; shift only flips its sign.
      float s = shift ? -0.003f : 0.003f;
      if (data->io.axisX) n->scaleRate.x = s;
      if (data->io.axisY) n->scaleRate.y = s;
      if (data->io.axisZ) n->scaleRate.z = s;
      break;
    }
    case kNPcmdScaleStop:
      // All axes stop, even one whose switch was turned off after its scaling began.
      n->scaleRate = {0, 0, 0};
      break;
    default:
      break;
  }
}
