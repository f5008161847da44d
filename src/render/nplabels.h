// Labels that show without picking: the tags of pins near the camera,
// drawn on the HUD by the view's label mode (none, near, all). A node's own
// tagMode is left as it is; a pin it already shows is not labelled twice.
#pragma once

struct NPdata;
struct NPnode;

enum NPlabelMode { kNPlabelsNone = 0, kNPlabelsNear = 1, kNPlabelsAll = 2, kNPlabelModeCount = 3 };

// Near labels: a pin shows at least this tall on screen, at most this many.
constexpr float kNPlabelPixels = 24.0f;
constexpr int kNPlabelMax = 300;

// One placed label: its box's lower-left corner in window pixels, its size.
struct NPlabel {
  NPnode* node;
  float x, y, width, height;
};

// The labels of the mode from the last scene pass's view: pins on screen,
// nearest first; in near mode only those projected larger than
// kNPlabelPixels, at most kNPlabelMax, never overlapping each other. Fills
// up to max entries and returns how many.
int npPlaceLabels(NPlabel* out, int max, NPdata* dataRef);
// The HUD step: places and draws the labels of the current mode.
void npDrawLabels(NPdata* dataRef);
// The label part of a tag's visible text: up to the first " | ".
int npLabelText(const NPnode* node, char* dst, int dstSize);
// The next mode (none, near, all), or the mode a name gives ("none",
// "near", "all"; -1 for another name).
int npLabelModeNext(int mode);
int npLabelModeByName(const char* name);
const char* npLabelModeName(int mode);
