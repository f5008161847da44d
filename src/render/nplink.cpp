// Links: queued during a root tree's traversal, drawn once both ends have
// their world position for the pass.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render/npdraw.h"
#include "render/npdrawint.h"
#include "render/npgeometry.h"
#include "render/npinstance.h"

namespace {

// The queue's storage lives for the process, like the other node-level lists.
NPnode** npLinkQueStorage(NPgl& gl) {
  static NPnode** storage = nullptr;
  // A failed allocation leaves storage null, so the next call tries again; npQueueLink checks for
  // that null.
  if (!storage) storage = static_cast<NPnode**>(std::malloc(sizeof(NPnode*) * kNPlinkQueMax));
  gl.linkQue = storage;
  return storage;
}

constexpr double kNPradToDeg = 57.29577951308232;

}  // namespace

void npQueueLink(NPnode* link, NPdata* dataRef) {
  NPdata* data = dataRef;
  // The flag makes the first visit only mark the link. The second visit clears the mark and queues
  // it, so a link is queued once for every two visits.
  if (!link->linkDrawn) {
    link->linkDrawn = 1;
    return;
  }
  link->linkDrawn = 0;
  NPgl& gl = data->io.gl;
  NPnode** que = npLinkQueStorage(gl);
  if (!que || gl.linkQueCount >= kNPlinkQueMax) {
    npPostMsg("err 6289 - kNPlinkQueMax exceeded", kNPmsgErr, dataRef);
    return;
  }
  que[gl.linkQueCount++] = link;
}

void npDrawLinkQueue(NPdata* dataRef) {
  NPgl& gl = dataRef->io.gl;
  if (gl.linkQueCount <= 0 || !gl.linkQue) {
    gl.linkQueCount = 0;
    return;
  }
  for (int i = 0; i < gl.linkQueCount; i++) {
    NPnode* link = gl.linkQue[i];
    // The slot is emptied before drawing so that no stale node pointer stays behind in the queue.
    gl.linkQue[i] = nullptr;
    if (link) npDrawLink(link, dataRef);
  }
  gl.linkQueCount = 0;
}

void npDrawLink(NPnode* link, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPpass& pass = npCurrentPass();
  if (pass.data != data) npPassBegin(pass, data);
  NPnode* a = link->parent;
  NPnode* b = npNodeChild(link, 0);
  char msg[kNPmsgLengthMax];
  if (!a || !b) {
    std::snprintf(msg, sizeof msg, "err 7422 - link %s is null, link id: %d", a ? "B" : "A", link->id);
    npPostMsg(msg, kNPmsgErr, dataRef);
    return;
  }
  if (link->hide || a->hide || b->hide) return;
  npInstanceFlush(pass);

  // d runs from b to a, so subtracting half of it from a gives the midpoint stored in link->world.
  float d[3] = {a->world.x - b->world.x, a->world.y - b->world.y, a->world.z - b->world.z};
  float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Coincident ends give no direction; point the tube up rather than at NaN.
  float u[3] = {0.0f, 0.0f, 1.0f};
  if (length > 0.0f)
    for (int i = 0; i < 3; i++) u[i] = d[i] / length;
  link->world = {a->world.x - d[0] * 0.5f, a->world.y - d[1] * 0.5f, a->world.z - d[2] * 0.5f};

  npPassColor(pass, link);
  NPmat f = pass.view;
  npMatTranslate(f, a->world.x, a->world.y, a->world.z);
  npLoadMat(f);
  npLineWidth(link->lineWidth);
  glBegin(GL_LINES);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(-d[0], -d[1], -d[2]);
  glEnd();

  float uz = u[2] < -1.0f ? -1.0f : (u[2] > 1.0f ? 1.0f : u[2]);
  // Together these turns point local +z along -u, from a towards b. For u = (1, 0, 0) the angles
  // are -90 and 90: the second takes +z to -y, and the first takes -y to -x.
  npMatRotateZ(f, static_cast<float>(std::atan2(u[1], u[0]) * kNPradToDeg - 90.0));
  npMatRotateX(f, static_cast<float>(std::asin(uz) * kNPradToDeg + 90.0));
  // Half the length, followed by a shift of one unit, makes a shape that spans -1 to 1 in z cover
  // 0 to length, starting at a.
  npMatScale(f, link->ratio, link->ratio, length * 0.5f);
  npMatTranslate(f, 0.0f, 0.0f, 1.0f);
  npLoadMat(f);
  npDrawShape(link, dataRef);
  // The tag is projected with f before the outline scale below changes it.
  npPassProjectTag(pass, link, f, link->tagMode != 0);

  bool current = link == data->map.currentNode;
  if (!link->selected && !current) return;
  // Applied after the shift, so the outline grows about the middle of the link and not from its
  // end at a.
  npMatScale(f, 1.1f, 1.1f, 1.4142f);
  npLoadMat(f);
  // Outline colours hold in the pick pass too, so an outline picks nothing.
  if (link->selected) {
    glColor4ub(255, 255, 0, 204);
    npDrawGeometry(kNPgeoCubeWire, link->ratio, dataRef);
  }
  if (current) {
    glColor4ub(255, 0, 0, 255);
    // The turn keeps the red outline off the yellow one when a link is both selected and current.
    glRotatef(22.0f, 0.0f, 0.0f, 1.0f);
    npDrawGeometry(kNPgeoCubeWire, link->ratio, dataRef);
  }
}
