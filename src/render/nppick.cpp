#include "render/nppick.h"

#include "core/npdata.h"
#include "render/npcull.h"
#include "render/npdraw.h"

#include <GL/gl.h>

namespace {

// One per process, like the GL context it reads the pick pixel from.
NPpickReader gPickReader = nullptr;

}  // namespace

int npReadPickId(int x, int y, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl* gl = &data->io.gl;
  if (gl->windowID == 0 || x < 0 || y < 0 || x >= gl->width || y >= gl->height) return 0;

  // Only the pixel under the cursor is read: the frame is drawn into it
  // alone, and trees that cannot cover it are skipped.
  npCullPickPixel(x, y);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, 1, 1);
  npGLDrawPickScene(data);
  glDisable(GL_SCISSOR_TEST);
  npCullPickPixelClear();

  unsigned char pixel[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return npColorToId(pixel[0], pixel[1], pixel[2]);
}

int npColorToId(int red, int green, int blue) { return red * 65536 + green * 256 + blue; }

void npSetPickReader(NPpickReader reader) { gPickReader = reader; }

int npPickId(int x, int y, NPdata* dataRef) {
  return gPickReader ? gPickReader(x, y, dataRef) : npReadPickId(x, y, dataRef);
}
