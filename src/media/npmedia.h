// State of the textures and models in the data context.
#pragma once
#include "media/npmodel.h"
#include "media/nptexture.h"

struct NPdata;

struct NPmodelState;  // imported scenes, one per slot

constexpr int kNPbindRepeatSlots = 64;

// Forgets what the shape step set for texture name (it was made anew or
// given other wrapping), or everything when name is 0 (a new GL context).
void npTexBindForget(unsigned name, NPdata* dataRef);
struct NPnode;

struct NPmedia {
  NPtexMap texMap[kNPtexListMax];
  NPtexMap* extMap[kNPextMapMax];
  int texRowCount;     // rows listed from textures tables plus new files entered
  int maxTextureSize;  // from the GL at start-up; larger images are refused
  int texHigh;         // one past the last list entry ever used: scans stop here
  bool texPending;     // an entry may be waiting for its load
  bool extFullSaid;    // "no external id left" was said

  NPgeolist geoList[kNPgeoListMax];
  int geoIdCount;      // model ids given out; the next is 1000 + this
  int modelCount;      // models prepared
  int geoLow;          // lower geometry bound of the stepping commands
  bool geoPending;
  bool pickTwin[kNPgeoListMax - 1000];  // a model id has a pick list without colours
  int geoRemap[kNPgeoListMax - 1000];   // models table id - 1000 -> id given on load
  double importSeconds;  // an import running longer is given up; 0: one minute
  NPmodelState* models;

  // What the shape step last set in this GL context, so that a run of
  // textured nodes sets only what changes (cleared with each new context).
  int bindReady;                 // texture env and texgen planes are set
  int bindGen;                   // texgen of S and T: 0 unknown, 1 off, 2 on
  unsigned bindRepeat[kNPbindRepeatSlots];  // textures last given repeat wrapping
  int size;
};

// The node an opened image or model goes on: the current node when it is
// drawn (a pin, grid or link), else a new root pin made current, so that
// what the user opened shows (at start-up the current node is the camera).
NPnode* npMediaTargetNode(NPdata* dataRef);

// Releases the imported scenes (GL names die with the context).
void npFreeMedia(NPdata* dataRef);
