// Scene pass and draw traversal.
//
// Sections: pass state · placement · root and child nodes · scene pass ·
// public helpers.
#include "render/npdraw.h"

#include <GL/glu.h>

#include <vector>

#include "render/npcull.h"
#include "render/npdrawint.h"
#include "render/npgeometry.h"
#include "render/npinstance.h"

// ---------------------------------------------------------------------------
// Pass state

namespace {

// One per process: passes draw into the one current GL context, one at a time.
NPpass gPass;

// One node whose children are still to be drawn, with its drawing frame.
struct NPvisit {
  NPnode* node;
  // Index of the next child to look at; the entry is popped once this reaches childCount.
  int next;
  NPmat frame;
};

// Reused by every pass, so a frame allocates nothing once the deepest tree
// has been seen.
std::vector<NPvisit>& npVisitStack() {
  static std::vector<NPvisit> stack;
  return stack;
}

// Root positions are multiplied by the main grid's scale, so stretching that grid spreads the
// trees; without a main grid the factors are 1.
NPfloatXYZ npGridScale(const NPdata* data) {
  const NPmap& map = data->map;
  if (map.nodeRootCount > kNProotGrid && map.node[kNProotGrid]) return map.node[kNProotGrid]->scale;
  return {1.0f, 1.0f, 1.0f};
}

// In the pick pass the current colour is left alone, so a highlight does not replace the id colour
// with a display colour.
void npColorRGBA(const NPpass& pass, float r, float g, float b, float a) {
  if (!pass.pick) glColor4f(r, g, b, a);
}

}  // namespace

NPpass& npCurrentPass() { return gPass; }

// Takes the view from the current modelview matrix, so the caller must have that matrix in place
// first. The drawing functions later overwrite the GL matrix and put pass.view back when they
// finish.
void npPassBegin(NPpass& pass, NPdata* data) {
  pass.data = data;
  pass.pick = data->io.gl.pickPass != 0;
  pass.cull = data->io.gl.cullMode != 0;
  pass.lod = data->io.gl.lodMode != 0;
  pass.pickMode = data->io.mouse.pickMode;
  pass.instance = pass.blend = false;
  pass.queued = 0;
  glGetFloatv(GL_MODELVIEW_MATRIX, pass.view.m);
  glGetFloatv(GL_PROJECTION_MATRIX, pass.projection);
  glGetIntegerv(GL_VIEWPORT, pass.viewport);
  // The camera's stored inverse is preferred over inverting the modelview, because npDrawChildNode
  // starts a pass with a parent's frame loaded instead of the plain camera view. The type test
  // guards the cast of data. If there is no camera and the matrix has no inverse, the identity
  // stands in and world positions come out in eye coordinates.
  NPnode* camera = data->map.currentCam;
  if (camera && camera->type == kNodeCamera && camera->data) {
    const auto* cam = static_cast<const NPcameraData*>(camera->data);
    for (int i = 0; i < 16; i++) pass.inverse[i] = cam->inverseMatrix[i];
  } else if (!npInvertMatrix(pass.view.m, pass.inverse)) {
    NPmat id = npMatIdentity();
    for (int i = 0; i < 16; i++) pass.inverse[i] = id.m[i];
  }
}

// Drawing frames already contain the view, so the point goes through f to eye space and then
// through the inverse view back to the world.
NPfloatXYZ npPassWorld(const NPpass& pass, const NPmat& f, float x, float y, float z) {
  float eye[4], out[3];
  npMatPoint(f, x, y, z, eye);
  npTransformVec(pass.inverse, eye, out);
  return {out[0], out[1], out[2]};
}

void npPassProjectTag(const NPpass& pass, NPnode* node, const NPmat& f, bool listIt) {
  float eye[4];
  npMatPoint(f, node->tagOffset.x, node->tagOffset.y, node->tagOffset.z, eye);
  const float* p = pass.projection;
  float clip[4];
  for (int i = 0; i < 4; i++) clip[i] = p[i] * eye[0] + p[4 + i] * eye[1] + p[8 + i] * eye[2] + p[12 + i] * eye[3];
  // With w at zero there is no projection, so the node keeps its earlier screen position.
  if (clip[3] == 0.0f) return;
  float x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  const int* vp = pass.viewport;
  // Maps -1..1 to viewport pixels from the bottom left: x = 0.5 in a viewport starting at 0 and
  // 800 wide gives 1.5 * 0.5 * 800 = 600.
  node->screen.x = vp[0] + (x + 1.0f) * 0.5f * static_cast<float>(vp[2]);
  node->screen.y = vp[1] + (y + 1.0f) * 0.5f * static_cast<float>(vp[3]);
  node->screen.z = (z + 1.0f) * 0.5f;
  if (!listIt) return;
  const NPgl& gl = pass.data->io.gl;
  NPtags& tags = pass.data->io.gl.hud.tags;
  const NPfloatXYZ& s = node->screen;
  // The screen position is stored even when the point is off screen; the tests here decide just
  // the listing. Under an ordinary perspective projection a point behind the eye gets a depth
  // above 1 and is dropped here too.
  if (s.z < 0.0f || s.z > 1.0f || s.x < 0.0f || s.x > static_cast<float>(gl.width) || s.y < 0.0f ||
      s.y > static_cast<float>(gl.height))
    return;
  // Once the list is full, further tags are left out for this pass.
  if (tags.screenList && tags.screenCount >= 0 && tags.screenCount < kNPscreenTagMax)
    tags.screenList[tags.screenCount++] = node;
}

void npPassColor(const NPpass& pass, const NPnode* node) {
  if (pass.pick) {
    uint8_t r, g, b;
    npIdToColor(node->id, &r, &g, &b);
    glColor4ub(r, g, b, 255);
  } else {
    glColor4ub(node->color.r, node->color.g, node->color.b, node->color.a);
  }
}

// ---------------------------------------------------------------------------
// Placement

namespace {

// Scale by s unless the node is a rod (a rod scales inside its shape step).
void npOwnScale(NPmat& f, const NPnode* node, float k) {
  // A rod's scale must stay out of f, because f is also the frame its children are placed in;
  // npPlaceChild brings in the rod's scale.z itself.
  if (node->topo == kNPtopoRod) return;
  npMatScale(f, node->scale.x * k, node->scale.y * k, node->scale.z * k);
}

// Turns the frame so that its z axis points out of the face: 1 is +x, 2 is -x, 3 is +y, 4 is -y, 5
// is +z and 6 is -z. The closing turns about z only spin the face plane, which sets the direction
// of the child's x and y offsets.
void npCubeFace(NPmat& f, int face) {
  switch (face) {
    case 1: npMatRotateY(f, 90); npMatRotateZ(f, 90); break;
    case 2: npMatRotateY(f, 90); npMatRotateX(f, 180); npMatRotateZ(f, 90); break;
    case 3: npMatRotateY(f, 90); npMatRotateX(f, -90); npMatRotateZ(f, 90); break;
    case 4: npMatRotateY(f, 90); npMatRotateX(f, 90); npMatRotateZ(f, 90); break;
    case 6: npMatRotateY(f, 180); break;
    default: break;  // face 5 and unknown faces: the top
  }
}

void npTorusLayout(NPmat& f, const NPnode* node, const NPnode* parent) {
  const NPfloatXYZ& t = node->translate;
  const NPfloatXYZ& s = node->scale;
  npMatScale(f, 1.5f, 1.5f, 1.5f);
  // t.x is the angle around the ring; the step along x that follows goes out to the ring's centre
  // line, 1 unit in the enlarged frame.
  npMatRotateZ(f, t.x + 90.0f);
  npMatTranslate(f, 1.0f, 0.0f, 0.0f);
  if (node->topo == kNPtopoTorus) {
    npMatRotateX(f, 90.0f);
    npMatRotateZ(f, -90.0f);
    npMatRotateZ(f, t.y);
    // Dividing by 57.29578 turns degrees into radians, so at s.x = 1 a t.z of 360 shifts the child
    // by about 1.0.
    npMatTranslate(f, 0.0f, s.x * 0.1591f * t.z / 57.29578f, 0.0f);
  } else {
    npMatRotateY(f, 90.0f);
    // t.y is the angle around the tube. The child then moves out by the tube radius,
    // parent->ratio, plus its height: ratio 0.1 and t.z 36 give 0.2.
    npMatRotateY(f, -t.y);
    npMatRotateZ(f, 90.0f);
    npMatTranslate(f, 0.0f, 0.0f, t.z / 360.0f + parent->ratio);
    npMatScale(f, 0.5f, 0.5f, 0.5f);
  }
  // The orientation comes after the placement, so it turns the child on the spot. The last scale
  // cancels part of the 1.5 above: a child torus ends at 1.5 / 3 = 0.5 of its own scale, other
  // shapes at 1.5 * 0.5 / 3 = 0.25.
  npMatOrient(f, node);
  if (node->topo == kNPtopoRod) npMatScale(f, 0.3333333f, 0.3333333f, 0.3333333f);
  else npMatScale(f, s.x * 0.3333333f, s.y * 0.3333333f, s.z * 0.3333333f);
}

// The anchor whose world position links and the camera target use.
NPfloatXYZ npAnchor(const NPpass& pass, const NPmat& f, const NPnode* node) {
  // Pins and rods are anchored up their axis instead of at the frame's origin.
  if (node->topo == kNPtopoPin) return npPassWorld(pass, f, 0.0f, 0.0f, 5.0f);
  if (node->topo == kNPtopoRod) return npPassWorld(pass, f, 0.0f, 0.0f, 10.0f);
  return npPassWorld(pass, f, 0.0f, 0.0f, 0.0f);
}

// Works on a copy, so the caller's frame stays free of the rod's stretch. The translation happens
// in scaled units: a shape reaching from -1 to 1 ends up between 0 and 10 * scale.z, standing on
// the frame's origin.
void npDrawRod(const NPmat& f, NPnode* node, NPdata* data) {
  NPmat r = f;
  npMatScale(r, 2.0f * node->ratio, 2.0f * node->ratio, 5.0f * node->scale.z);
  npMatTranslate(r, 0.0f, 0.0f, 1.0f);
  npLoadMat(r);
  npDrawShape(node, data);
}

}  // namespace

// On entry f is the parent's frame and on return the child's. Each step multiplies on the right,
// so it acts in the axes left by the steps before it, and reordering them moves the child. The
// parent's topology picks the coordinate system that translate is read in.
void npPlaceChild(NPmat& f, const NPnode* node, const NPnode* parent) {
  const NPfloatXYZ& t = node->translate;
  const NPfloatXYZ& s = node->scale;
  int own = node->topo;
  switch (parent->topo) {
    case kNPtopoGrid:
      npMatTranslate(f, t.x, t.y, t.z);
      npMatOrient(f, node);
      npOwnScale(f, node, 1.0f);
      break;
    case kNPtopoCube: {
      // A facet of 0 lets the id choose, which spreads children over the six faces: id 14 gives 14
      // % 6 + 1 = 3.
      int face = node->facet != 0 ? node->facet : (node->id % 6) + 1;
      npCubeFace(f, face);
      npMatTranslate(f, 0.0f, 0.0f, kNPcubeHalf);
      // Shrinks the units for the offset on the face, then largely undoes it: 0.0039283712 *
      // 127.27921 is 0.5, so an offset of 127.27921 moves the child by 0.5 and the child itself is
      // drawn at half its scale.
      npMatScale(f, 0.0039283712f, 0.0039283712f, 0.0039283712f);
      npMatTranslate(f, t.x, t.y, t.z);
      npMatOrient(f, node);
      npMatScale(f, 127.27921f, 127.27921f, 127.27921f);
      npOwnScale(f, node, 1.0f);
      break;
    }
    case kNPtopoSphere:
    case kNPtopoPoint: {
      bool sphere = parent->topo == kNPtopoSphere;
      // t.x is the longitude and t.y the latitude: 90 leaves z on the parent's pole, 0 lays it on
      // the equator, facing the parent's +y when t.x is 0.
      npMatRotateZ(f, t.x + 180.0f);
      npMatRotateX(f, -(t.y - 90.0f));
      // A sphere child starts on the surface at radius 1, and a t.z of 229.18312 lifts it one more
      // radius. A point has no surface, so t.z is the plain distance.
      npMatTranslate(f, 0.0f, 0.0f, sphere ? t.z / 229.18312f + 1.0f : t.z);
      npMatOrient(f, node);
      if (!sphere) npMatScale(f, s.x, s.y, s.z);
      else if (own == kNPtopoRod) npMatScale(f, 0.25f, 0.25f, 0.25f);
      else npMatScale(f, s.x * 0.25f, s.y * 0.25f, s.z * 0.25f);
      break;
    }
    case kNPtopoCylinder:
      npMatRotateZ(f, t.x + 180.0f);
      npMatRotateX(f, 90.0f);
      // After the two turns the local y axis runs along the cylinder's axis, so a t.y of 90 moves
      // the child up by 1, while z points outward from the wall.
      npMatTranslate(f, 0.0f, t.y / 90.0f, t.z / 229.18312f + 1.0f);
      npMatOrient(f, node);
      if (own == kNPtopoRod) npMatScale(f, 0.25f, 0.25f, 0.25f);
      else npMatScale(f, s.x * 0.25f, s.y * 0.25f, s.z * 0.25f);
      break;
    case kNPtopoPin:
    case kNPtopoRod: {
      // t.x slides the child along the parent's axis: 0 gives 5 on a pin and 10 * scale.z on a
      // rod, 37.22 gives 6 and 12 * scale.z. The rod's scale is multiplied in here because its
      // frame does not carry it.
      float z = parent->topo == kNPtopoPin ? t.x / 37.22f + 5.0f
                                           : (2.0f * t.x / 37.22f + 10.0f) * parent->scale.z;
      npMatTranslate(f, 0.0f, 0.0f, z);
      // The scale comes before the sideways step, so that offset grows with the child: a t.z of
      // 120 moves it one of its own units.
      if (own == kNPtopoPin && parent->topo == kNPtopoPin) npMatScale(f, s.x * 0.5f, s.y * 0.5f, s.z * 0.5f);
      else npOwnScale(f, node, 1.0f);
      npMatTranslate(f, t.z * 0.008333333f, 0.0f, 0.0f);
      npMatOrient(f, node);
      break;
    }
    default:
      // Also takes parents whose topology has no case above. Nodes on the first branch level are
      // laid out flat unless the parent is a torus.
      if (node->branchLevel > 1 || parent->topo == kNPtopoTorus) {
        npTorusLayout(f, node, parent);
      } else {
        npMatTranslate(f, t.x * s.x, t.y * s.y, t.z);
        npMatOrient(f, node);
        npOwnScale(f, node, 1.0f);
      }
      break;
  }

  // Shapes centred on their origin are raised by their own half height to stand on the parent's
  // surface. The child's scale is already in f, so the lift is in its own units. Children of pins
  // and rods stay centred on the axis.
  if (parent->topo == kNPtopoPin || parent->topo == kNPtopoRod) return;
  if (own == kNPtopoCube) {
    npMatTranslate(f, 0.0f, 0.0f, kNPcubeHalf);
  } else if (own == kNPtopoTorus) {
    if (parent->topo != kNPtopoTorus) npMatTranslate(f, 0.0f, 0.0f, 0.75f);
  } else if (own != kNPtopoPin && own != kNPtopoRod && own != kNPtopoGrid) {
    npMatTranslate(f, 0.0f, 0.0f, 1.0f);
  }
}

namespace {

// The frame the shape step draws a node's shape in, from the node's frame.
NPmat npShapeFrame(const NPmat& f, const NPnode* node, bool child) {
  NPmat r = f;
  if (node->topo == kNPtopoRod) {
    npMatScale(r, 2.0f * node->ratio, 2.0f * node->ratio, 5.0f * node->scale.z);
    npMatTranslate(r, 0.0f, 0.0f, 1.0f);
  } else if (child && node->topo == kNPtopoPin && node->geometry != kNPgeoPin && node->geometry != kNPgeoPinWire) {
    npMatTranslate(r, 0.0f, 0.0f, 5.0f);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Root and child nodes

void npRootHighlight(const NPpass& pass, bool active, NPnode* node) {
  NPdata* data = pass.data;
  bool rod = node->topo == kNPtopoRod;
  NPnode* current = data->map.currentNode;
  glLineWidth(1.0f);
  glPushMatrix();
  if (active) {
    if (rod) {
      glScalef(1.15f, 1.15f, 2.0f * node->scale.z);
    } else {
      glTranslatef(0.0f, 0.0f, -0.1f);
      glScalef(1.15f, 1.15f, 1.15f);
    }
    if (node->selected) npColorRGBA(pass, 1.0f, 1.0f, 0.0f, 0.8f);
    else if (node == current) npColorRGBA(pass, 1.0f, 0.0f, 0.0f, 1.0f);
    else npColorRGBA(pass, 0.5f, 0.5f, 0.5f, 0.7f);
    npDrawGeometry(kNPgeoPinWire, node->ratio, data);
    // The second, shorter pin shows the state of the current node, which need not be this root.
    if (current && current->selected) npColorRGBA(pass, 1.0f, 1.0f, 0.0f, 0.8f);
    else npColorRGBA(pass, 1.0f, 0.0f, 0.0f, 1.0f);
    if (rod) {
      glTranslatef(0.0f, 0.0f, 5.0f);
      float z = 2.0f * node->scale.z;
      // Cancels the rod's stretch so the small pin keeps its height: with scale.z 3, z is 6 and 6
      // * 0.1111 gives 0.6667. A zero stretch cannot be divided out.
      glScalef(1.0f, 1.0f, z != 0.0f ? 0.6666667f / z : 0.6666667f);
    } else {
      glScalef(1.0f, 1.0f, 0.6666667f);
    }
    npDrawGeometry(kNPgeoPinWire, node->ratio, data);
  } else {
    npColorRGBA(pass, 1.0f, 1.0f, 0.0f, 0.8f);
    if (!rod) glTranslatef(0.0f, 0.0f, -0.1f);
    glScalef(1.05f, 1.05f, 1.05f);
    npDrawGeometry(kNPgeoPinWire, node->ratio, data);
  }
  glPopMatrix();
}

void npChildHighlight(const NPpass& pass, NPnode* node) {
  NPdata* data = pass.data;
  if (node->selected) {
    glPushMatrix();
    npColorRGBA(pass, 1.0f, 1.0f, 0.0f, 0.8f);
    glScalef(1.03f, 1.03f, 1.03f);
    npDrawGeometry(kNPgeoTorusWire, node->ratio, data);
    glPopMatrix();
  }
  // Slightly larger than the ring for selection, so both can be seen when a node is selected and
  // current.
  if (node == data->map.selectedPinNode) {
    glPushMatrix();
    if (node->freeze) npColorRGBA(pass, 0.0f, 1.0f, 1.0f, 0.6f);
    else npColorRGBA(pass, 1.0f, 0.0f, 0.0f, 1.0f);
    glScalef(1.04f, 1.04f, 1.04f);
    npDrawGeometry(kNPgeoTorusWire, node->ratio, data);
    glPopMatrix();
  }
}

// Draws one child in its parent's frame; returns the frame its children use.
NPmat npDrawChild(NPpass& pass, NPnode* node, const NPnode* parent, const NPmat& parentFrame) {
  NPdata* data = pass.data;
  NPmat f = parentFrame;
  npPassColor(pass, node);
  npPlaceChild(f, node, parent);
  // World and screen positions are refreshed for hidden nodes as well, since links and tags read
  // them. Hiding a child leaves out its own shape, while its children are still visited.
  node->world = npAnchor(pass, f, node);

  // True while the GL matrix holds f itself; the pin head and rod branches load another frame and
  // leave it false.
  bool loaded = false;
  bool highlight = pass.pickMode == kNPmodePin && (node->selected || node == data->map.selectedPinNode);
  if (!node->hide && pass.lod && !highlight && npLodStandIn(pass, node, npShapeFrame(f, node, true))) {
    // Drawn with the stand-ins at the end of the pass.
  } else if (!node->hide && !highlight && npInstanceQueue(pass, node, npShapeFrame(f, node, true))) {
    // Drawn with its batch.
  } else if (!node->hide) {
    // Instances queued earlier get their chance to go out before this direct draw, as order shows
    // when the pass blends.
    npInstanceFlush(pass);
    npLineWidth(node->lineWidth);
    if (node->topo == kNPtopoPin && node->geometry != kNPgeoPin && node->geometry != kNPgeoPinWire) {
      // The shape sits on the pin head.
      NPmat head = f;
      npMatTranslate(head, 0.0f, 0.0f, 5.0f);
      npLoadMat(head);
      npDrawShape(node, data);
    } else if (node->topo == kNPtopoRod) {
      npDrawRod(f, node, data);
    } else {
      npLoadMat(f);
      npDrawShape(node, data);
      loaded = true;
    }
    // A model is called once more, untextured, at the node's own frame. Where
    // the shape was drawn in that very frame the second call would fail the
    // depth test fragment for fragment, so it is left out there.
    if (node->geometry >= kNPgeoModelFirst && !loaded) {
      npLoadMat(f);
      loaded = true;
      npDrawGeometry(node->geometry, node->ratio, data);
    }
    glLineWidth(1.0f);
  }

  if (highlight) {
    npInstanceFlush(pass);
    // A hidden node, a raised shape or a rod has not left f in the GL matrix, and the highlight is
    // drawn in it.
    if (!loaded) npLoadMat(f);
    npChildHighlight(pass, node);
  }
  npPassProjectTag(pass, node, f, node->tagMode != 0);
  return f;
}

// Children of the node on top of the stack, depth first in child order.
void npDrawChildren(NPpass& pass, NPnode* top, const NPmat& topFrame) {
  if (top->childCount <= 0) return;
  std::vector<NPvisit>& stack = npVisitStack();
  // Entries below base belong to whoever was using the shared stack before, and the loop stops
  // without touching them.
  size_t base = stack.size();
  stack.push_back({top, 0, topFrame});
  while (stack.size() > base) {
    // This reference dies when push_back moves the storage, so visit must not be used after the
    // push at the end of the loop.
    NPvisit& visit = stack.back();
    NPnode* parent = visit.node;
    if (visit.next >= parent->childCount) {
      stack.pop_back();
      continue;
    }
    NPnode* child = npNodeChild(parent, visit.next++);
    if (!child) continue;
    // Links are put aside here and drawn by npDrawLinkQueue once the tree's traversal is over.
    if (child->type == kNodeLink) {
      npQueueLink(child, pass.data);
      continue;
    }
    if (!child->parent) continue;
    NPmat frame = npDrawChild(pass, child, parent, visit.frame);
    // A corrupt tree with a cycle must not grow the stack without end.
    if (child->childCount > 0 && stack.size() < static_cast<size_t>(kNPnodeMax))
      stack.push_back({child, 0, frame});
  }
}

void npDrawRoot(NPpass& pass, bool active, NPnode* node, const NPmat& view) {
  NPdata* data = pass.data;
  NPfloatXYZ g = npGridScale(data);
  const NPfloatXYZ& t = node->translate;
  bool rod = node->topo == kNPtopoRod;

  npPassColor(pass, node);
  NPmat f = view;
  npMatTranslate(f, t.x * g.x, t.y * g.y, t.z * g.z);
  npMatOrient(f, node);
  npLineWidth(node->lineWidth);
  bool highlight = pass.pickMode == kNPmodePin && (node->selected || active);
  // As with children, a rod's scale is left to its shape step.
  if (!rod) npMatScale(f, node->scale.x, node->scale.y, node->scale.z);
  if (pass.lod && !highlight && npLodStandIn(pass, node, npShapeFrame(f, node, false))) {
    // As the shape step leaves it.
    glLineWidth(1.0f);
    npLoadMat(f);
  } else if (!highlight && npInstanceQueue(pass, node, npShapeFrame(f, node, false))) {
    // Drawn with its batch; nothing below reads the GL matrix then.
  } else if (rod) {
    npInstanceFlush(pass);
    npDrawRod(f, node, data);
    // npDrawRod left its stretched frame loaded; the model call and the highlight below need the
    // root's own.
    npLoadMat(f);
  } else {
    npInstanceFlush(pass);
    npLoadMat(f);
    npDrawShape(node, data);
  }

  // Other roots sit at their grid position; no need to go through the camera.
  if (node->topo == kNPtopoPin || rod) node->world = npAnchor(pass, f, node);
  else node->world = {t.x * g.x, t.y * g.y, t.z * g.z};

  // The second model call only shows where it is not the shape's own frame.
  if (rod && node->geometry >= kNPgeoModelFirst) npDrawGeometry(node->geometry, node->ratio, data);
  if (highlight) {
    npInstanceFlush(pass);
    npRootHighlight(pass, active, node);
  }

  // A tagged root carries its tag at its origin, so an offset set elsewhere is overwritten on each
  // draw.
  if (node->tagMode != 0) node->tagOffset = {0.0f, 0.0f, 0.0f};
  npPassProjectTag(pass, node, f, node->tagMode != 0);
  npDrawChildren(pass, node, f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Scene pass

void npDrawScene(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPpass& pass = npCurrentPass();
  npPassBegin(pass, data);
  NPmap& map = data->map;
  // The HUD draws and empties the list; a pass never adds to a stale one.
  data->io.gl.hud.tags.screenCount = 0;

  NPnode* mainGrid = map.nodeRootCount > kNProotGrid ? map.node[kNProotGrid] : nullptr;
  // The main grid goes first without its child grids; those follow after the trees.
  if (mainGrid) npDrawGridAt(mainGrid, pass.view, false, pass, 0);

  glPointSize(3.0f);
  npInstancePassBegin(pass);
  // Draws every stride-th root after the fixed ones; values below 1 count as 1, which also keeps
  // the loops advancing.
  long long stride = data->io.gl.subsample < 1 ? 1 : data->io.gl.subsample;
  if (pass.cull || pass.lod) {
    npCullPassBegin(pass);
    for (long long i = kNProotFixedCount; i < map.nodeRootCount; i += stride) {
      NPnode* root = map.node[i];
      bool active = i == map.selectedPinIndex;
      if (root && npCullRoot(pass, i, root, active) == kNProotFull) npDrawRoot(pass, active, root, pass.view);
      npDrawLinkQueue(data);
    }
    npInstanceFlush(pass);
    npLodDrawStandIns(pass);
  } else {
    for (long long i = kNProotFixedCount; i < map.nodeRootCount; i += stride) {
      NPnode* root = map.node[i];
      // A hidden root drops its whole tree, links included, unlike a hidden child.
      if (root && !root->hide) npDrawRoot(pass, i == map.selectedPinIndex, root, pass.view);
      npDrawLinkQueue(data);
    }
    npInstanceFlush(pass);
  }

  if (mainGrid) {
    for (int i = 0; i < mainGrid->childCount; i++) {
      NPnode* child = npNodeChild(mainGrid, i);
      if (child && child->type == kNodeGrid) npDrawGridAt(child, pass.view, true, pass, 1);
    }
  }
  npLoadMat(pass.view);
}

// Places the root relative to the current modelview. Links met on the way are queued but not
// drained here.
void npDrawRootNode(bool active, NPnode* node, NPdata* dataRef) {
  if (!node) return;
  NPpass& pass = npCurrentPass();
  npPassBegin(pass, dataRef);
  // One tree on its own has no stand-in draw to join.
  pass.cull = pass.lod = false;
  npDrawRoot(pass, active, node, pass.view);
  npLoadMat(pass.view);
}

void npDrawChildNode(NPnode* node, NPdata* dataRef) {
  if (!node) return;
  if (node->type == kNodeLink) {
    npQueueLink(node, dataRef);
    return;
  }
  if (!node->parent) return;
  NPpass& pass = npCurrentPass();
  npPassBegin(pass, dataRef);
  pass.cull = pass.lod = false;
  // pass.view holds the parent's frame here, as the caller loaded it, not the camera view.
  NPmat frame = npDrawChild(pass, node, node->parent, pass.view);
  npDrawChildren(pass, node, frame);
  npLoadMat(pass.view);
}

// ---------------------------------------------------------------------------
// Public helpers

void npOrientNode(NPnode* node) {
  // The GL matrix counterpart of npMatOrient; order and signs must stay the same in both.
  glRotatef(node->rotate.y, 0.0f, 0.0f, -1.0f);
  glRotatef(node->rotate.x, -1.0f, 0.0f, 0.0f);
  glRotatef(node->rotate.z, 0.0f, 0.0f, -1.0f);
}

void npProjectTag(NPnode* node, NPdata* dataRef) {
  // A pass of its own, so a call in the middle of a traversal does not overwrite the shared one.
  NPpass pass;
  npPassBegin(pass, dataRef);
  npPassProjectTag(pass, node, pass.view, true);
}

// Splits the id into base 256 digits, red highest: 66051 becomes 1, 2, 3. Ids from 16777216 on
// repeat earlier colours.
void npIdToColor(int id, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = static_cast<uint8_t>(id / 65536);
  *green = static_cast<uint8_t>((id % 65536) / 256);
  *blue = static_cast<uint8_t>(id % 256);
}
