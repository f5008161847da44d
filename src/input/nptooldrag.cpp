// Per-frame motion rules: camera drag and orbit, node drag by tool, and
// region selection. Every constant here is a mouse sensitivity.
#include <cmath>
#include <cstdio>

#include "core/npdata.h"
#include "input/npmouse.h"
#include "render/npgeometry.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/npundo.h"
#include "scene/npupdate.h"

namespace {


float npClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Per-frame drag quantities shared by the tool rules.
struct NPdrag {
  bool ax, ay, az;
  bool right;
  float h;  // camera heading, radians
  float D;  // camera orbit distance
  float o, u, v;
};

// Moves a node in the screen plane; the orbit distance scales the step so
// that the node follows the pointer at any viewing distance.
void npScreenPlaneMove(NPnode* node, NPdrag d) {
  float K = d.D * 0.1f;
  float n = d.ay ? d.u : 0.0f;
  if (d.right) {
    node->translate.z += d.v * K;
    return;
  }
  if (d.az && !d.ax && !d.ay) {
    node->translate.z += (d.v + d.o - d.u) * K;
  } else if (!d.ax) {
    d.o = 0.0f;
  } else if (d.az && !d.ay) {
    node->translate.z -= d.u * K;
    d.u = 0.0f;
  }
  if (d.ax || d.ay) {
    node->translate.x += K * (d.o * std::cos(d.h) - n * std::sin(d.h));
    node->translate.y += K * (-d.o * std::sin(d.h) - n * std::cos(d.h));
  }
}

void npSurfaceMove(NPnode* node, const NPdrag& d) {
  if (d.ax)
    node->translate.x += d.o * 35.0f;
  else if (d.ay && d.az)
    node->translate.z += d.o * 35.0f;
  if (d.ay)
    node->translate.y -= d.u * 35.0f;
  else if (d.ax && d.az)
    node->translate.z -= d.u * 35.0f;
  if (d.az && !d.ax && !d.ay) node->translate.z += (d.v + d.o - d.u) * 35.0f;
}

void npResize(NPnode* node, const NPdrag& d, const NPmouse* m) {
  node->ratio = npClamp(node->ratio + m->dx * 0.001f, 0.01f, 1.0f);
  if (d.ax) node->scale.x += m->dy * -0.005f;
  if (d.ay) node->scale.y += m->dy * -0.005f;
  if (d.az) node->scale.z += m->dy * -0.005f;
}

// Moves roots and children of a grid in the screen plane and returns null;
// any other child moves on its parent, which is returned (null if it has none).
NPnode* npSurfaceParent(NPnode* node, const NPdrag& d) {
  NPnode* p = node->parent;
  if (node->branchLevel == 0 || (p && p->topo == kNPtopoGrid)) {
    npScreenPlaneMove(node, d);
    return nullptr;
  }
  if (!p) {
    char line[64];
    std::snprintf(line, sizeof line, "err 2458 - id: %d parent node is NULL\n", node->id);
    // Drags run inside the node update, maybe on one of its helpers.
    npUpdatePrint(line);
  }
  return p;
}

// Combo and Create tools.
void npComboDrag(NPnode* node, const NPdrag& d, const NPmouse* m) {
  bool along = node->type == kNodeLink;
  if (!along) {
    NPnode* p = npSurfaceParent(node, d);
    if (!p) return;
    along = npIsPinOrRod(p) || (p->topo == kNPtopoDefault && p->geometry == kNPgeoPin);
  }
  if (m->camMode == kNPcamDragLeft) {
    if (along)
      node->translate.x = npClamp(node->translate.x - d.u * d.D, -180.0f, 180.0f);
    else
      npSurfaceMove(node, d);
  } else {
    npResize(node, d, m);
  }
}

void npMoveDrag(NPnode* node, const NPdrag& d) {
  NPnode* p = npSurfaceParent(node, d);
  if (!p) return;
  if (npIsPinOrRod(p) || p->topo == kNPtopoDefault) {
    node->translate.x -= d.u * d.D;
  } else if (d.right) {
    node->translate.z += (d.v + d.o - d.u) * 35.0f;
  } else {
    npSurfaceMove(node, d);
  }
}

void npRotateDrag(NPnode* node, const NPdrag& d) {
  if (d.right) {
    node->rotate.z += (d.v + d.o + d.u) * 35.0f;
    return;
  }
  if (d.ax)
    node->rotate.x -= d.u * 35.0f;
  else if (d.ay && d.az)
    node->rotate.z -= d.u * 35.0f;
  if (d.ay)
    node->rotate.y += d.o * 35.0f;
  else if (d.ax && d.az)
    node->rotate.z += d.o * 35.0f;
  if (d.az && !d.ax && !d.ay) node->rotate.z += (d.v + d.o + d.u) * 35.0f;
}

void npSizeDrag(NPnode* node, const NPdrag& d, const NPmouse* m) {
  float L = m->dy - m->dx;
  if (d.right) {
    node->ratio = npClamp(node->ratio - L * 0.001f, 0.01f, 1.0f);
    return;
  }
  if (d.ax) node->scale.x -= L * 0.005f;
  if (d.ay) node->scale.y -= L * 0.005f;
  if (d.az) node->scale.z -= L * 0.005f;
}

}  // namespace

void npMouseCamera(NPnode* camera, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!camera || camera->type != kNodeCamera) return;
  NPmouse* m = &data->io.mouse;
  NPfloatXYZ& r = camera->rotate;
  switch (m->camMode) {
    case kNPcamLook:
      r.x += m->dy * -0.085f;
      r.y += m->dx * 0.2f;
      break;
    case kNPcamExamine:
      r.x += m->dy * -0.2f;
      r.y += m->dx * 0.2f;
      break;
    case kNPcamZoom: r.y += m->dx * 0.2f; break;
    case kNPcamFly: {
      r.y += m->dx * 0.0015f;
      m->flySpeed += m->dy * -0.002f;
      float h = r.y * kNPdegToRad;
      camera->translate.x += m->flySpeed * std::sin(h);
      camera->translate.y += m->flySpeed * std::cos(h);
      break;
    }
    default: break;
  }
}

void npCameraOrbit(NPnode* camera, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  if (!camera || camera->proximity.x == 0.0f || m->camMode == kNPcamFly) return;

  NPnode* target = npCamTargetNode(data);
  if (m->targetHeld && (target ? target->id : 0) != m->heldTargetID) m->targetHeld = 0;
  if (target && !m->targetHeld) m->target = target->world;

  float D = camera->proximity.x;
  if (m->camMode == kNPcamZoom) {
    float zoomed = D * (1.0f + m->dy * 0.005f);
    // A zoom that would pass through the target keeps the last distance
    if (zoomed * D > 0.0f) D = zoomed;
    camera->proximity.x = D;
  }

  float h = camera->rotate.y * kNPdegToRad;
  float t = camera->rotate.x * kNPdegToRad;
  NPfloatXYZ P = {m->target.x - D * std::sin(h) * std::sin(t),
                  m->target.y - D * std::cos(h) * std::sin(t), m->target.z + D * std::cos(t)};

  NPfloatXYZ& c = camera->translate;
  float ex = P.x - c.x, ey = P.y - c.y, ez = P.z - c.z;
  if (std::sqrt(ex * ex + ey * ey + ez * ez) <= 0.1f) m->glide = 0;

  if (m->glide) {
    double dt = data->io.clock.deltaTime;
    double fps = dt > 0.0 ? 1.0 / dt : data->io.clock.targetFPS;
    float f = static_cast<float>(0.05 * 65.0 / (fps + 5.0));
    c.x += ex * f;
    c.y += ey * f;
    c.z += ez * f;
  } else if (ex * ex + ey * ey + ez * ez > 1e-6f) {
    // The target's world position is read back through the camera, so a
    // camera already in place would wander by rounding noise, frame by frame
    // (and a saved scene would not load and save back to the same bytes).
    c = P;
  }
}

void npMouseDragNode(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  if (!node || node->freeze || m->tool == kNPtoolSelect || m->camMode == kNPcamNone) return;
  if (data->map.nodeRootIndex < 4) return;
  if (node->type != kNodePin && node->type != kNodeLink) return;
  npUndoTouch(node, dataRef);

  NPnode* cam = data->map.currentCam;
  NPdrag d;
  d.ax = data->io.axisX;
  d.ay = data->io.axisY;
  d.az = data->io.axisZ;
  d.right = m->buttonR;
  d.h = cam ? cam->rotate.y * kNPdegToRad : 0.0f;
  d.D = cam ? cam->proximity.x : 0.0f;
  d.o = m->dx * 0.012f;
  if (m->camMode == kNPcamDragRight) {
    d.v = m->dy * -0.022f;
    d.u = 0.0f;
  } else {
    d.u = m->dy * 0.022f;
    d.v = 0.0f;
  }

  switch (m->tool) {
    case kNPtoolCombo:
    case kNPtoolCreate: npComboDrag(node, d, m); break;
    case kNPtoolMove: npMoveDrag(node, d); break;
    case kNPtoolRotate: npRotateDrag(node, d); break;
    case kNPtoolSize: npSizeDrag(node, d, m); break;
    default: break;
  }
}

void npRegionSelect(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node || data->io.mouse.tool != kNPtoolSelect) return;
  if (node->hide || node->freeze || node->type == kNodeCamera || node->type == kNodeHUD) return;
  NPnode* box = npRegionBox(data);
  if (!box || box->hide) return;
  if (node->screen.z < 0.0f || node->screen.z > 1.0f) return;
  const NPfloatXYZ& s = node->screen;
  int selected = node->selected;
  if (s.x >= box->setLo.x && s.x <= box->setHi.x && s.y >= box->setLo.y && s.y <= box->setHi.y)
    selected = 1;
  else if (!data->io.key.modShift)
    selected = 0;
  if (selected != node->selected) npUndoTouch(node, dataRef);
  node->selected = selected;
}
