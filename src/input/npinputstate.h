// The keyboard and pointer records of the context: plain fields and the
// vocabulary they are written in (tools, pick and drag modes, key rows).
#pragma once
#include <cstdint>

#include "platform/nptypes.h"

struct NPnode;

constexpr int kNPkeyMapRows = 8;     // event rows; 1 holds presses, 3 releases
constexpr int kNPkeyMapSize = 256;   // entries per row, by key index
constexpr int kNPkeyIndexMax = 128;  // key indexes run 0..127

enum NPkeyEvent { kNPkeyDown = 1, kNPkeyUp = 2, kNPspecialDown = 3, kNPspecialUp = 4 };
enum NPkeyTable { kNPkeyTableChar = 1, kNPkeyTableSpecial = 2 };

// Key kinds handed to the console (npConsoleKey): characters, and the
// arrows as the codes 123 left, 124 right, 125 down, 126 up.
constexpr int kNPconsoleKeyChar = 5;
constexpr int kNPconsoleKeyArrow = 7;

// Ctrl+Q as the toolkit reports it; issues the exit command.
constexpr int kNPkeyCtrlQ = 17;
constexpr int kNPkeyCtrlZ = 26;

// Toolkit codes of the modifier keys reported as special keys.
enum NPkeyModifierCode {
  kNPkeyShiftLeft = 112,
  kNPkeyShiftRight = 113,
  kNPkeyCtrlLeft = 114,
  kNPkeyCtrlRight = 115,
  kNPkeyAltLeft = 116,
  kNPkeyAltRight = 117
};

struct NPkey {
  uint8_t modShift;     // either shift key held
  uint8_t modCtrl;      // either ctrl key held
  uint8_t modAlt;       // either alt key held
  uint8_t modCommand;
  uint8_t modCapsLock;  // caps lock on
  uint8_t upperCase;    // shift differs from caps lock
  uint8_t modShiftLeft, modShiftRight;
  uint8_t modCtrlLeft, modCtrlRight;
  uint8_t modAltLeft, modAltRight;
  // Set by the toolkit callbacks when caps lock comes from the window
  // system; the character codes 16, 17, 18 and 20 are then ordinary
  // control characters.
  uint8_t toolkitLocks;
  int skipCount;  // accelerated navigation step counter
  int map[kNPkeyMapRows][kNPkeyMapSize];
  // Keys pressed in game mode and not yet released, with the alt state of
  // the press: a repeated press of a hold-to-move key changes nothing, and
  // the release undoes what the press did.
  uint8_t held[kNPkeyIndexMax];
  uint8_t heldAlt[kNPkeyIndexMax];
  int size;
};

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
  uint8_t undoOpen;  // a press opened an undo step, which the last release closes
  int size;
};
