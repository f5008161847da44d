// The mouse cursor through the window toolkit. freeglut ends the process
// when asked anything before it is initialised, so both operations wait for
// the window code to say a window exists.
#include <GL/freeglut.h>

#include <atomic>

#include "platform/npos.h"

namespace {
// One per process, like the toolkit window whose cursor it guards.
std::atomic<bool> gWindowReady{false};
}  // namespace

void nposSetWindowReady(bool ready) { gWindowReady.store(ready); }

void nposShowCursor(int show) {
  if (!gWindowReady.load() || glutGetWindow() == 0) return;
  glutSetCursor(show ? GLUT_CURSOR_INHERIT : GLUT_CURSOR_NONE);
}

void nposSetCursorPos(int x, int y) {
  if (!gWindowReady.load() || glutGetWindow() == 0) return;
  // The toolkit warps within the window; x, y are screen coordinates.
  glutWarpPointer(x - glutGet(GLUT_WINDOW_X), y - glutGet(GLUT_WINDOW_Y));
}
