// Pictures without a window: kelp --render out.png [--size WxH] [--hud]
// [-f files...] loads the files, draws one frame from the active camera and
// writes it as a PNG.
//
// The GL context comes from Mesa's EGL surfaceless platform (no X server
// needed); where EGL cannot give one, from an X window that is never shown.
// KELP_GL=egl or KELP_GL=window picks one of the two.
#pragma once

struct NPdata;

struct NPrenderArgs {
  const char* out = nullptr;  // the PNG's path; "-" for standard output
  int width = 0, height = 0;  // 0: the window's size
  int hud = 0;                // 1: draw the HUD pass too
};

// Kinds of picture context.
enum NPoffscreenKind { kNPoffscreenNone = 0, kNPoffscreenEGL = 1, kNPoffscreenWindow = 2 };

// True when the command line asks for a picture instead of the window.
bool npRenderRequested(int argc, char** argv);
// For "--render -", the picture's PNG goes to standard output: called before
// start-up prints anything, this keeps the real standard output for the
// picture and sends everything else printed there to standard error.
void npRenderClaimStdout(int argc, char** argv);

// Reads --render, --size and --hud. 0 when they are sound; otherwise the
// exit status for a command-line mistake, after its message.
int npRenderArgs(int argc, char** argv, NPrenderArgs* args, NPdata* dataRef);

// The whole headless run on a started data context (npInit done): checks
// the input files and the output folder, makes the context, builds the GL
// resources, runs the first frame's update (which loads the -f files),
// draws and writes the PNG. Returns the process's exit status: 0 for a
// written picture, 1 when something could not be read, written or drawn,
// 2 for a command-line mistake.
int npRenderMain(NPdata* dataRef);

// A current GL context of width x height with a depth buffer, for drawing
// and reading back; the kind made, or kNPoffscreenNone when there is none
// (the reasons are posted).
int npOffscreenOpen(int width, int height, NPdata* dataRef);
void npOffscreenClose();
// Name of a kind for messages: "EGL", "X window", "none".
const char* npOffscreenName(int kind);
