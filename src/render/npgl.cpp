/*
 * Puts an NPgl into a known start-up state: window size and place, draw modes, and empty list and
 * queue records.
 */
#include "render/npgl.h"

#include <cstdio>

// The HUD record inside is set by the HUD start-up, not here.
void npInitGLDefaults(NPgl* gl) {
  gl->windowID = 0;
  std::snprintf(gl->title, sizeof gl->title, "Kelp");
  gl->width = 800;
  gl->height = 510;
  gl->position[0] = 40;
  gl->position[1] = 40;
  gl->windowSize[0] = 800;
  gl->windowSize[1] = 510;
  gl->fullscreen = 1;
  gl->stereo = 0;
  gl->reserved[0] = gl->reserved[1] = 0;
  gl->normalizeMode = 2;
  gl->shadeModel = 1;
  gl->alphaMode = 1;
  gl->pickPass = 0;
  gl->subsample = 1;
  gl->cullMode = 1;
  gl->lodMode = 1;
  gl->lodPixels = 3.0f;
  gl->instanceMode = 1;
  gl->screenGrab = kNPgrabNone;
  gl->thumbName[0] = '\0';
  gl->resizeCount = 0;
  // Zero means no display lists yet: npInitGeometryLists compiles only while this is 0, and
  // npCallGeometry draws nothing until it is set.
  gl->listBase = 0;
  gl->listCount = 0;
  gl->linkQue = nullptr;
  gl->linkQueCount = 0;
  gl->positionCheck = 0;
  gl->hudHidden = 0;
  gl->size = sizeof(NPgl);
}
