// The media record of the context: the texture list and the external
// texture ids, the geometry list of models (see media/nptexture.h and
// media/npmodel.h for which thread touches what).
#pragma once
#include <cstdint>

#include "platform/nptypes.h"

struct NPmodelState;  // imported scenes, one per slot

constexpr int kNPtexListMax = 2000;  // entry 0 is the blank template
constexpr int kNPextMapMax = 100;    // external ids 1..99; slot 0 is never bound
constexpr int kNPtexNameMax = 256;   // folder and name texts, terminator included
constexpr int kNPtexFieldMax = 200;  // file_name and path columns read at most this much

struct NPtexMap {
  int loaded;    // 1 once uploaded
  int type;      // the table's type column, kept as read
  int extTexId;  // 0 = none
  int intTexId;  // GL texture name, 0 = not loaded
  char folder[kNPtexNameMax];  // absolute, ending with "/"
  char name[kNPtexNameMax];
};

constexpr int kNPgeoListMax = 2000;   // entry 0 is the blank template
constexpr int kNPmodelSlotMax = 1001; // slot = geometry id - 999
constexpr int kNPgeoIdFirst = 1000;
constexpr int kNPgeoIdLast = 1999;
// A model's pick-pass list (no vertex colours) sits this far above its own.
constexpr int kNPgeoPickListOffset = 1000;

struct NPgeolist {
  int loaded;      // 1 once imported and compiled
  int texIndex;    // texture list entry of the model's texture, 0 none
  int geoId;       // 0 = free entry
  char objectName[50];
  char name[75];     // model file name with extension
  char folder[300];  // absolute once loaded, ending with "/"
  char texName[300];
  char texFolder[300];
  NPfloatXYZ center, rotate, scale;  // scale 0, 0, 0: fit the bounding box
  int textureId;   // GL name of the model's texture, 0 none
};

constexpr int kNPbindRepeatSlots = 64;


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
