// The point the camera orbits and flies to, kept in the pointer record.
#include "scene/npcamera.h"

#include <cmath>
#include <vector>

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

namespace {

// How far a tree reaches from its root's origin: a pin stands five of its
// units tall with a head above, and each level of children sits within a
// few of its parent's units.
float npTreeReach(const NPnode* root) {
  int depth = 0;
  struct Frame {
    const NPnode* node;
    int level;
  };
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.level > depth) depth = f.level;
    if (f.node->type == kNodeLink) continue;
    for (int i = 0; i < f.node->childCount; i++)
      if (const NPnode* c = f.node->child[i]; c && c->type != kNodeLink) stack.push_back({c, f.level + 1});
  }
  const NPfloatXYZ& s = root->scale;
  float size = std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
  return 7.0f * size * static_cast<float>(1 + depth);
}

bool npTreeHoldsSelection(const NPnode* root) {
  std::vector<const NPnode*> stack{root};
  while (!stack.empty()) {
    const NPnode* n = stack.back();
    stack.pop_back();
    if (n->selected) return true;
    if (n->type == kNodeLink) continue;
    for (int i = 0; i < n->childCount; i++)
      if (n->child[i]) stack.push_back(n->child[i]);
  }
  return false;
}

}  // namespace

NPframeSphere npFrameBounds(bool selectionOnly, NPdata* dataRef) {
  NPmap& map = dataRef->map;
  NPfloatXYZ g = {1.0f, 1.0f, 1.0f};
  if (map.nodeRootCount > kNProotGrid && map.node[kNProotGrid]) g = map.node[kNProotGrid]->scale;
  struct Ball {
    float p[3], r;
  };
  std::vector<Ball> balls;
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int i = kNProotFixedCount; i < map.nodeRootCount; i++) {
    NPnode* root = map.node[i];
    if (!root || root->type != kNodePin || root->hide) continue;
    if (selectionOnly && !npTreeHoldsSelection(root)) continue;
    Ball b = {{root->translate.x * g.x, root->translate.y * g.y, root->translate.z * g.z}, npTreeReach(root)};
    if (!std::isfinite(b.p[0]) || !std::isfinite(b.p[1]) || !std::isfinite(b.p[2]) || !std::isfinite(b.r)) continue;
    for (int k = 0; k < 3; k++) {
      lo[k] = std::fmin(lo[k], b.p[k] - b.r);
      hi[k] = std::fmax(hi[k], b.p[k] + b.r);
    }
    balls.push_back(b);
  }
  NPframeSphere s = {{0.0f, 0.0f, 0.0f}, 0.0f, static_cast<int>(balls.size())};
  if (balls.empty()) return s;
  for (int k = 0; k < 3; k++) s.center[k] = 0.5f * (lo[k] + hi[k]);
  for (const Ball& b : balls) {
    float d[3] = {b.p[0] - s.center[0], b.p[1] - s.center[1], b.p[2] - s.center[2]};
    s.radius = std::fmax(s.radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + b.r);
  }
  // Rounding must never leave a glyph outside.
  s.radius *= 1.0001f;
  return s;
}

int npFrameView(bool selectionOnly, bool glide, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* cam = data->map.currentCam;
  if (!cam || cam->type != kNodeCamera) return 0;
  NPframeSphere s = npFrameBounds(selectionOnly, data);
  if (s.roots == 0) {
    npPostMsg(selectionOnly ? "Frame: nothing is selected" : "Frame: the scene holds no nodes", kNPmsgStatus, data);
    return 0;
  }
  NPcameraData* lens = npCameraDataOf(cam);
  float fovY = (lens && lens->fov > 0.0f && lens->fov < 180.0f ? lens->fov : 35.0f) * kNPdegToRad;
  float aspect = lens && lens->aspectRatio > 0.0f ? lens->aspectRatio : 1.7777778f;
  // The narrower of the two view angles decides.
  float half = std::fmin(0.5f * fovY, std::atan(std::tan(0.5f * fovY) * aspect));
  float D = s.radius / std::sin(half);
  if (!(D > 0.0f)) D = 1.0f;
  // The far side of the sphere must not be clipped away.
  if (lens && D + s.radius > lens->clipFar) lens->clipFar = 1.05f * (D + s.radius);

  NPmouse* m = &data->io.mouse;
  m->target = {s.center[0], s.center[1], s.center[2]};
  // The orbit would pull the target back onto the active pin otherwise.
  m->targetHeld = 1;
  NPnode* node = npCamTargetNode(data);
  m->heldTargetID = node ? node->id : 0;
  m->targetDist = D;
  cam->proximity.x = D;
  // Flying has no orbit to glide along: the camera is placed at once.
  if (m->camMode == kNPcamFly) glide = false;
  m->glide = glide ? 1 : 0;
  if (!glide) {
    float h = cam->rotate.y * kNPdegToRad;
    float t = cam->rotate.x * kNPdegToRad;
    cam->translate = {m->target.x - D * std::sin(h) * std::sin(t), m->target.y - D * std::cos(h) * std::sin(t),
                      m->target.z + D * std::cos(t)};
  }
  return 1;
}
