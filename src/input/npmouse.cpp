// Mouse record, toolkit callbacks, click detection, drag modes, motion
// averaging, the orbit target and the tool and pick-mode displays.
#include "input/npmouse.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/npconsole.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "render/nphud.h"
#include "render/nppick.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "scene/npundo.h"

// ---------------------------------------------------------------------------
// Tool table

namespace {

double npMouseNow() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so press-to-release times stay
  // true. Its epoch is arbitrary: only the difference between two calls means anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}


// Picks under the pointer; a picked node moves the orbit target, and in
// camera pick mode the id is dropped so that drags steer the camera.
void npPickAt(int x, int y, NPdata* data) {
  NPmouse* m = &data->io.mouse;
  // Window y grows downwards, pick y upwards: at height 600 a pointer y of 100 is picked at 500.
  // The target is updated before camera mode drops the id, so a pick in that mode still moves it.
  npPick(x, data->io.gl.height - y, data);
  if (m->pickID != 0) npUpdateCamTarget(data);
  if (m->pickMode == kNPmodeCamera) m->pickID = 0;
}

// A Create-tool click completed by its left release: a child of the active
// root, or on the background a new root pin with one child.
void npCreateOnRelease(NPdata* data) {
  NPnode* current = data->map.currentNode;
  NPnode* node = nullptr;
  if (current && current == data->map.selectedPinNode) {
    // Only a root (level 0) gets its child made here; for deeper nodes the New command does the
    // work and the target update and status lines below are skipped.
    if (current->branchLevel > 0) {
      npCtrlCommand(kNPcmdNew, data);
      return;
    }
    node = npNodeNew(current->type, current, data);
  } else if ((node = npNodeNew(kNodePin, nullptr, data))) {
    // The child's pointer is not kept: node stays the root pin, so the selection and the status
    // line refer to the root.
    npNodeNew(kNodePin, node, data);
    npSelectNode(node, data);
  }
  if (!node) return;
  npUpdateCamTarget(data);
  char msg[kNPmsgLengthMax];
  // Levels are stored from 0 but shown from 1, so a new root reads as level 1.
  std::snprintf(msg, sizeof(msg), "%sid: %6d level: %d", node->type == kNodeGrid ? "New grid " : "New pin ",
                node->id, node->branchLevel + 1);
  npPostMsg(msg, kNPmsgStatus, data);
  npPostMsg("Mouse IF", kNPmsgStatus, data);
}

// The extent is signed, so the corners are sorted: origin x 300 with extent -120 gives setLo.x 180
// and setHi.x 300. The bounds test in npRegionSelect needs lo at or below hi.
void npRegionCorners(NPnode* box) {
  float x0 = box->translate.x, y0 = box->translate.y;
  float x1 = x0 + box->translateVec.x, y1 = y0 + box->translateVec.y;
  box->setLo.x = std::fmin(x0, x1);
  box->setLo.y = std::fmin(y0, y1);
  box->setHi.x = std::fmax(x0, x1);
  box->setHi.y = std::fmax(y0, y1);
}

// Stretches the region box from its origin to the pointer.
void npRegionTo(NPnode* box, int x, int y, int height) {
  box->translateVec.x = x - box->translate.x;
  box->translateVec.y = (height - y) - box->translate.y;
  npRegionCorners(box);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

void npInitMouse(NPmouse* mouse) {
  // Zero means no button held, no pick, no link A and kNPcamNone. The defaults that are not zero
  // have to be set after this wipe.
  std::memset(mouse, 0, sizeof(NPmouse));
  mouse->pickMode = kNPmodePin;
  mouse->tool = kNPtoolCombo;
  mouse->size = sizeof(NPmouse);
}

namespace {

void npButtonEvent(int button, int state, int x, int y, NPdata* data) {
  NPmouse* m = &data->io.mouse;
  int height = data->io.gl.height;
  bool press = state == 0;

  // 1. Position and motion
  m->pressX = x;
  m->pressY = y;
  m->x = x;
  m->y = y;
  m->dx = m->dy = 0.0f;
  m->flySpeed = 0.0f;

  // 2. Button state and click detection
  double now = npMouseNow();
  if (press) {
    m->click = 0;
    m->travel = 0.0f;
    m->moved = 0;
    m->pressPicked = 0;
  }
  uint8_t& held = button == 0 ? m->buttonL : m->buttonR;
  double& pressTime = button == 0 ? m->timeL : m->timeR;
  held = press;
  if (press)
    pressTime = now;
  else
    m->click = (now - pressTime < kNPclickTime) && !m->moved;

  // 3. Select tool: a click picks, a press-and-release spans a region
  if (m->tool == kNPtoolSelect) {
    NPnode* box = npRegionBox(data);
    char msg[kNPmsgLengthMax];
    if (m->click) {
      if (box) box->hide = 1;
      // A press under another tool (a HUD tool button) has already picked.
      // The click's own button decides, though it is up by now: R-click
      // groups, and steps the tool button back.
      if (!m->pressPicked) {
        uint8_t heldR = m->buttonR;
        if (button == 2) m->buttonR = 1;
        npPickAt(x, y, data);
        m->buttonR = heldR;
      }
    } else if (press) {
      if (box) {
        box->translate.x = static_cast<float>(x);
        box->translate.y = static_cast<float>(height - y);
        box->translateVec.x = box->translateVec.y = 0.0f;
        bool inColumn = x >= 6 && x < 150 && y > 20 && y < 380;
        box->hide = inColumn ? 1 : 0;
        npRegionCorners(box);
      }
      std::snprintf(msg, sizeof(msg), "Origin X: %4d  Y: %d", x, height - y);
      npPostMsg(msg, kNPmsgStatus, data);
      return;
    } else {
      int w = 0, h = 0;
      if (box) {
        npRegionTo(box, x, y, height);
        box->hide = 1;
        box->triggerHi.x = 1;
        w = static_cast<int>(box->translateVec.x);
        h = static_cast<int>(box->translateVec.y);
      }
      std::snprintf(msg, sizeof(msg), "Region W: %4d  H: %d", w, h);
      npPostMsg(msg, kNPmsgStatus, data);
      return;
    }
  } else if (press && !(m->buttonL && m->buttonR)) {
    // 4. Any other tool picks on a press that is not the second button
    npPickAt(x, y, data);
    m->pressPicked = 1;
  }

  // 5. The Create tool completes on the release of a click. A release that
  // is no click (a long press) drops the request too, or the next click
  // anywhere, a HUD button included, would create.
  if (!press && m->createRequest) {
    m->createRequest = 0;
    if (m->click) {
      m->click = 0;
      if (button == 0)
        npCreateOnRelease(data);
      else
        npCtrlCommand(kNPcmdDelete, data);
    }
  }

  // 6. Drag mode
  NPnode* cam = data->map.currentCam;
  if (m->pickID != 0) {
    if (m->buttonL && !m->buttonR)
      m->camMode = kNPcamDragLeft;
    else if (m->buttonR)
      m->camMode = kNPcamDragRight;
  } else {
    if (m->buttonL && !m->buttonR) {
      m->camMode = kNPcamExamine;
    } else if (m->buttonL && m->buttonR) {
      m->camMode = kNPcamZoom;
      npUpdateCamTarget(data);
    } else if (m->buttonR) {
      if (m->camMode == kNPcamNone || m->camMode == kNPcamLook || m->camMode == kNPcamFly) {
        m->camMode = kNPcamFly;
        if (cam) cam->proximity.x = 0.0f;
      }
    }
    if (press && cam && data->map.currentNode != cam) npSelectNode(cam, data);
  }

  // 7. The last release ends the drag
  if (!m->buttonL && !m->buttonR) {
    if (m->pickMode != kNPmodeCamera && m->pickID == 0) {
      if (m->camMode != kNPcamLook && m->camMode != kNPcamFly) {
        if (m->pickMode == kNPmodeGrid)
          npCtrlCommand(kNPcmdGridMode, data);
        else
          npSelectNode(data->map.selectedPinNode, data);
      }
      if (m->camMode == kNPcamFly && cam) cam->proximity.x = 0.0f;
    }
    m->camMode = kNPcamNone;
  }
}

}  // namespace

// A press starts one undo step and the last release ends it: all a drag or a
// click changed, a node made or deleted on the release included.
void npMouseButton(int button, int state, int x, int y) {
  NPdata* data = npGetDataRef();
  if (!data || (button != 0 && button != 2)) return;
  NPmouse* m = &data->io.mouse;
  if (state == 0 && !m->undoOpen) {
    m->undoOpen = 1;
    npUndoBegin(data);
  }
  npButtonEvent(button, state, x, y, data);
  if (!m->buttonL && !m->buttonR && m->undoOpen) {
    m->undoOpen = 0;
    npUndoEnd(data);
  }
}

void npMouseDrag(int x, int y) {
  NPdata* data = npGetDataRef();
  if (!data) return;
  NPmouse* m = &data->io.mouse;

  m->frameDx += static_cast<float>(x - m->x);
  m->frameDy += static_cast<float>(y - m->y);
  m->x = x;
  m->y = y;

  // A press that moved is not a click, however fast
  m->travel += m->frameDx * m->frameDx + m->frameDy * m->frameDy;
  if (m->travel > kNPclickTravel) {
    m->click = 0;
    m->createRequest = 0;
    m->moved = 1;
    m->travel = 0.0f;
  }

  if (m->tool == kNPtoolSelect) {
    if (NPnode* box = npRegionBox(data)) npRegionTo(box, x, y, data->io.gl.height);
  }
}

void npMouseMove(int x, int y) {
  NPdata* data = npGetDataRef();
  if (!data) return;
  data->io.mouse.x = x;
  data->io.mouse.y = y;
  data->io.mouse.cursorRefresh = 1;
}

void npMouseWheel(int, int direction, int, int) {
  NPdata* dataRef = npGetDataRef();
  if (!dataRef) return;
  // The tool-next command itself steps back with shift held
  npCtrlCommand(direction < 0 ? kNPcmdToolNext : kNPcmdToolPrevious, dataRef);
}

void npMouseAverage(NPdata* dataRef) {
  NPmouse* m = &dataRef->io.mouse;
  if (m->ringIndex < 0 || m->ringIndex >= kNPmouseAverageFrames) m->ringIndex = 0;
  m->ringX[m->ringIndex] = m->frameDx;
  m->ringY[m->ringIndex] = m->frameDy;
  float sx = 0.0f, sy = 0.0f;
  for (int i = 0; i < kNPmouseAverageFrames; i++) {
    sx += m->ringX[i];
    sy += m->ringY[i];
  }
  m->dx = sx / kNPmouseAverageFrames;
  m->dy = sy / kNPmouseAverageFrames;
  // In fly mode frame dx keeps growing, so the turn follows the offset since the press
  m->frameDy = 0.0f;
  if (m->camMode != kNPcamFly) m->frameDx = 0.0f;
  m->ringIndex = (m->ringIndex + 1) % kNPmouseAverageFrames;
}

void npShowAxes(NPdata* dataRef) {
  NPdata* data = dataRef;
  char line[32] = "axes: ";
  if (data->io.axisX) std::strcat(line, "X");
  if (data->io.axisY) std::strcat(line, "Y");
  if (data->io.axisZ) std::strcat(line, "Z");
  if (!data->io.axisX && !data->io.axisY && !data->io.axisZ) std::strcat(line, "None");
  npPostMsg(line, kNPmsgStatus, data);
}

void npSetPickMode(int mode, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  if (m->pickMode == mode) return;
  m->pickMode = mode;
  if (mode == kNPmodeCamera)
    npCtrlCommand(kNPcmdCameraMode, data);
  else if (mode == kNPmodeGrid)
    npCtrlCommand(kNPcmdGridMode, data);
  else if (mode == kNPmodePin)
    npSelectNode(data->map.selectedPinNode, data);
}

void npTagEdit(bool on, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPconsole* console = &data->io.gl.hud.console;
  if (on) {
    data->map.previousNode = data->map.currentNode;
    console->mode = kNPconsoleTag;
    console->visible = 1;
    npConsoleCmd(console, data);
    npConsoleRedraw(console, data);
  } else {
    npConsoleTagStepEnd(console, data);
    console->mode = kNPconsoleMessage;
    console->visible = 0;
  }
}

