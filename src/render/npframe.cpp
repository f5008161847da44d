// The frame into the back buffer: camera view, pass state, scene, HUD.
#include "render/npdraw.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstring>

#include "core/npdata.h"
#include "core/npwindowthread.h"
#include "render/npgeometry.h"
#include "render/nphud.h"
#include "scene/npselect.h"

namespace {

// Call this after npCameraView: GL transforms light positions by the modelview current at the
// time, which is what fixes the lights in the world.
void npSetPassState(NPdata* data) {
  NPgl& gl = data->io.gl;
  bool pick = gl.pickPass != 0;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_TEXTURE_2D);
  // Lighting or blending would alter the id colours read back from the pick frame. Its black
  // background reads as id 0.
  if (pick) {
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  } else {
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    const NPfloatRGBA& bg = data->io.backgroundRGBA;
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  switch (gl.alphaMode) {
    case 0: glDisable(GL_BLEND); break;
    case 2: glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR); break;
    case 3: glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA); break;
    default: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
  }

  static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static const GLfloat kLight0[4] = {-1500.0f, 1200.0f, -1800.0f, 1.0f};
  static const GLfloat kLight1[4] = {1500.0f, -1200.0f, 1800.0f, 1.0f};
  // Lets glColor drive the material, so node colours still count while lighting is on.
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glLightfv(GL_LIGHT0, GL_POSITION, kLight0);
  glLightfv(GL_LIGHT1, GL_POSITION, kLight1);
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
    glLightfv(light, GL_SPECULAR, kWhite);
    glLightfv(light, GL_DIFFUSE, kWhite);
    glLightfv(light, GL_AMBIENT, kBlack);
  }

  glEnable(GL_CULL_FACE);
  glShadeModel(gl.shadeModel == 1 ? GL_SMOOTH : GL_FLAT);
  if (gl.normalizeMode == 2) {
    glEnable(GL_NORMALIZE);
  } else {
    glDisable(GL_NORMALIZE);
    // Mode 1 leaves normalising off for this pass and switches it on from the next.
    if (gl.normalizeMode == 1) gl.normalizeMode = 2;
  }
}

void npCameraView(NPnode* camera, NPcameraData* cam) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (camera) {
    double ex = camera->translate.x, ey = camera->translate.y, ez = camera->translate.z;
    // The tiny y offset keeps the line of sight from being exactly parallel to the z up vector
    // when the camera looks straight up or down, where gluLookAt has no defined result.
    gluLookAt(ex, ey, ez, ex + camera->rotateVec.x, ey + camera->rotateVec.y + 1e-10, ez + camera->rotateVec.z, 0.0,
              0.0, 1.0);
  }
  if (!cam) return;
  glGetFloatv(GL_MODELVIEW_MATRIX, cam->matrix);
  float inverse[16];
  // If the inversion fails, the previous inverse is kept. npPassBegin reads it for world
  // positions.
  if (npInvertMatrix(cam->matrix, inverse)) std::memcpy(cam->inverseMatrix, inverse, sizeof inverse);
}

}  // namespace

void npGLDrawScene(NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  NPnode* camera = npGetActiveCam(data);
  NPcameraData* cam = npCameraDataOf(camera);

  NPmouse& mouse = data->io.mouse;
  if (mouse.cursorRefresh) {
    // Without an initialised toolkit and a window the cursor is left alone, yet the request is
    // still cleared.
    if (glutGet(GLUT_INIT_STATE) && glutGetWindow())
      glutSetCursor(mouse.tool == kNPtoolSelect ? GLUT_CURSOR_CROSSHAIR : GLUT_CURSOR_INHERIT);
    mouse.cursorRefresh = 0;
  }

  int eyes = gl.stereo ? 2 : 1;
  for (int eye = 0; eye < eyes; eye++) {
    // The buffer has to be chosen before npSetPassState, which clears it.
    if (gl.stereo) glDrawBuffer(eye == 0 ? GL_BACK_RIGHT : GL_BACK_LEFT);
    npCameraView(camera, cam);
    npSetPassState(data);
    npDrawScene(data);
  }
  if (gl.stereo) glDrawBuffer(GL_BACK);

  if (!gl.hudHidden) {
    // The HUD gets a fixed view, looking down from z = 100, and the scene's matrix is restored
    // afterwards.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 100.0, 0.0, 1e-10, 99.0, 0.0, 0.0, 1.0);
    npDrawHUD(data);
    glPopMatrix();
  }

  GLenum err = glGetError();
  if (err != GL_NO_ERROR) std::printf("err: 2388 - OpenGL error: %d\n", static_cast<int>(err));
}

void npGLDrawPickScene(NPdata* dataRef) {
  npAssertWindowThread();
  NPgl& gl = dataRef->io.gl;
  // npSetPassState and npPassBegin both read this flag, so it must be lowered again before the
  // next visible frame.
  gl.pickPass = 1;
  npGLDrawScene(dataRef);
  gl.pickPass = 0;
}

int npGLErrorCode(NPdata* dataRef) {
  NPdata* data = dataRef;
  // With no window there may be no GL context to ask.
  if (!data || data->io.gl.windowID == 0) return 0;
  return static_cast<int>(glGetError());
}
