// Mouse state, the eighteen tools, HUD buttons and the per-frame motion
// rules that turn averaged pointer motion into camera and node changes.
#pragma once
#include <cstdint>
#include "platform/nptypes.h"

struct NPdata;

struct NPnode;

enum NPpickMode { kNPmodeNull = 0, kNPmodeCamera = 1, kNPmodeGrid = 2, kNPmodePin = 3 };

enum NPtool {
  kNPtoolNull = 0,
  kNPtoolSelect = 1,
  kNPtoolCreate = 2,
  kNPtoolLink = 3,
  kNPtoolCombo = 4,
  kNPtoolMove = 5,
  kNPtoolRotate = 6,
  kNPtoolSize = 7,
  kNPtoolTopo = 8,
  kNPtoolGeometry = 9,
  kNPtoolColor = 10,
  kNPtoolTexture = 11,
  kNPtoolHide = 12,
  kNPtoolTag = 13,
  kNPtoolAlpha = 14,
  kNPtoolChannel = 15,
  kNPtoolFreeze = 16,
  kNPtoolSetHigh = 17,
  kNPtoolSetLow = 18,
  kNPtoolCount = 19
};

// Drag modes (camMode).
enum NPcamMode {
  kNPcamNone = 0,
  kNPcamLook = 1,     // tilt and heading; only ever loaded from settings
  kNPcamFly = 2,      // right drag on the background
  kNPcamZoom = 4,     // left and right drag on the background
  kNPcamExamine = 5,  // left drag on the background
  kNPcamDragRight = 6,
  kNPcamDragLeft = 7
};

constexpr double kNPclickTime = 0.45;    // seconds from press to release
constexpr float kNPclickTravel = 20.0f;  // running total of squared frame motion
constexpr int kNPmouseAverageFrames = 10;

// Positions are window pixels, y growing downwards as the toolkit reports them.
struct NPmouse {
  int pickMode;
  int tool;
  // Link A of the Link tool; the tree code clears it whenever a node is freed.
  NPnode* targetNode;
  int x, y;  // last pointer position (passive or dragged)
  uint8_t cursorRefresh;  // the frame sets the pointer shape and clears it
  int camMode;
  uint8_t buttonL, buttonR;
  uint8_t click;
  int pressX, pressY;
  float flySpeed;
  float dx, dy;            // averaged over the last frames, pixels per frame
  float frameDx, frameDy;  // summed since the last frame
  NPfloatXYZ target;       // world point the camera orbits
  // The target stays where a loaded view put it until a new target is set
  // or another node becomes the target node (by id), so a loaded camera is
  // not pulled onto whatever pin the load made active.
  uint8_t targetHeld;
  int heldTargetID;
  float targetDist;
  uint8_t glide;
  uint8_t createRequest;
  int pickID;  // id found by the last pick, 0 for none

  double timeL, timeR;  // time of the last press of each button
  float travel;         // squared motion since the press
  uint8_t moved;        // travel passed kNPclickTravel since the press
  uint8_t pressPicked;  // the last press picked, so its click must not pick again
  float ringX[kNPmouseAverageFrames];
  float ringY[kNPmouseAverageFrames];
  int ringIndex;
  int size;
};

void npInitMouse(NPmouse* mouse);


// Toolkit callbacks.
void npMouseButton(int button, int state, int x, int y);
void npMouseDrag(int x, int y);
void npMouseMove(int x, int y);
void npMouseWheel(int wheel, int direction, int x, int y);

void npMouseAverage(NPdata* dataRef);
void npShowAxes(NPdata* dataRef);
void npSetPickMode(int mode, NPdata* dataRef);
void npTagEdit(bool on, NPdata* dataRef);
void npToolClick(NPnode* node, NPdata* dataRef);
// x, y in window pixels, origin at the bottom-left. Returns the picked node
// (HUD items included) or null; the id is kept in the mouse record.
NPnode* npPick(int x, int y, NPdata* dataRef);
void npHUDButton(NPnode* hudItem, NPdata* dataRef);

// Per-frame motion rules, run by the node update.
void npMouseCamera(NPnode* camera, NPdata* dataRef);
void npCameraOrbit(NPnode* camera, NPdata* dataRef);
void npMouseDragNode(NPnode* node, NPdata* dataRef);
void npRegionSelect(NPnode* node, NPdata* dataRef);


