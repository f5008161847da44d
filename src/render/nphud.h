// The heads-up display drawn over the scene: text tags, the region box,
// the frame-rate counter, the on-screen console and the item column.
// HUD space: origin at the window centre, x right, y up, one unit a pixel.
#pragma once
#include <cstdint>
#include "console/npconsole.h"
#include "scene/nptag.h"

struct NPnode;

constexpr int kNPhudItemCount = 27;
constexpr int kNPhudItemFirst = 5;  // items 5..25 form the column
constexpr int kNPhudItemLast = 25;
constexpr int kNPhudItemStep = 21;  // pixels per item down the column

// Display flags: drawTags shows the text tags, drawItems the item column,
// drawFPS the frame-rate counter, and drawConsole gates the whole lower HUD
// (counter, console and column); the other four are kept for settings.
struct NPhud {
  uint8_t drawTags, drawItems, drawConsole, drawFPS, drawCompass, drawCoord, drawMode, drawTool;
  NPtags tags;
  NPconsole console;
  NPtag fps;

  // Console box, set by npLayoutHUD
  uint8_t layoutReady;
  int consoleX, consoleY;        // window position of its lower-left corner
  float consolePosX, consolePosY;  // the same in HUD space
  float consoleWidth, consoleHeight;
  uint8_t consoleBoxColor[4];
  uint8_t consoleTextColor[4];
  int layoutWidth, layoutHeight, layoutLevel;  // what the layout was made for
  int size;
};

// The HUD pass, between the window's push and pop of the modelview.
void npDrawHUD(void* dataRef);
// The HUD item with this HUD type (the HUD root's children), or null.
NPnode* npGetHUDItem(int hudType, void* dataRef);
// Sets a HUD item's tag title (making the tag if it has none) and refreshes
// the tag; text equal to the current title changes nothing.
void npSetHUDItemText(NPnode* item, const char* text);
void npDrawTextTags(void* dataRef);
void npDrawNodeTag(NPnode* node, void* dataRef);
void npDrawTagBox(NPtag* tag, void* dataRef);
void npDrawRegionBox(void* dataRef);
void npDrawFPS(void* dataRef);
void npDrawConsole(void* dataRef);
void npDrawHUDItems(void* dataRef);
// Draws text with the 9 x 15 bitmap font at the current raster position;
// font is accepted for symmetry and ignored.
void npDrawText(void* font, const char* text);

// Console position and height after a resize or a level change.
void npLayoutHUD(void* dataRef);

// The GL-free halves of the drawing steps, also used by tests.
void npUpdateHUDItems(void* dataRef);  // item texts and colours from the current node
void npUpdateFPSTag(void* dataRef);    // "FPS:%6.2f" from the last frame interval
int npConsoleLinesShown(int level, int mode);
