// Start-up and shutdown: the context filled with every subsystem's defaults
// and the settings, and freed again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/npcmdapp.h"
#include "app/npcmdline.h"
#include "app/npwindow.h"
#include "channels/npch.h"
#include "console/npconsole.h"
#include "console/npfileset.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "core/npwindowthread.h"
#include "db/npdb.h"
#include "input/npctrl.h"
#include "input/npkey.h"
#include "input/npmouse.h"
#include "io/csv/npmapfile.h"
#include "map/npmap.h"
#include "media/npmedia.h"
#include "media/npmodel.h"
#include "osc/nposc.h"
#include "render/npdraw.h"
#include "render/npgl.h"
#include "render/nphud.h"
#include "render/nplabels.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "scene/npundo.h"
#include "web/npcurl.h"
#include "web/npgithub.h"

namespace {
template <typename T>
T* npAllocList(const char* failMsg) {
  auto* list = static_cast<T*>(std::calloc(kNPnodeMax, sizeof(T)));
  if (!list) {
    std::printf("%s", failMsg);
    std::exit(1);
  }
  return list;
}

void npInitSceneMap(NPdata* data) {
  NPmap& map = data->map;
  std::memset(map.typeMap, 0, sizeof map.typeMap);
  std::memset(map.typeTable, 0, sizeof map.typeTable);
  std::memset(map.mapItemCount, 0, sizeof map.mapItemCount);
  map.node = npAllocList<NPnode*>("err 4273 - malloc failed to allocate root node array\n");
  map.nodeID = npAllocList<NPnode*>("err 4276 - malloc failed to allocate nodeID array\n");
  map.parentID = npAllocList<int>("err 4277 - malloc failed to allocate parentID array\n");
  map.sortID = npAllocList<NPnode*>(npMsgFormat(kNPerr4278SortIDs));
  map.loadedID = npAllocList<int>(npMsgFormat(kNPerr4279LoadedIDs));
  map.sortNodeID = nullptr;
  map.pairNodeID = nullptr;
  map.sortMaxID = -1;
  map.sortCleared = 0;
  map.sortCount = 0;
  map.orphanCount = 0;
  map.nodesReady = 0;
  map.tagsReady = 0;
  map.nodeCount = 0;
  map.nodeRootCount = 0;
  map.nodeRootIndex = 0;
  map.previousNode = nullptr;
  map.currentNode = nullptr;
  map.currentCam = nullptr;
  map.selectedGrid = nullptr;
  map.selectedPinNode = nullptr;
  map.selectedPinIndex = 0;
  map.selectedHUD = nullptr;
  std::memset(map.viewFlag, 0, sizeof map.viewFlag);
  map.selectAll = 0;
  map.tagCount = 0;
  map.movingNodes = 0;
  map.badRowsShown = 0;
  std::memset(&map.legend, 0, sizeof map.legend);
  map.legend.show = 1;
  std::snprintf(map.hint, sizeof map.hint, "Press F1 for keys and tools, Enter then 'help' for commands");
  map.size = sizeof(NPmap);
}

void npInitDefaultScene(NPdata* data) {
  npNodeNew(kNodeDefault, nullptr, data);
  NPnode* camera = npNodeNew(kNodeCamera, nullptr, data);
  npCameraPreset(camera, 0);
  for (int preset = 1; preset <= 3; preset++) npCameraPreset(npNodeNew(kNodeCamera, camera, data), preset);
  NPnode* grid = npNodeNew(kNodeGrid, nullptr, data);
  grid->textureID = 1;
  // The grid commands start from the main grid until another is chosen.
  data->map.selectedGrid = grid;
  npSelectNode(camera, data);
}

void npInitHUD(NPdata* data) {
  NPhud& hud = data->io.gl.hud;
  hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 1;
  hud.drawCompass = hud.drawCoord = hud.drawMode = hud.drawTool = 1;
  hud.labelMode = kNPlabelsNear;
  npInitTags(&hud.tags);
  npInitConsole(&hud.console);
  npInitTagValues(&hud.fps);
  hud.size = sizeof(NPhud);

  NPnode* root = npNodeNew(kNodeHUD, nullptr, data);
  for (int k = 0; k < kNPhudItemCount; k++) {
    NPnode* item = npNodeNew(kNodeHUD, root, data);
    item->hudType = k < kNPhudItemCount - 1 ? k : 0;
    if (k == 10) {
      data->io.mouse.pickMode = kNPmodePin;
      npShowPickMode(item, data);
    } else if (k == 11) {
      data->io.mouse.tool = kNPtoolCombo;
      npShowTool(item, data);
    }
  }
}

// A folder below the application folder; a path that would not fit is left empty.
void npJoinPath(char (&dst)[kNPmaxPath], const char* base, const char* sub) {
  if (!nposJoinPath(dst, sizeof dst, base, sub))
    npPostMsgf(kNPmsgErr, nullptr, "err 4280 - path too long for %s, not used: %.160s", sub, base);
}

void npSetDataPaths(NPio& io, const char* base) {
  if (base != io.dataPath) std::snprintf(io.dataPath, sizeof io.dataPath, "%s", base);
  npJoinPath(io.csvPath, base, "usr/csv/");
  npJoinPath(io.modelPath, base, "usr/model/");
  npJoinPath(io.imagePath, base, "usr/images/");
}

// Where the user's tables, images and models live for this run; bundled
// files are still read from the application folder.
void npInitDataFolder(NPdata* data) {
  NPio& io = data->io;
  char base[kNPmaxPath];
  if (!nposChooseDataPath(io.appPath, base, sizeof base)) return;
  npSetDataPaths(io, base);
  for (const char* folder : {io.csvPath, io.imagePath, io.modelPath})
    if (!nposMakeDir(folder)) npPostMsgf(kNPmsgWarn, data, "warn 4281 - cannot create folder: %.200s", folder);
  npPostMsgf(kNPmsgStatus, data, "Data folder: %.220susr/", base);
}

void npInitIO(NPdata* data, int argc, char** argv) {
  NPio& io = data->io;
  io.cmdLine.argc = argc;
  io.cmdLine.argv = argv;

  io.clock.timePrevious = 0;
  io.clock.timeStart = 0;
  io.clock.targetFPS = 60;
  io.clock.targetPeriod = 1.0 / 60.0;
  io.clock.deltaTime = 1.0 / 60.0;
  io.clock.frameCount = 0;
  io.blink = 0;
  io.flagOne = 1;
  io.whiteBackground = 0;
  io.backgroundRGBA = {0, 0, 0, 1};
  io.reserved = 0;
  io.selectBranch = -1;
  io.axisX = io.axisY = io.axisZ = 1;
  io.bytesWritten = 0;

  // The record page opened for a node; the record ID is appended.
  std::snprintf(io.urlTemplate, sizeof io.urlTemplate, "http://127.0.0.1/record.php?id=");
  std::snprintf(io.gitvizRepo, sizeof io.gitvizRepo, "tidepool/kelp");

  npInitKeyMap(data);
  npInitGLDefaults(&io.gl);
  npInitHUD(data);
  npInitChDefaults(&io.ch);
  npInitOscDefaults(&io.osc);
  npInitDbDefaults(&io.db);
  io.github.issues = nullptr;
  io.github.size = sizeof(NPgithub);

  int length = 0;
  nposGetAppPath(io.appPath, &length);
  npSetDataPaths(io, io.appPath);
  io.path1[0] = '\0';
  io.path2[0] = '\0';

  io.size = sizeof(NPio);
  nposUpdateTime(&data->io.clock);
}

void npInitCtrl(NPdata* data) {
  NPctrl& ctrl = data->ctrl;
  ctrl.nudge = 0.05f;
  ctrl.nudgeFast = 0.5f;
  ctrl.startup = 1;
  ctrl.cmdSlot = 0;
  for (auto& user : ctrl.user) user = nullptr;
  auto* user = static_cast<NPuser*>(npMalloc(kNPmallocDefault, sizeof(NPuser), data));
  if (user) {
    std::memset(user, 0, sizeof(NPuser));
    user->selectRect = static_cast<NPnode*>(npMalloc(kNPmallocNode, sizeof(NPnode), data));
    if (user->selectRect) {
      InitNode(user->selectRect);
      user->selectRect->id = 0;
      user->selectRect->hide = 1;
    }
    ctrl.user[0] = user;
  }
  ctrl.size = sizeof(NPctrl);
}

// The lower layers reach the window, the application commands and the
// pointer's share of the update only through these.
namespace {
void npInstallHooks() {
  NPhooks& hooks = npHooks();
  hooks.drawBusy = npWindowDrawBusy;
  hooks.glErrorCode = npGLErrorCode;
  hooks.updateWindowFromMap = npUpdateWindowFromMap;
  hooks.ctrlApp = npCtrlApp;
  hooks.ctrlGlobal = npCtrlGlobal;
  hooks.regionSelect = npRegionSelect;
  hooks.dragNode = npMouseDragNode;
  hooks.mouseCamera = npMouseCamera;
  hooks.cameraOrbit = npCameraOrbit;
  hooks.nodeRemoving = npChUnsubscribeNode;
  hooks.nodeRestored = npChSubscribeNode;
  hooks.ctrlCommand = npCtrlCommand;
  hooks.mouseDrag = npMouseDrag;
  hooks.consoleTakes = npConsoleTakes;
  hooks.consoleLine = npConsoleAddLine;
  hooks.keyHelpText = npKeyHelpText;
  hooks.wakeWindow = npWindowWake;
}
}  // namespace

// Steps 3 to 6 of start-up; the banner and help stage come before.
NPdata* npBuildData(int argc, char** argv) {
  // The thread that builds the context runs its window and frame.
  npSetWindowThread();
  // A context built beside a running one (two Kelps in one test process)
  // keeps the hooks its workers are reading.
  if (!gData) npInstallHooks();
  auto* data = static_cast<NPdata*>(std::calloc(1, sizeof(NPdata)));
  if (!data) {
    std::printf("err 4213 - malloc failed cannot run app \n");
    std::exit(1);
  }
  gData = data;
  // Until the window is shown, posts go to the text console only.
  data->ctrl.startup = 1;

  npInitMessage(data);
  npInitSceneMap(data);
  npInitDefaultScene(data);
  npInitIO(data, argc, argv);
  npInitCtrl(data);
  return data;
}

void npFreeNodes(NPdata* data) {
  // IDs are handed out in order: the rest of the map was never written, and
  // reading it would only fault its pages in.
  int last = npLastNodeID();
  for (int i = 1; i <= last && i < kNPnodeMax; i++) {
    NPnode* node = data->map.nodeID[i];
    if (!node) continue;
    std::free(node->data);
    npNodeFreeChildren(node);
    npFreeTag(node->tag);
    std::free(node);
  }
}

void npFreeData(NPdata* data) {
  // The track loader writes into the context: it ends before anything goes.
  npChFree(data);
  npdbCloseAll(data);
  npFreeMedia(data);
  npOscCloseAll(data);
  npFreeMapLists(data);
  npFreeNodes(data);
  npUndoFree(data);
  NPtags& tags = data->io.gl.hud.tags;
  for (int i = 0; i < tags.recordCount; i++) std::free(tags.recordList[i]);
  std::free(tags.recordList);
  std::free(tags.screenList);
  std::free(data->io.gl.hud.fps.title);
  npFreeTagIndex(&tags);
  std::free(data->map.node);
  std::free(data->map.nodeID);
  std::free(data->map.parentID);
  std::free(data->map.sortID);
  std::free(data->map.sortNodeID);
  std::free(data->map.pairNodeID);
  std::free(data->map.loadedID);
  if (data->ctrl.user[0]) {
    std::free(data->ctrl.user[0]->selectRect);
    std::free(data->ctrl.user[0]);
  }
  std::free(data->io.os.funcSet);
  npGithubFree(&data->io.github);
  std::free(data);
}
}  // namespace

NPdata* npInitData(int argc, char** argv) {
  // A log redirected to a file or a pipe must show each line as it happens,
  // not when a block fills or the program ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  npCmdLineHelp(argc, argv);
  std::printf("Starting...\n");
  std::printf("%s v%d.%d.%d\n\n", kNPappName, kNPversionMajor, kNPversionMinor, kNPversionBuild);
  return npBuildData(argc, argv);
}

void npInit(NPdata* dataRef) {
  NPdata* data = dataRef;
  npAssimpInit(data);
  npInitOs(&data->io.os);
  npInitDataFolder(data);
  // A set save cut short by a kill or a power cut is finished or undone.
  npFinishSetSaves(data);
  // The mouse start values come before the globals file, which may set them.
  npInitMouse(&data->io.mouse);
  npInitGlobals(data);
  npInitCh(data);
  npInitOsc(data);
  // After the globals file, which may name the database host and login.
  npdbInit(data);
  std::printf("Init JSON\n");
  std::printf("Init CURL\n");
  npCurlInit(data);
  data->io.github.issues = nullptr;
  std::printf("Init Github : issues ptr %p\n", static_cast<void*>(data->io.github.issues));
  std::printf(npGithubInit(&data->io.github, data) != 0 ? "Init github failed\n" : "Init github\n");
  std::printf("data->io.github.issues\n");
  gNPinitialized = true;
}

void npCloseData(NPdata* dataRef) {
  if (dataRef != gData) {
    npPrintItem<kNPerr8888DataRef>(static_cast<void*>(gData), dataRef);
    return;
  }
  npFreeData(gData);
  gData = nullptr;
  gNPinitialized = false;
}

NPdata* npNewTestDataBeside() {
  NPdata* current = gData;
  NPdata* data = npBuildData(0, nullptr);
  npInitMouse(&data->io.mouse);
  npInitMap(data);
  gData = current ? current : data;
  return data;
}

void npCloseTestDataBeside(NPdata* dataRef) {
  if (dataRef == gData) {
    npCloseData(dataRef);
    return;
  }
  npFreeData(dataRef);
}

NPdata* npNewTestData() {
  if (gData) npFreeData(gData);
  gData = nullptr;
  npResetNodeIDs();
  NPdata* data = npBuildData(0, nullptr);
  npInitMouse(&data->io.mouse);
  npInitMap(data);
  return data;
}
