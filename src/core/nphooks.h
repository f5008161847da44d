// Hooks: the few places where a lower layer must reach a higher one. The
// layer that owns the work installs the function at start-up (app/ for the
// window and the application commands, input/ for what the pointer does to
// nodes during the update); until then each call does nothing, so a lower
// layer runs alone in tests.
//
// Installed on the window thread before any worker starts; read from any
// thread after that.
#pragma once

struct NPdata;
struct NPnode;

using NPdataHook = void (*)(NPdata* dataRef);
using NPcommandHook = void (*)(int command, NPdata* dataRef);
using NPnodeHook = void (*)(NPnode* node, NPdata* dataRef);
using NPwakeHook = void (*)();

struct NPhooks {
  // A frame drawn while the window thread waits on long work (a table load).
  NPdataHook drawBusy;
  // The GL's error code, for diagnostics printed outside the frame.
  int (*glErrorCode)(NPdata* dataRef);
  // Brings the window in line with the window settings after a settings file.
  NPdataHook updateWindowFromMap;
  // Command codes that reach the application (dialogs, sets, databases,
  // capture, quitting) and the global switches.
  NPcommandHook ctrlApp;
  NPcommandHook ctrlGlobal;
  // What the pointer does to a node in the per-frame update: the region
  // select, a drag of the selection, the camera's flight and orbit.
  NPnodeHook regionSelect;
  NPnodeHook dragNode;
  NPnodeHook mouseCamera;
  NPnodeHook cameraOrbit;
  // A node leaves the scene: the channels drop its bindings.
  NPnodeHook nodeRemoving;
  // A node comes back (an undo or a redo): the channels bind it again.
  NPnodeHook nodeRestored;
  // A control command (the input layer's dispatcher), for the console and
  // the OSC items that run commands.
  int (*ctrlCommand)(int command, NPdata* dataRef);
  // A pointer drag to window pixels, for the OSC XY pad.
  void (*mouseDrag)(int x, int y);
  // The on-screen console behind the message queue: whether it takes a post
  // of this kind now (the database menu shows only its own lines), and each
  // queued line at the drain. Both run under the message lock: no posting.
  bool (*consoleTakes)(int kind, NPdata* dataRef);
  void (*consoleLine)(const char* line, NPdata* dataRef);
  // The key help, one line each (the input layer's key and tool tables),
  // for the HUD overlay and the console; valid until the next call.
  const char* (*keyHelpText)(NPdata* dataRef);
  // Wakes the sleeping window loop for a job posted to the mailbox; called
  // from any thread.
  NPwakeHook wakeWindow;
};

// Runs a control command through the hook; 0 when none is installed.
int npRunCommand(int command, NPdata* dataRef);

// The one hooks record; fill it field by field.
NPhooks& npHooks();
