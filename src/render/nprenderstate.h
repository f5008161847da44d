// The render records of the context: the window and GL settings and the
// heads-up display. Only the window thread reads or writes them, except the
// settings the parameter map points at (changed between frames by commands
// and OSC dispatch).
#pragma once
#include <cstdint>

#include "console/npconsolestate.h"
#include "scene/npscenestate.h"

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
  // The key help over the scene (F1): a view setting, never saved.
  uint8_t drawKeyHelp;
  // Which pins show their labels without picking (render/nplabels.h: none,
  // near, all; F3): a view setting, never saved.
  int labelMode;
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

constexpr int kNPthumbNameMax = 4092;
constexpr int kNPthumbWidth = 480;
constexpr int kNPthumbHeight = 270;

enum NPscreenGrab { kNPgrabNone = 0, kNPgrabScreenshot = 1, kNPgrabThumbnail = 2 };

struct NPgl {
  int windowID;     // toolkit window handle, 0 before the window exists
  char title[64];   // "Kelp"
  int width, height;  // current client size, written by every reshape
  int position[2];    // position_xy: windowed position
  int windowSize[2];  // window_size_xy: windowed size, kept while full screen
  int fullscreen;
  int stereo;         // 1 when the GL has a stereo buffer pair
  int reserved[2];
  int normalizeMode;  // 2 on; 1 off for one frame, then 2; other values off
  int shadeModel;     // 1 smooth, other values flat
  int alphaMode;      // blend function of the scene pass
  // Raised by the picking code around one npGLDrawScene: the scene, links,
  // grids (in grid pick mode) and the HUD are drawn in id colours, unlit
  // and unblended, so one read-back pixel names the node under it.
  int pickPass;
  int subsample;      // stride through the root trees, below 1 taken as 1
  // Trees wholly outside the view are skipped (1), or all drawn (0).
  int cullMode;
  // Nodes smaller on screen than lodPixels are drawn as points from one
  // vertex buffer (1), or every node through its display list (0).
  int lodMode;
  float lodPixels;
  // Simple shapes drawn in full go through instanced batches (1) where the
  // context offers them, or each through its display list (0).
  int instanceMode;
  int screenGrab;     // NPscreenGrab request, served by the next frame
  char thumbName[kNPthumbNameMax + 1];  // path without extension of the next thumbnail
  int resizeCount;    // reshapes seen so far; the fourth and later are posted
  float projectedFar;  // the far clip distance the projection was last set with

  // Display lists: base + geometry code draws that geometry.
  unsigned int listBase;
  int listCount;

  // Links waiting for the end of the current root tree (allocated on first use).
  NPnode** linkQue;
  int linkQueCount;

  // Leaving full screen moves the window; the frame that follows checks
  // where it landed and corrects once for a window frame.
  int positionCheck;

  // 1 while the frame loop sleeps because nothing moves; the HUD says so.
  int idle;

  // A picture without the HUD pass (text tags, console, items): the headless
  // render unless asked for the HUD.
  int hudHidden;

  NPhud hud;
  int size;
};
