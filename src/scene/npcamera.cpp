// The point the camera orbits and flies to, kept in the pointer record.
#include "scene/npcamera.h"

#include <cmath>

#include "core/npdata.h"
#include "scene/npnode.h"

NPnode* npCamTargetNode(NPdata* dataRef) {
  NPdata* data = dataRef;
  return data->io.mouse.pickMode == kNPmodeGrid ? data->map.selectedGrid : data->map.selectedPinNode;
}

void npUpdateCamTarget(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  if (NPnode* node = npCamTargetNode(data)) {
    NPfloatXYZ t = node->world;
    if (node->branchLevel == 0 && node->type == kNodePin) {
      if (node->geometry == kNPgeoPin || node->geometry == kNPgeoPinWire)
        t.z += 5.0f * node->scale.z;
      else if (node->topo == kNPtopoRod)
        t.z += 10.0f * node->scale.z;
    }
    m->target = t;
  }
  NPnode* cam = data->map.currentCam;
  if (cam) {
    float ddx = cam->translate.x - m->target.x;
    float ddy = cam->translate.y - m->target.y;
    float ddz = cam->translate.z - m->target.z;
    m->targetDist = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    if (cam->proximity.x == 0.0f) cam->proximity.x = m->targetDist;
  }
  m->targetHeld = 0;
  m->glide = 1;
}

void npHoldCameraView(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  NPnode* cam = data->map.currentCam;
  if (!cam || cam->type != kNodeCamera) return;
  // The orbit puts the camera at T + D (-sin h sin t, -cos h sin t, cos t);
  // solved for T, the camera stays exactly where it was saved.
  float D = cam->proximity.x;
  float h = cam->rotate.y * kNPdegToRad;
  float t = cam->rotate.x * kNPdegToRad;
  const NPfloatXYZ& c = cam->translate;
  m->target = {c.x + D * std::sin(h) * std::sin(t), c.y + D * std::cos(h) * std::sin(t), c.z - D * std::cos(t)};
  m->targetHeld = 1;
  NPnode* node = npCamTargetNode(data);
  m->heldTargetID = node ? node->id : 0;
  m->glide = 0;
}
