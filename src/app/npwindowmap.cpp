// The window follows its settings after a globals file was applied.
#include <GL/freeglut.h>

#include <cstdio>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "input/npctrl.h"

void npUpdateWindowFromMap(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!data || data->ctrl.startup) return;
  NPgl& gl = data->io.gl;
  std::printf("fullscreen: %d  pos_x: %d  pos_y: %d  width: %d  height: %d\n", gl.fullscreen, gl.position[0],
              gl.position[1], gl.windowSize[0], gl.windowSize[1]);
  if (!glutGet(GLUT_INIT_STATE) || !gl.windowID) return;
  glutSetWindow(gl.windowID);

  int want = gl.fullscreen ? 1 : 0;
  if (glutGet(GLUT_FULL_SCREEN) != want) {
    // The toggle inverts the flag again while it switches the window.
    gl.fullscreen = !want;
    npCtrlCommand(kNPcmdFullscreen, data);
    return;
  }
  // A full-screen window keeps the screen; its windowed size and place are
  // used when it leaves full screen.
  if (gl.fullscreen) return;
  int width = gl.windowSize[0], height = gl.windowSize[1];
  if (width < 1 || height < 1) return;
  if (glutGet(GLUT_WINDOW_X) != gl.position[0] || glutGet(GLUT_WINDOW_Y) != gl.position[1] ||
      glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height) {
    npGLResize(width, height);
    gl.windowSize[0] = width;
    gl.windowSize[1] = height;
    glutReshapeWindow(width, height);
    glutPositionWindow(gl.position[0], gl.position[1]);
  }
}
