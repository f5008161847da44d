#include "render/nppick.h"

#include "core/npdata.h"
#include "core/npwindow.h"
#include "input/npmouse.h"
#include "render/npcull.h"
#include "scene/npselect.h"

#include <GL/gl.h>

namespace {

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

NPnode* npPick(int x, int y, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  NPconsole* console = &data->io.gl.hud.console;

  // A right click with a waiting link end cancels instead of picking
  if (m->buttonR && m->tool == kNPtoolLink && m->targetNode) {
    m->targetNode = nullptr;
    m->pickID = 0;
    npPostMsg("Cancelled, select a new Link A", kNPmsgStatus, data);
    return nullptr;
  }

  int id = gPickReader ? gPickReader(x, y, data) : npReadPickId(x, y, data);
  // Background, outlines and the region box decode above the id range
  if (id < 0 || id > kNPnodeIDMax) id = 0;
  m->pickID = id;

  NPnode* node = nullptr;
  if (id != 0) {
    node = data->map.nodeID ? data->map.nodeID[id] : nullptr;
    if (node) {
      if (console->mode == kNPconsoleTag) npConsoleExecute(console, data);
      if (node->type != kNodeHUD) {
        bool wasCurrent = data->map.currentNode == node;
        npSelectNode(node, data);
        if (!wasCurrent && console->mode != kNPconsoleTag) npPostNodeInfo(node, data);
      }
      npToolClick(node, data);
      npConsoleEndCommand(console, data);
    } else {
      m->pickID = 0;
    }
  }

  if (m->pickID == 0 && m->tool == kNPtoolCreate && !m->buttonR && m->pickMode != kNPmodeCamera)
    m->createRequest = 1;
  return node;
}
