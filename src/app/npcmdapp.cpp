// Application commands (files, sets, data sources) and view-wide settings.
#include <cstdio>
#include <cstring>

#include "app/npcmdapp.h"
#include "app/npcapture.h"
#include "app/npwindow.h"
#include "channels/npch.h"
#include "console/npconsole.h"
#include "console/npdbconsole.h"
#include "console/npfileset.h"
#include "console/npfileviz.h"
#include "console/nplaunch.h"
#include "db/npdb.h"
#include "input/npctrl.h"
#include "input/npctrlint.h"
#include "io/csv/npfile.h"
#include "render/nphud.h"
#include "web/npgithub.h"

namespace {

// Set while the open dialog has taken the window out of full screen; one per
// process, like the toolkit window.
bool gDialogLeftFullScreen = false;

// Acts only when the dialog was what took the window out of full screen and it is still out, since
// the command toggles and would otherwise leave full screen again. The flag is cleared in either
// case, so a later call does nothing.
void npReturnToFullScreen(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (gDialogLeftFullScreen && !data->io.gl.fullscreen) npCtrlCommand(kNPcmdFullscreen, data);
  gDialogLeftFullScreen = false;
}

// The open-and-load dialog: the first one starts in the CSV folder.
void npRunOpenDialog(NPdata* dataRef) {
  NPdata* data = dataRef;
  static bool firstDialog = true;
  char path[kNPmaxPath] = "";
  // The start folder is given once per process. Later calls pass null, even when the first dialog
  // was cancelled, because firstDialog is cleared whatever the answer was.
  int chosen = nposFileDialog(path, firstDialog ? data->io.csvPath : nullptr, 2);
  firstDialog = false;
  // The return is arranged before the file is loaded and whether or not one was chosen, so a
  // cancelled dialog restores the window too. When npWindowDefer gives false, the call is made
  // here instead.
  if (gDialogLeftFullScreen && !npWindowDefer(npReturnToFullScreen, data)) npReturnToFullScreen(data);
  if (chosen)
    npLoadAnyFile(path, data);
  else
    npPostMsg("File Dialog Cancelled", kNPmsgStatus, data);
}

// Full screen is left around the dialog so that it can be seen.
void npOpenAndLoad(NPdata* data) {
  if (data->io.gl.fullscreen) {
    npCtrlCommand(kNPcmdFullscreen, data);
    gDialogLeftFullScreen = true;
    // The toolkit leaves full screen only when it next handles its events;
    // asking it back before then would cancel nothing and leave the window
    // small while it counts as full screen.
    if (npWindowDefer(npRunOpenDialog, data)) return;
  }
  // Reached from a window that was not full screen, or when the dialog could not be deferred. The
  // return above keeps a deferred dialog from also opening here.
  npRunOpenDialog(data);
}

void npDialogOnly(int kind) {
  char path[kNPmaxPath] = "";
  nposFileDialog(path, nullptr, kind);
}

// Shift writes the channel map to set 1's name whatever set is loaded.
void npChannelFilesCommand(NPdata* data) {
  // Left without a value: it is read only after npChSetPath has returned true.
  char path[kNPmaxPath];
  if (!npCtrlShift(data))
    npLoadChSet(data);
  else if (npChSetPath(path, sizeof path, "kelpchmap", 1, data))
    npSaveChMap(path, data);
}

void npFileSetCommand(int set, NPdata* data) {
  if (npCtrlShift(data))
    npSaveFileSetNumber(set, data);
  else
    npLoadFileSetNumber(set, data);
}

// The database commands by the held modifiers; the plain database command
// opens the database console.
void npDatabaseCommand(int command, NPdata* data) {
  // Shift alone on kNPcmdDatabase saves a new database. Shift in the remaining cases updates the
  // active one, and what is left, kNPcmdDatabaseUpdate without Shift or either command with Alt
  // alone, requests an update.
  NPdbs& dbs = data->io.db;
  bool shift = npCtrlShift(data), alt = npCtrlAlt(data);
  // This stands before every branch, so while the database is busy even the console does not open,
  // and nothing is posted here.
  if (npdbBusy(data)) return;
  if (command == kNPcmdDatabase && !shift && !alt) {
    npConsoleMenuOpen(&data->io.gl.hud.console, data);
  } else if (command == kNPcmdDatabase && shift && !alt) {
    npdbSaveNew(data);
  } else if (shift) {
    // An update needs both an active database and its name; with either missing the user is told
    // and nothing is queued.
    if (dbs.activeDB && dbs.activeName[0])
      npdbSaveUpdateInBackground(dbs.activeDB, data);
    else
      npPostMsg("No Active DB - LOAD, SAVE or USE to set Active DB", kNPmsgDB, data);
  } else {
    npdbRequestUpdate(data);
  }
}

}  // namespace

void npCtrlApp(int command, NPdata* dataRef) {
  NPdata* data = dataRef;
  switch (command) {
    case kNPcmdOpenDialog:
      npDialogOnly(1);
      break;
    case kNPcmdFileOpen:
      npOpenAndLoad(data);
      break;
    case kNPcmdDialog7:
      npDialogOnly(7);
      break;
    case kNPcmdSaveStamped:
      npSaveFileSetStamped(dataRef);
      break;
    case kNPcmdDialog4:
      npDialogOnly(4);
      break;
    case kNPcmdChannelFiles:
      npChannelFilesCommand(data);
      npShowTool(nullptr, dataRef);
      break;
    case kNPcmdDialog6:
      npDialogOnly(6);
      break;
    case kNPcmdScreenshot:
      // Only leaves a request in the shared state; no picture is written during this call.
      data->io.gl.screenGrab = kNPgrabScreenshot;
      break;
    case kNPcmdSet1:
    case kNPcmdSet2:
    case kNPcmdSet3:
      // Relies on the three set codes being consecutive: kNPcmdSet3 gives 3 only while it equals
      // kNPcmdSet1 + 2.
      npFileSetCommand(command - kNPcmdSet1 + 1, data);
      break;
    case kNPcmdSelectHint:
      npPostMsg("Oops... Select ALL now '~' Tilda key", kNPmsgStatus, dataRef);
      break;
    case kNPcmdFileViz:
      npFileVizCommand(nullptr, dataRef);
      break;
    case kNPcmdGitViz:
      npPostMsg("Fetching GitViz Issues", kNPmsgStatus, dataRef);
      npGithubRequestFetch(dataRef);
      break;
    case kNPcmdWebViz:
      npPostMsg("WebViz not yet implemented", kNPmsgStatus, dataRef);
      break;
    case kNPcmdOpenLink:
      npOpenBrowser(dataRef);
      break;
    case kNPcmdExit:
      npWindowQuit(dataRef);
      break;
    case kNPcmdCapture:
      npCaptureToggle(dataRef);
      break;
    case kNPcmdDatabase:
    case kNPcmdDatabaseUpdate:
      npDatabaseCommand(command, data);
      break;
    default:
      break;
  }
}

void npCtrlGlobal(int command, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  switch (command) {
    case kNPcmdConsole:
      npConsoleCmd(&gl.hud.console, dataRef);
      break;
    case kNPcmdHUDLevel:
      // Cycles through 0 to 3: from 3 the increment gives 4, which wraps to 0. A negative level,
      // as from a loaded setting, is also brought to 0.
      if (++gl.hud.console.level > 3 || gl.hud.console.level < 0) gl.hud.console.level = 0;
      npLayoutHUD(dataRef);
      break;
    case kNPcmdBackground:
      // The flag decides, not the colour. A custom colour set while the flag is 0 turns white
      // first, and the next press gives black, not the custom colour.
      if (data->io.whiteBackground) {
        data->io.backgroundRGBA = {0, 0, 0, 0};
        data->io.whiteBackground = 0;
        npPostMsg("Background Black", kNPmsgStatus, dataRef);
      } else {
        data->io.backgroundRGBA = {1, 1, 1, 1};
        data->io.whiteBackground = 1;
        npPostMsg("Background White", kNPmsgStatus, dataRef);
      }
      break;
    case kNPcmdPause:
      npChPause(dataRef);
      npPostMsgf(kNPmsgStatus, dataRef, "pause: %d", data->io.ch.paused);
      break;
    case kNPcmdNormalize:
      // The mode runs 0, 1, 2 and back to 0; modes 1 and 2 post the same text.
      if (++gl.normalizeMode < 3) {
        npPostMsg("Enable Normalize: rescale normals", kNPmsgStatus, dataRef);
      } else {
        gl.normalizeMode = 0;
        npPostMsg("Disable Normalize: no rescaling", kNPmsgStatus, dataRef);
      }
      break;
    case kNPcmdShadeMode:
      // Alternates between 1 and 2; a stored 0 becomes 1.
      if (++gl.shadeModel > 2) gl.shadeModel = 1;
      npPostMsgf(kNPmsgStatus, dataRef, "shader mode: %d", gl.shadeModel);
      break;
    case kNPcmdAlphaMode: {
      static const char* const kNames[4] = {"OFF", "Subtractive", "Additive", "Dark"};
      // The range must be restored before the message, because alphaMode indexes the four names: 3
      // becomes 4, then 0, and prints "OFF".
      if (++gl.alphaMode > 3 || gl.alphaMode < 0) gl.alphaMode = 0;
      npPostMsgf(kNPmsgStatus, dataRef, "alpha mode: %d Transparency %s", gl.alphaMode, kNames[gl.alphaMode]);
      break;
    }
    case kNPcmdFullscreen:
      npGLFullScreen(dataRef);
      break;
    case kNPcmdSubsample: {
      // Doubles, or halves with Shift, within 1 to 4096: 4096 stays 4096 and 1 with Shift gives 0,
      // then 1. Lifting a value below 1 first makes a plain press on 0 give 2.
      int s = gl.subsample < 1 ? 1 : gl.subsample;
      s = npCtrlShift(data) ? s / 2 : s * 2;
      if (s < 1) s = 1;
      if (s > 4096) s = 4096;
      gl.subsample = s;
      npPostMsgf(kNPmsgStatus, dataRef, "subsample nodes: %d", gl.subsample);
      break;
    }
    default:  // 4304 is reserved
      break;
  }
}
