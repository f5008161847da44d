// The heads-up display drawn over the scene: text tags, the region box,
// the frame-rate counter, the on-screen console and the item column.
// HUD space: origin at the window centre, x right, y up, one unit a pixel.
#pragma once
#include "render/nprenderstate.h"
#include <cstdint>

struct NPdata;

struct NPnode;


// The HUD pass, between the window's push and pop of the modelview.
void npDrawHUD(NPdata* dataRef);
// The HUD item with this HUD type (the HUD root's children), or null.
NPnode* npGetHUDItem(int hudType, NPdata* dataRef);
// Sets a HUD item's tag title (making the tag if it has none) and refreshes
// the tag; text equal to the current title changes nothing.
void npSetHUDItemText(NPnode* item, const char* text);
void npDrawTextTags(NPdata* dataRef);
void npDrawNodeTag(NPnode* node, NPdata* dataRef);
void npDrawTagBox(NPtag* tag, NPdata* dataRef);
void npDrawRegionBox(NPdata* dataRef);
void npDrawFPS(NPdata* dataRef);
void npDrawConsole(NPdata* dataRef);
void npDrawHUDItems(NPdata* dataRef);
// The key help over the scene, in columns, while drawKeyHelp is on.
void npDrawKeyHelp(NPdata* dataRef);
// Draws UTF-8 text at the current raster position (npTextDraw); font is
// accepted for symmetry and ignored.
void npDrawText(void* font, const char* text);

// Console position and height after a resize or a level change.
void npLayoutHUD(NPdata* dataRef);

// The GL-free halves of the drawing steps, also used by tests.
void npUpdateHUDItems(NPdata* dataRef);  // item texts and colours from the current node
void npUpdateFPSTag(NPdata* dataRef);    // "FPS:%6.2f" from the last frame interval
int npConsoleLinesShown(int level, int mode);

// Tool names as shown after "tool: ", nine characters.
const char* npToolName(int tool);
// What a tool's clicks do, as its second hint line says; "" for none.
const char* npToolHint(int tool);
// The tool and pick-mode lines of the HUD (the given item, or the HUD's
// own when null), with the tool's hints on the console.
void npShowTool(NPnode* hudItem, NPdata* dataRef);
void npShowPickMode(NPnode* hudItem, NPdata* dataRef);
// The rows the HUD shows, bottom first: up to `count` rows into rows[],
// the input rows under the newest messages. *cursorRow is the index in rows[]
// of the cursor's row, -1 when the cursor is not shown. Returns the rows filled.
int npConsoleViewRows(const NPconsole* console, const char** rows, int count, int* cursorRow);
