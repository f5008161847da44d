// HUD pass: text tags, region box, frame-rate counter, console and the item
// column, all in the 9 x 15 cells of render/nptext.h.
//
// Sections: colours and helpers, item column logic (no GL), layout, drawing.
#include "render/nphud.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "core/nphooks.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "render/nplabels.h"
#include "render/nptext.h"
#include "scene/npselect.h"
#include "scene/nptag.h"

// ---------------------------------------------------------------------------
// Colours and helpers

int npConsoleViewRows(const NPconsole* console, const char** rows, int count, int* cursorRow) {
  // Rows are filled from the bottom up: rows[0] is the lowest on screen, since npDrawConsole puts
  // row i at height 15 * i. The entries point into the console's own text, so they must be used
  // before that text changes.
  int n = 0;
  *cursorRow = -1;
  // The cursor row is already -1 here, so a caller that asks for no rows still gets a valid "no
  // cursor" answer.
  if (count <= 0) return 0;
  bool input = console->visible && console->mode != kNPconsoleMessage && console->inputRowCount > 0;
  if (input) {
    // The window of input rows keeps the cursor's row in view.
    int last = console->inputRowCount - 1;
    // Example: 5 input rows, count 3, cursor on row 1. last starts at 4, 1 < 2 moves it to 3, and
    // rows 3, 2, 1 are returned with the cursor at index 2.
    if (console->cursorRow < last - count + 1) last = console->cursorRow + count - 1;
    if (last > console->inputRowCount - 1) last = console->inputRowCount - 1;
    for (int r = last; r >= 0 && n < count; r--) {
      if (r == console->cursorRow) *cursorRow = n;
      rows[n++] = console->inputRow[r];
    }
  }
  // The prompt lines stand for the input row, which is shown instead.
  int r = console->lineIndex;
  // An index outside the ring starts the walk at slot 0 instead of reading past the array.
  if (r < 0 || r >= kNPconsoleLineMax) r = 0;
  // Walks the ring backwards from lineIndex, at most once round. A skipped prompt line uses up a
  // step but no output row, so an older line takes its place.
  for (int k = 0; k < kNPconsoleLineMax && n < count; k++) {
    const char* line = console->line[r];
    if (!(line[0] == '>' && line[1] == '\0')) rows[n++] = line;
    r = r > 0 ? r - 1 : kNPconsoleLineMax - 1;
  }
  return n;
}

namespace {

constexpr uint8_t kNPdarkGreen[4] = {0, 100, 0, 127};
constexpr uint8_t kNPgrey[4] = {127, 127, 127, 127};
constexpr uint8_t kNPblack[4] = {0, 0, 0, 85};
constexpr uint8_t kNPred[4] = {255, 0, 0, 200};
constexpr uint8_t kNPyellow[4] = {255, 255, 0, 220};

constexpr int kNPconsoleLeft = 155;  // right of the item column
constexpr int kNPconsoleBottom = 5;
constexpr int kNPvisibleTextMax = 400;


void npCopy4(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 4); }

// The box colour lives in the tag, which npSetHUDItemText allocates on first use, so the text has
// to be set before the box colour.
void npItemBox(NPnode* item, const uint8_t* color) {
  if (item && item->tag) npCopy4(item->tag->boxColor, color);
}

// The outline is the node's own colour, which npDrawNodeTag uses in tag mode 1.
void npItemOutline(NPnode* item, const uint8_t* color) {
  if (item) item->color = {color[0], color[1], color[2], color[3]};
}

// Sectors are 45 degrees wide and tested from the top down, so each test needs only its lower
// bound: 300 fails 337.5, passes 292.5 and gives NW. North wraps round zero, and a negative
// heading also lands there.
const char* npCompassFormat(float h) {
  if (h > 337.5f || h <= 22.5f) return "   %6.2f N    ";
  if (h > 292.5f) return "   %6.2f NW   ";
  if (h > 247.5f) return "   %6.2f W    ";
  if (h > 202.5f) return "   %6.2f SW   ";
  if (h > 157.5f) return "   %6.2f S    ";
  if (h > 112.5f) return "   %6.2f SE   ";
  if (h > 67.5f) return "   %6.2f E    ";
  return "   %6.2f NE   ";
}

void npGLColor(const uint8_t* c) { glColor4ub(c[0], c[1], c[2], c[3]); }

// Starts at the current origin, so callers translate first. The corners run counter-clockwise
// while w and h have the same sign.
void npQuad(float w, float h) {
  glBegin(GL_QUADS);
  glVertex2f(0.0f, 0.0f);
  glVertex2f(w, 0.0f);
  glVertex2f(w, h);
  glVertex2f(0.0f, h);
  glEnd();
}

// Inset so that the line stays inside the quad of the same size: for 100 x 20 it runs from x 1 to
// 98 and y 2 to 19.
void npOutline(float w, float h) {
  glBegin(GL_LINE_LOOP);
  glVertex2f(1.0f, 2.0f);
  glVertex2f(w - 2.0f, 2.0f);
  glVertex2f(w - 2.0f, h - 1.0f);
  glVertex2f(1.0f, h - 1.0f);
  glEnd();
}

}  // namespace

// Accepts the null that npGetHUDItem returns for a missing item. The item column calls this every
// time it is drawn, so the tag is rebuilt only when the text really differs.
void npSetHUDItemText(NPnode* item, const char* text) {
  if (!item) return;
  if (!item->tag) item->tag = npAllocTag();
  if (!item->tag) return;
  if (!item->tag->title || std::strcmp(item->tag->title, text) != 0) {
    npTagSetTitle(item->tag, text);
    npUpdateTagText(item->tag);
  }
}

// Tries the child whose index equals hudType first, then searches all children in case the order
// differs. Returns null without a HUD root or a match.
NPnode* npGetHUDItem(int hudType, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* root = data->map.node ? data->map.node[kNProotHUD] : nullptr;
  if (!root) return nullptr;
  NPnode* item = npNodeChild(root, hudType);
  if (item && item->hudType == hudType) return item;
  for (int i = 0; i < root->childCount; i++) {
    NPnode* c = npNodeChild(root, i);
    if (c && c->hudType == hudType) return c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Item column logic

int npConsoleLinesShown(int level, int mode) {
  // A menu gets the full height whatever the console level.
  if (mode == kNPconsoleMenu) return kNPconsoleLineMax;
  switch (level) {
    case 1: return 1;
    case 2: return 3;
    case 3: return kNPconsoleLineMax;
    default: return 0;
  }
}

// Refreshes the text and colours of items 5 to 25 from the mouse state and the current node, or
// from the current camera when no node is selected. npDrawHUDItems calls it just before drawing,
// so the column shows this frame's values.
void npUpdateHUDItems(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmouse* m = &data->io.mouse;
  NPnode* n = data->map.currentNode ? data->map.currentNode : data->map.currentCam;
  if (!n) return;
  NPnode* cam = data->map.currentCam;
  bool ax = data->io.axisX, ay = data->io.axisY, az = data->io.axisZ;
  bool right = m->buttonR;
  bool child = n->branchLevel > 0;
  char text[64];

  // Item 5: heading or compass sector
  NPnode* item = npGetHUDItem(5, data);
  float h = n->rotate.y;
  // The item's childIndex chooses the view: 1 shows the plain number, anything else the compass
  // sector.
  if (item && item->childIndex == 1)
    std::snprintf(text, sizeof(text), "Heading: %6.2f", h);
  else
    std::snprintf(text, sizeof(text), npCompassFormat(h), h);
  npSetHUDItemText(item, text);

  // Items 6 to 9: ratio and scale, rotation, or position
  NPnode* i6 = npGetHUDItem(6, data);
  NPnode* axisItem[3] = {npGetHUDItem(7, data), npGetHUDItem(8, data), npGetHUDItem(9, data)};
  bool axis[3] = {ax, ay, az};
  // Scale values show while a scale rate is running, with the size tool on anything but the
  // camera, or while the right button is held on a child in pin mode with the combo or create
  // tool.
  bool scaling = n->scaleRate.x != 0.0f || n->scaleRate.y != 0.0f || n->scaleRate.z != 0.0f ||
                 (m->tool == kNPtoolSize && n != cam) ||
                 (child && right && m->pickMode == kNPmodePin &&
                  (m->tool == kNPtoolCombo || m->tool == kNPtoolCreate));
  // Scaling wins when both would apply, so the axis items show one kind of value at a time.
  bool rotating = !scaling && m->tool == kNPtoolRotate && n != cam;
  const uint8_t* scaleBox[3];
  // Black marks an axis that is switched off; one that is on is dark green, or grey while the
  // right button is held. Rotation reuses these colours for X and Y.
  for (int k = 0; k < 3; k++) scaleBox[k] = !axis[k] ? kNPblack : (right ? kNPgrey : kNPdarkGreen);

  if (scaling) {
    std::snprintf(text, sizeof(text), "Ratio:  %7.2f", n->ratio);
    npSetHUDItemText(i6, text);
    // The reverse of the axis boxes: holding the right button lights the ratio and greys the axes
    // that are on.
    npItemBox(i6, right ? kNPdarkGreen : kNPgrey);
  } else {
    if (i6 && i6->childIndex == 1)
      std::snprintf(text, sizeof(text), "Roll:   %7.2f", n->rotate.z);
    else
      std::snprintf(text, sizeof(text), "Tilt:   %7.2f", n->rotate.x);
    npSetHUDItemText(i6, text);
    npItemBox(i6, kNPblack);
  }

  const float scaleV[3] = {n->scale.x, n->scale.y, n->scale.z};
  const float rotateV[3] = {n->rotate.x, n->rotate.y, n->rotate.z};
  const float coordV[3] = {n->translate.x, n->translate.y, n->translate.z};
  static const char* const kScale[3] = {"Scale X:%7.2f", "Scale Y:%7.2f", "Scale Z:%7.2f"};
  static const char* const kRotate[3] = {"RotateX:%7.2f", "RotateY:%7.2f", "RotateZ:%7.2f"};
  static const char* const kCoord[3] = {"Coord X:%7.2f", "Coord Y:%7.2f", "Coord Z:%7.2f"};

  for (int k = 0; k < 3; k++) {
    const uint8_t* box = kNPblack;
    if (scaling) {
      std::snprintf(text, sizeof(text), kScale[k], scaleV[k]);
      box = scaleBox[k];
    } else if (rotating) {
      std::snprintf(text, sizeof(text), kRotate[k], rotateV[k]);
      // Z differs from X and Y in rotation: switched off, it still lights while the right button
      // is held; switched on, it is grey only when X and Y are on too and the right button is up.
      if (k < 2)
        box = scaleBox[k];
      else if (!az)
        box = right ? kNPdarkGreen : kNPblack;
      else
        box = (right || !ax || !ay) ? kNPdarkGreen : kNPgrey;
    } else {
      std::snprintf(text, sizeof(text), kCoord[k], coordV[k]);
      bool moveTool = m->tool == kNPtoolCombo || m->tool == kNPtoolCreate || m->tool == kNPtoolMove;
      // For the camera, or with a tool that does not move nodes, the boxes simply mirror the axis
      // switches.
      if (!moveTool || n == cam) {
        box = axis[k] ? kNPdarkGreen : kNPblack;
      } else if (k == 0) {
        box = ax ? kNPdarkGreen : kNPblack;
      } else if (k == 1) {
        // Y lights when it is on, except that with X on as well it turns grey if the parent is a
        // pin or rod.
        if (!ay)
          box = kNPblack;
        else if (!ax)
          box = kNPdarkGreen;
        else
          box = npIsPinOrRod(n->parent) ? kNPgrey : kNPdarkGreen;
      } else if (az) {
        // Z is grey when X and Y are both on, when the parent is a pin or rod, or for a root node
        // with Y on. A child on a torus with only Y and Z on keeps Z dark green.
        bool grey = (ax && ay) || npIsPinOrRod(n->parent) || (!child && ay);
        box = grey ? kNPgrey : kNPdarkGreen;
      } else {
        // Even with Z off the box lights while the right button is held on a child, unless its
        // parent is a pin or rod.
        box = (right && child && !npIsPinOrRod(n->parent)) ? kNPdarkGreen : kNPblack;
      }
    }
    // Text first: it creates the tag that npItemBox writes to.
    npSetHUDItemText(axisItem[k], text);
    npItemBox(axisItem[k], box);
  }

  // Item 10: pick mode
  item = npGetHUDItem(10, data);
  switch (m->pickMode) {
    case kNPmodeCamera: npSetHUDItemText(item, "mode: Camera   "); npItemOutline(item, kNPred); break;
    case kNPmodeGrid: npSetHUDItemText(item, "mode: Grid     "); npItemOutline(item, kNPyellow); break;
    case kNPmodePin: npSetHUDItemText(item, "mode: Pin      "); npItemOutline(item, kNPgrey); break;
    default: npSetHUDItemText(item, "mode: None     "); npItemOutline(item, kNPgrey); break;
  }

  // Item 11: tool
  item = npGetHUDItem(11, data);
  // Camera mode shows a fixed label and ignores the selected tool.
  if (m->pickMode == kNPmodeCamera) {
    npSetHUDItemText(item, "tool: Target   ");
  } else {
    std::snprintf(text, sizeof(text), "tool: %s", npToolName(m->tool));
    npSetHUDItemText(item, text);
  }

  // Item 12: save the selection
  item = npGetHUDItem(12, data);
  bool saving = data->io.saveSelected != 0;
  npSetHUDItemText(item, saving ? "Saving.....    " : "Save Selected  ");
  // Only the red channel changes, so the box turns redder during a save and keeps its other
  // channels and alpha.
  if (item && item->tag) item->tag->boxColor[0] = saving ? 255 : 127;

  // Items 13 to 25: tool buttons
  static const char* const kButtons[13] = {
      "Select Region  ", "Create         ", "Link           ", "Combo          ", "Move           ",
      "Rotate         ", "Size           ", "Topo           ", "Geometry       ", "Color          ",
      "Texture        ", "Hide           ", "Text Tag       "};
  // Button k stands for tool k - 12: item 13 is tool 1 and item 25 is tool 13. A button is
  // highlighted only in pin mode.
  for (int k = 13; k <= 25; k++) {
    item = npGetHUDItem(k, data);
    npSetHUDItemText(item, kButtons[k - 13]);
    bool current = m->pickMode == kNPmodePin && m->tool == k - 12;
    npItemOutline(item, current ? kNPyellow : kNPgrey);
  }
}

void npUpdateFPSTag(NPdata* dataRef) {
  NPdata* data = dataRef;
  double dt = data->io.clock.deltaTime;
  // A zero or negative frame time shows as 0 instead of dividing by it; 0.016 s gives 62.50.
  double fps = dt > 0.0 ? 1.0 / dt : 0.0;
  char text[32 + kNPdbSyncStatusMax];
  if (data->io.gl.idle)
    std::snprintf(text, sizeof(text), "FPS:  idle");
  else
    std::snprintf(text, sizeof(text), "FPS:%6.2f", fps);
  // A shared scene says so beside the rate, with the age of AUTO's last write.
  const NPdbs& dbs = data->io.db;
  if (dbs.syncStatus[0]) {
    // The status is appended behind the rate, with the remaining size passed on, so a long status
    // is cut off and cannot overrun the buffer.
    size_t at = std::strlen(text);
    if (dbs.syncWriteTime > 0)
      std::snprintf(text + at, sizeof(text) - at, "  %s, saved %.0f s ago", dbs.syncStatus,
                    nposGetTime() - dbs.syncWriteTime);
    else
      std::snprintf(text + at, sizeof(text) - at, "  %s", dbs.syncStatus);
  }
  npTagSetTitle(&data->io.gl.hud.fps, text);
  npUpdateTagText(&data->io.gl.hud.fps);
}

// ---------------------------------------------------------------------------
// Layout

void npLayoutHUD(NPdata* dataRef) {
  // Computes the console's place and size from the window size and console level. npDrawHUD calls
  // it only when one of these has changed.
  NPdata* data = dataRef;
  NPhud* hud = &data->io.gl.hud;
  int width = data->io.gl.width, height = data->io.gl.height;
  // Width and colours are set once, so later changes to the colours survive a resize.
  if (!hud->layoutReady) {
    hud->consoleWidth = kNPconsoleCharPerLine * 9 + 12;
    hud->consoleHeight = 53;
    const uint8_t box[4] = {0, 0, 0, 85}, text[4] = {255, 255, 255, 180};
    npCopy4(hud->consoleBoxColor, box);
    npCopy4(hud->consoleTextColor, text);
    hud->layoutReady = 1;
  }
  // Right of the item column when the window is wide enough, else moved left
  // so that whole lines stay visible
  int x = kNPconsoleLeft;
  // Example with a console 700 wide: an 800-pixel window leaves room 95, so x drops from 155 to
  // 95; a 600-pixel window leaves -105 and x becomes 5.
  int room = width - static_cast<int>(hud->consoleWidth) - 5;
  if (x > room) x = room > 5 ? room : 5;
  hud->consoleX = x;
  hud->consoleY = kNPconsoleBottom;
  // Converts from a lower-left origin to the HUD's centred one: x 155 in an 800-pixel window
  // becomes -245.
  hud->consolePosX = hud->consoleX - width / 2.0f;
  hud->consolePosY = hud->consoleY - height / 2.0f;
  // These follow the rows * 15 + 8 that npDrawConsole uses for its box: 1 row gives 23, 3 rows 53
  // and 40 rows 608. Other levels keep the previous height.
  switch (hud->console.level) {
    case 1: hud->consoleHeight = 23; break;
    case 2: hud->consoleHeight = 53; break;
    case 3: hud->consoleHeight = 608; break;
    default: break;
  }
  // Remembers the inputs of this layout. npDrawHUD compares all three, so an input left out here
  // would force a new layout every frame.
  hud->layoutWidth = width;
  hud->layoutHeight = height;
  hud->layoutLevel = hud->console.level;
}

// ---------------------------------------------------------------------------
// Drawing

void npDrawText(void*, const char* text) { npTextDraw(text); }

// Draws at the current origin, which becomes the lower left corner of the box; the caller has
// placed the matrix.
void npDrawNodeTag(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node || node->hide || !node->tag) return;
  NPtag* tag = node->tag;
  float w = tag->boxWidth, h = tag->boxHeight;

  // Tags can be clicked: the pick frame gets the box in the id colour only
  if (data->io.gl.pickPass) {
    // Returns before any outline or text, because other colours inside the box would read back as
    // other ids.
    uint8_t r, g, b;
    npIdToColor(node->id, &r, &g, &b);
    glColor4ub(r, g, b, 255);
    npQuad(w, h);
    return;
  }

  npGLColor(tag->boxColor);
  npQuad(w, h);

  // Mode 1 draws an outline in the node's colour and the text in the tag's; other modes have no
  // outline and draw the text in the node's colour.
  if (node->tagMode == 1) {
    // HUD items keep their own alpha, which npItemOutline sets along with the highlight colour;
    // other nodes get a fixed one.
    GLubyte alpha = node->type == kNodeHUD ? node->color.a : 128;
    glColor4ub(node->color.r, node->color.g, node->color.b, alpha);
    npOutline(w, h);
    npGLColor(tag->color);
  } else {
    glColor4ub(node->color.r, node->color.g, node->color.b, 205);
  }

  char text[kNPvisibleTextMax];
  npTagVisibleText(tag, text, sizeof(text));
  // The raster position captures the current colour, so the text colour has to be set before this
  // call.
  glRasterPos2f(5.0f, 6.0f);
  npDrawText(GLUT_BITMAP_9_BY_15, text);
}

// For a tag that belongs to no node, such as the frame rate: the outline colour comes from the tag
// itself.
void npDrawTagBox(NPtag* tag, NPdata*) {
  if (!tag) return;
  float w = tag->boxWidth, h = tag->boxHeight;
  npGLColor(tag->boxColor);
  npQuad(w, h);
  npGLColor(tag->lineColor);
  npOutline(w, h);
  npGLColor(tag->color);
  glRasterPos2f(5.0f, 6.0f);
  char text[kNPvisibleTextMax];
  npTagVisibleText(tag, text, sizeof(text));
  npDrawText(GLUT_BITMAP_9_BY_15, text);
}

void npDrawTextTags(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPtags* tags = &data->io.gl.hud.tags;
  if (!tags->screenList) return;
  glPushMatrix();
  // Moves the origin from the window's centre to its lower left corner, where the screen positions
  // of the nodes are measured from.
  glTranslatef(-data->io.gl.width / 2.0f, -data->io.gl.height / 2.0f, 0.0f);
  // Caps the count at the list's capacity so the loop never reads past it.
  int count = tags->screenCount < kNPscreenTagMax ? tags->screenCount : kNPscreenTagMax;
  for (int i = 0; i < count; i++) {
    NPnode* node = tags->screenList[i];
    if (!node) {
      std::printf("err 4901 - null node in text tags list\n");
      continue;
    }
    glPushMatrix();
    glTranslatef(node->screen.x, node->screen.y, 0.0f);
    npDrawNodeTag(node, data);
    glPopMatrix();
  }
  // Drawing empties the list, in the pick pass too, so it has to be filled again before tags can
  // show in a later pass.
  tags->screenCount = 0;
  glPopMatrix();
}

void npDrawRegionBox(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* box = npRegionBox(data);
  if (!box || box->hide) return;

  if (!data->io.gl.pickPass) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);
  }
  // The drag size is signed: either value is negative when the region was dragged left or down.
  float w = box->translateVec.x, h = box->translateVec.y;
  glPushMatrix();
  glTranslatef(-data->io.gl.width / 2.0f, -data->io.gl.height / 2.0f, 0.0f);
  glTranslatef(box->translate.x, box->translate.y, 0.0f);

  // Keep the quad front-facing whichever way the region was dragged
  glColor4ub(64, 32, 0, 100);
  glBegin(GL_QUADS);
  // With w 10 and h -5 the product is negative, and the second order starts at (0, -5) and still
  // runs counter-clockwise. With culling on, the first order would vanish.
  if (w * h >= 0.0f) {
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
  } else {
    glVertex2f(0.0f, h);
    glVertex2f(w, h);
    glVertex2f(w, 0.0f);
    glVertex2f(0.0f, 0.0f);
  }
  glEnd();
  glColor4ub(255, 255, 0, 100);
  npOutline(w, h);
  glPopMatrix();
}

void npDrawFPS(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (data->io.gl.pickPass) return;
  npUpdateFPSTag(data);
  glPushMatrix();
  // Places the box's lower left corner 105 pixels in from the right edge and 25 below the top.
  glTranslatef(data->io.gl.width / 2.0f - 105.0f, data->io.gl.height / 2.0f - 25.0f, 0.0f);
  npDrawTagBox(&data->io.gl.hud.fps, data);
  glPopMatrix();
}

void npDrawConsole(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPhud* hud = &data->io.gl.hud;
  NPconsole* console = &hud->console;
  if ((console->level == 0 && console->mode == 0) || data->io.gl.pickPass) return;

  int n = npConsoleLinesShown(console->level, console->mode);
  // An open console shows its input line whatever the level.
  if (n == 0 && console->visible) n = 1;
  glPushMatrix();
  glTranslatef(hud->consolePosX, hud->consolePosY, 0.0f);
  npGLColor(hud->consoleBoxColor);
  // The height follows the number of rows asked for, so the box keeps its size when the console
  // holds fewer lines.
  npQuad(hud->consoleWidth, n * 15.0f + 8.0f);

  npGLColor(hud->consoleTextColor);
  glTranslatef(4.0f, 7.0f, 0.0f);
  // Large enough for any n, since npConsoleLinesShown never returns more than kNPconsoleLineMax.
  const char* rows[kNPconsoleLineMax];
  int cursorRow = -1;
  int shown = npConsoleViewRows(console, rows, n, &cursorRow);
  for (int i = 0; i < shown; i++) {
    glRasterPos2f(0.0f, 15.0f * i);
    npDrawText(GLUT_BITMAP_9_BY_15, rows[i]);
  }

  // Stays -1 when no input line is shown, and then neither cursor nor selection is drawn.
  if (cursorRow >= 0) {
    float y = 15.0f * cursorRow;
    if (data->io.blink) {
      glEnable(GL_COLOR_LOGIC_OP);
      // XOR with white inverts the pixels beneath, so the cursor stands out on any background.
      glLogicOp(GL_XOR);
      glColor4ub(255, 255, 255, 255);
      glRasterPos2f(9.0f * console->cursorColumn, y);
      npDrawText(GLUT_BITMAP_9_BY_15, "_");
      glDisable(GL_COLOR_LOGIC_OP);
    } else if (console->inputSelected) {
      // The selection is drawn only in the blink's off phase, so it alternates with the cursor. It
      // reaches from the start of the row to the cursor: column 10 ends at x 90.
      float x1 = 9.0f * console->cursorColumn;
      glEnable(GL_COLOR_LOGIC_OP);
      glLogicOp(GL_XOR);
      glColor4ub(255, 255, 255, 255);
      glRectf(7.0f, y - 4.0f, x1, y + 12.0f);
      // Blending has no effect while the logic op is on, so it goes off before the translucent
      // shade is laid over the inverted area.
      glDisable(GL_COLOR_LOGIC_OP);
      glColor4ub(0, 0, 0, 64);
      glRectf(7.0f, y - 4.0f, x1, y + 12.0f);
    }
  }
  glPopMatrix();
}

void npDrawHUDItems(NPdata* dataRef) {
  NPdata* data = dataRef;
  npUpdateHUDItems(data);
  glPushMatrix();
  glTranslatef(-data->io.gl.width / 2.0f + 5.0f, data->io.gl.height / 2.0f - 5.0f, 0.0f);
  for (int k = kNPhudItemFirst; k <= kNPhudItemLast; k++) {
    // The offsets add up, one step down per item. Moving before the lookup means a missing or
    // hidden item leaves its gap and the others keep their places.
    glTranslatef(0.0f, -static_cast<float>(kNPhudItemStep), 0.0f);
    npDrawNodeTag(npGetHUDItem(k, data), data);
  }
  glPopMatrix();
}

void npDrawKeyHelp(NPdata* dataRef) {
  NPgl* gl = &dataRef->io.gl;
  // The help text comes from an optional hook; without one nothing is drawn.
  auto source = npHooks().keyHelpText;
  if (gl->pickPass || !source) return;
  std::vector<std::string> lines;
  // Splits at newlines. Blank lines inside the text are kept, while a final newline adds no empty
  // line.
  for (const char* p = source(dataRef); *p;) {
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    lines.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  constexpr int kMargin = 20;
  // A window 510 high gives (510 - 40) / 15 = 31 rows per column.
  int rows = (gl->height - 2 * kMargin) / 15;
  // At least one row, because the column loop advances by this number and would never end on zero.
  if (rows < 1) rows = 1;

  glPushMatrix();
  glTranslatef(-gl->width / 2.0f, -gl->height / 2.0f, 0.0f);
  glColor4ub(0, 0, 0, 200);
  npQuad(static_cast<float>(gl->width), static_cast<float>(gl->height));
  // Columns top to bottom, each as wide as its longest line.
  int x = kMargin;
  // Columns that would start beyond the right edge are left out.
  for (size_t first = 0; first < lines.size() && x < gl->width; first += rows) {
    size_t widest = 0;
    for (size_t i = first; i < lines.size() && i < first + rows; i++) {
      const std::string& line = lines[i];
      size_t width = static_cast<size_t>(npTextWidth(line.c_str()) / kNPtextCellWidth);
      widest = width > widest ? width : widest;
      // Headings stand out from the lines under them.
      if (!line.empty() && line[0] != ' ')
        npGLColor(kNPyellow);
      else
        glColor4ub(255, 255, 255, 230);
      glRasterPos2f(static_cast<float>(x), static_cast<float>(gl->height - kMargin - 15 * (i - first + 1)));
      npDrawText(GLUT_BITMAP_9_BY_15, line.c_str());
    }
    // Two cells of space separate columns: a longest line of 30 cells moves x on by 9 * 32 = 288.
    x += 9 * static_cast<int>(widest + 2);
  }
  glPopMatrix();
}

void npDrawHUD(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl* gl = &data->io.gl;
  NPhud* hud = &gl->hud;
  // An orthographic box without width or height is a GL error, so there is nothing to draw in an
  // empty window.
  if (gl->width <= 0 || gl->height <= 0) return;
  if (!hud->layoutReady || hud->layoutWidth != gl->width || hud->layoutHeight != gl->height ||
      hud->layoutLevel != hud->console.level)
    npLayoutHUD(data);

  // Saves what the HUD changes, including the blend function, line width and matrix mode, so the
  // scene's state returns with glPopAttrib.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_TRANSFORM_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(1.0f);
  if (gl->pickPass) {
    // Blending would mix id colours with what lies beneath and yield wrong ids.
    glDisable(GL_BLEND);
  } else if (gl->alphaMode != 1) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  // One HUD unit is one pixel whatever the camera's field of view: the view
  // from (0, 0, 100) onto z = 0 through a window-sized orthographic box.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-gl->width / 2.0, gl->width / 2.0, -gl->height / 2.0, gl->height / 2.0, 1.0, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();

  // The depth test is off, so the order of drawing decides what is on top: tags lie lowest and key
  // help covers everything.
  if (hud->drawTags) {
    npDrawLabels(data);
    npDrawTextTags(data);
  }
  if (data->io.mouse.tool == kNPtoolSelect) npDrawRegionBox(data);
  if (hud->drawConsole) {
    // The frame rate and item column depend on the console: both need it switched on and above
    // level 1, and a menu hides the items.
    if (hud->drawFPS && hud->console.level > 1) npDrawFPS(data);
    npDrawConsole(data);
    if (hud->drawItems && hud->console.level > 1 && hud->console.mode != kNPconsoleMenu)
      npDrawHUDItems(data);
  }
  npDrawLegend(data);
  if (hud->drawKeyHelp) npDrawKeyHelp(data);

  // Undone in reverse: modelview first, then projection, each under its own matrix mode.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}
