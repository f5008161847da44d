// The data context: all application state in one record, reached through
// gData. The window thread owns it; worker threads touch only the fields
// their subsystem names (the loader's flags, the track ring indexes, the
// OSC receive buffers) and post messages, which npPostMsg serialises.
#pragma once
#include <cstdint>

#include "channels/npchstate.h"
#include "core/npmsg.h"
#include "db/npdbstate.h"
#include "input/npinputstate.h"
#include "media/npmediastate.h"
#include "osc/nposcstate.h"
#include "platform/npos.h"
#include "platform/nptypes.h"
#include "render/nprenderstate.h"
#include "scene/npscenestate.h"
#include "web/npwebstate.h"

struct NPdata;
struct NPnode;

constexpr int kNPmapTypeMax = 4096;
constexpr int kNPuserMax = 256;

struct NPmap {
  NPnode** node;      // root list, kNPnodeRootMax entries
  NPnode** nodeID;    // ID map, kNPnodeMax entries
  NPnode** sortID;    // load-time relink list
  int* parentID;
  int* loadedID;
  int sortCount;
  int orphanCount;
  uint8_t nodesReady;
  uint8_t tagsReady;
  int nodeCount;
  int nodeRootCount;
  int nodeRootIndex;
  NPnode* previousNode;
  NPnode* currentNode;
  NPnode* currentCam;
  NPnode* selectedGrid;
  NPnode* selectedPinNode;
  int selectedPinIndex;
  NPnode* selectedHUD;
  uint8_t viewFlag[3];
  int selectAll;
  void* typeMap[kNPmapTypeMax];
  void* typeTable[9];
  int mapItemCount[3];  // map types, globals, OSC items (the parameter map)
  struct NPmapTypeRow* mapTypes;
  struct NPmapItem* mapGlobals;
  struct NPmapItem* mapOsc;
  int tagCount;
  char hint[64];
  int size;
  // Beside sortID for the relink (scene/nprelink.cpp): the node IDs behind
  // the file IDs and behind each relink pair, and how much of sortID the
  // last table used.
  int* sortNodeID;
  int* pairNodeID;
  // Node tables loaded and the camera rows they held, so a picture of a
  // table without a camera can be framed.
  int nodeTablesLoaded;
  int camerasLoaded;
  int sortMaxID;  // highest file ID recorded since the last clear, -1 for none
  uint8_t sortCleared;
  int movingNodes;   // nodes the last update walk found moving by their rates
  int badRowsShown;  // bad rows of the loading table whose line was printed
  NPfind find;       // the last search by tag text (scene/npfind.h)
  NPlegend legend;   // what colour and size stand for (scene/nplegend.h)
  struct NPundoHistory* undo;  // the user's edits (scene/npundo.h); made on first use
};

struct NPcmdLine {
  int argc;
  char** argv;
};

struct NPio {
  NPcmdLine cmdLine;
  NPos os;
  NPmessage message;
  NPkey key;
  NPmouse mouse;
  NPgl gl;
  NPch ch;
  char appPath[kNPmaxPath];  // the program's folder (or KELP_HOME): bundled files
  char dataPath[kNPmaxPath];  // the folder holding the user's usr/ data
  char csvPath[kNPmaxPath];
  char modelPath[kNPmaxPath];
  char imagePath[kNPmaxPath];
  char path1[kNPmaxPath];
  char path2[kNPmaxPath];
  // 1 while a table loads: set by the opener, cleared by the loader thread
  // when it is done. Touch it only through std::atomic_ref.
  int fileLoading;
  NPdbs db;
  NPcurl curl;
  NPgithub github;
  NPosc osc;
  NPclock clock;
  uint8_t blink;
  uint8_t flagOne;
  int whiteBackground;
  NPfloatRGBA backgroundRGBA;
  int reserved;
  uint8_t axisX, axisY, axisZ;
  int bytesWritten;
  char urlTemplate[kNPmaxPath];
  char gitvizRepo[kNPmaxPath];
  int selectBranch;
  uint8_t saveSelected;  // the next node table save writes only the selection; the writer clears it
  int textureCount;  // loaded textures; texture ids 1..textureCount, 0 is none
  NPmedia media;     // texture list, external texture ids, geometry list
  int size;
};

struct NPuser {
  char name[64];
  NPnode* selectRect;  // rubber-band rectangle of the mouse tools
};

struct NPctrl {
  NPuser* user[kNPuserMax];
  float nudge;
  float nudgeFast;
  uint8_t startup;  // set until the window is shown: messages are printed, not queued
  int cmdSlot;
  int size;
};

struct NPdata {
  NPmap map;
  NPio io;
  NPctrl ctrl;
};

extern NPdata* gData;
extern bool gNPinitialized;

constexpr const char* kNPappName = "Kelp";
constexpr int kNPversionMajor = 0;
constexpr int kNPversionMinor = 201;
constexpr int kNPversionBuild = 1;

// Allocation kinds of npMalloc.
enum NPmallocKind {
  kNPmallocDefault = 0,
  kNPmallocGlobal = 10,
  kNPmallocNode = 11,
  kNPmallocTag = 12,
  kNPmallocFileBlock = 13,
  kNPmallocList = 14,
  kNPmallocMapItem = 18,
  kNPmallocQue = 19,
  kNPmallocQueItem = 20
};

NPdata* npGetDataRef();
NPdata* npInitData(int argc, char** argv);
void npInit(NPdata* dataRef);
void npCloseData(NPdata* dataRef);
void* npMalloc(int kind, long long size, NPdata* dataRef);

// Builds everything npInitData builds, without the banner; tests use it to
// get a fresh context, and it frees the previous one.
NPdata* npNewTestData();
// One more context beside the current one, which stays the default (tests of
// two Kelps in one process); the node id counter is shared. Freed with
// npCloseTestDataBeside.
NPdata* npNewTestDataBeside();
void npCloseTestDataBeside(NPdata* dataRef);
