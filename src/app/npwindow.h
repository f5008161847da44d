// The window, the GL context and the frame loop.
//
// npWindowMain is what the application runs. Tests and tools use the pieces:
// npWindowOpen, then npWindowFrame (one toolkit event round, which runs the
// display callback when a frame is due), then npWindowClose.
#pragma once

struct NPdata;

// Toolkit callbacks.
void npGLDisplay();
void npGLResize(int width, int height);
// The active camera's lens as the projection, for a window of this size.
void npApplyProjection(int width, int height, NPdata* dataRef);

void npGLFullScreen(NPdata* dataRef);
// Brings the window in line with the window settings (full screen, size,
// position) after a globals file was applied; nothing before the window exists.
void npUpdateWindowFromMap(NPdata* dataRef);

// Initialises the toolkit (once per process) on the X display that DISPLAY
// names; false when there is none to open, where the toolkit would end the
// process.
bool npToolkitInit();

// Opens the window and runs the frame loop until the window closes or the
// exit command leaves the loop; returns the exit status.
int npWindowMain(NPdata* dataRef);
// Creates the window and its GL resources and clears the start-up flag;
// 0 on success, non-zero when there is no display to open it on.
int npWindowOpen(NPdata* dataRef);
// One round of toolkit events (display, reshape, input callbacks).
void npWindowFrame(NPdata* dataRef);
void npWindowClose(NPdata* dataRef);
// Leaves the frame loop; npWindowMain then returns.
void npWindowQuit(NPdata* dataRef);
// The status npWindowMain returns once the loop is left (0 at start).
void npWindowSetExitStatus(int status);
// Whether the loop sleeps while nothing moves: drawing stops until input,
// a reshape or a worker's result asks for a frame. npWindowMain turns it
// on; tests that change the scene behind the loop's back leave it off.
void npWindowSetIdleSleep(bool on);
// Asks a sleeping loop for a frame; any thread (the mailbox's wake hook).
void npWindowWake();

// A frame drawn while the window thread waits on long work (a table load):
// the message drain and the scene as it stands, without the update and
// without input, so nothing runs inside the waiting command. Does nothing
// without a window.
void npWindowDrawBusy(NPdata* dataRef);
// Frames drawn that way since start.
int npWindowBusyFrames();
// Runs fn(dataRef) once at the start of the next frame, when the toolkit has
// applied the window changes asked for before (leaving full screen takes
// effect only then). False when no window is open: the caller runs it itself.
bool npWindowDefer(void (*fn)(NPdata*), NPdata* dataRef);

// The per-frame update that precedes drawing; returns the nodes that moved
// by their rates.
int npUpdate(NPdata* dataRef);
// Seconds the frame should still sleep to hold the target period; 0 for a
// frame that already took longer.
double npFrameSleepTime(double now, double previous, double period);

