// Window, GL context and frame loop.
//
// Sections: module state · window creation · the frame · drawing · reshape
// and full screen · capture.
#include "app/npwindow.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <SOIL/SOIL.h>
#include <X11/Xlib.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/npcapture.h"
#include "app/npcmdline.h"
#include "channels/npch.h"
#include "console/npfileviz.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "core/npwindowthread.h"
#include "input/npkey.h"
#include "input/npmouse.h"
#include "map/npmap.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "osc/nposc.h"
#include "platform/npos.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "render/nphud.h"
#include "scene/npcamera.h"
#include "scene/npupdate.h"
#include "web/npgithub.h"

// ---------------------------------------------------------------------------
// Module state

namespace {

NPdata* npWindowData() { return npGetDataRef(); }

// Mesa allocates and frees large blocks every frame; without these glibc
// hands the top of the heap back and grows it again each time.
void npTuneHeap() {
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TOP_PAD, 64 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
}

// freeglut ends the process when it cannot open the display; ask first.
// The probe stays connected until the toolkit is: a server that resets
// when its last client leaves would otherwise refuse the toolkit.
Display* npProbeDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  return XOpenDisplay(nullptr);
}

// The loop sleeps while nothing moves (npWindowSetIdleSleep); one per
// process, like the toolkit window and its loop, and window thread only.
bool gIdleSleep = false;
bool gPollArmed = false;
int gPollWindow = 0;  // the window the armed poll belongs to
int gExitStatus = 0;

// Input may change anything: the frame after it draws. While the loop
// sleeps nothing else asks for that frame.
void npWake() {
  NPdata* data = npWindowData();
  if (data && data->io.gl.windowID && glutGetWindow() != data->io.gl.windowID) glutSetWindow(data->io.gl.windowID);
  glutPostRedisplay();
}

// A worker cannot call the toolkit: it wakes the loop with an exposure of
// the window, sent over a display connection of its own. The toolkit's
// wait for events then returns and the exposure asks for a frame.
struct NPwakeTarget {
  std::mutex lock;
  Display* display = nullptr;
  Window window = 0;
};
NPwakeTarget& npWakeTarget() {
  // Never destroyed: a worker may post during process exit.
  static NPwakeTarget* target = new NPwakeTarget();
  return *target;
}

// A window the toolkit destroyed before the wake connection closed (the
// user closed it) answers an exposure with an error; that error is no
// reason to end the process, as Xlib's own handler would.
std::atomic<Display*> gWakeDisplay{nullptr};
XErrorHandler gOtherErrors = nullptr;
int npWakeErrors(Display* display, XErrorEvent* event) {
  if (display == gWakeDisplay.load()) return 0;
  return gOtherErrors ? gOtherErrors(display, event) : 0;
}

void npWakeTargetOpen() {
  NPwakeTarget& target = npWakeTarget();
  Window window = glXGetCurrentDrawable();
  Display* display = window ? XOpenDisplay(nullptr) : nullptr;
  if (display && !gOtherErrors) gOtherErrors = XSetErrorHandler(npWakeErrors);
  std::lock_guard<std::mutex> hold(target.lock);
  if (target.display) XCloseDisplay(target.display);
  target.display = display;
  target.window = display ? window : 0;
  gWakeDisplay.store(display);
}

void npWakeTargetClose() {
  NPwakeTarget& target = npWakeTarget();
  std::lock_guard<std::mutex> hold(target.lock);
  if (target.display) XCloseDisplay(target.display);
  gWakeDisplay.store(nullptr);
  target.display = nullptr;
  target.window = 0;
}

// Shift, Ctrl and Alt alone change nothing drawn; a frame for them would
// hold up the key they modify by a whole frame of a big scene.
bool npModifierOnly(int key) { return key >= GLUT_KEY_SHIFT_L && key <= GLUT_KEY_ALT_R; }

void npRegisterCallbacks() {
  glutKeyboardFunc([](unsigned char key, int x, int y) {
    npKeyDown(key, x, y);
    npWake();
  });
  glutKeyboardUpFunc([](unsigned char key, int x, int y) {
    npKeyUp(key, x, y);
    npWake();
  });
  glutSpecialFunc([](int key, int x, int y) {
    npSpecialDown(key, x, y);
    if (!npModifierOnly(key)) npWake();
  });
  glutSpecialUpFunc([](int key, int x, int y) {
    npSpecialUp(key, x, y);
    if (!npModifierOnly(key)) npWake();
  });
  glutMouseFunc([](int button, int state, int x, int y) {
    npMouseButton(button, state, x, y);
    npWake();
  });
  glutMotionFunc([](int x, int y) {
    npMouseDrag(x, y);
    npWake();
  });
  glutPassiveMotionFunc([](int x, int y) {
    npMouseMove(x, y);
    npWake();
  });
  glutDisplayFunc(npGLDisplay);
  // No idle callback: the display callback requests the next frame itself,
  // and an idle callback would spin while the window is not drawn.
  glutIdleFunc(nullptr);
  glutReshapeFunc([](int width, int height) {
    npGLResize(width, height);
    npWake();
  });
}

void npRegisterWheel() {
  glutMouseWheelFunc([](int wheel, int direction, int x, int y) {
    npMouseWheel(wheel, direction, x, y);
    npWake();
  });
}

void npCapture(NPdata* data);
void npThumbnail(NPdata* data);

// Calls waiting for the next frame of the one frame loop of the process;
// window thread only.
struct NPdeferred {
  void (*fn)(NPdata*);
  NPdata* dataRef;
};
std::vector<NPdeferred> gDeferred;

void npRunDeferred() {
  // A deferred call may defer again: that one waits for the frame after.
  std::vector<NPdeferred> due;
  due.swap(gDeferred);
  for (const NPdeferred& d : due) d.fn(d.dataRef);
}

}  // namespace

// ---------------------------------------------------------------------------
// Window creation

bool npToolkitInit() {
  Display* probe = npProbeDisplay();
  if (!probe) return false;
  if (!glutGet(GLUT_INIT_STATE)) {
    // No toolkit options are taken from the command line.
    int argc = 1;
    char name[] = "kelp";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
  }
  XCloseDisplay(probe);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  return true;
}

int npWindowOpen(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  char msg[kNPmsgLengthMax];

  if (!npToolkitInit()) {
    const char* name = std::getenv("DISPLAY");
    npPostMsgf(kNPmsgErr, data, "err 2380 - cannot open the window: no X display%s%s",
               name && *name ? " at " : " (DISPLAY is not set)", name && *name ? name : "");
    return 1;
  }
  npTuneHeap();
  std::snprintf(msg, sizeof msg, "freeglut ver: %d", glutGet(GLUT_VERSION));
  npPostMsg(msg, kNPmsgStatus, data);

  // Creating a window with a mode the display cannot give ends the process.
  unsigned int mode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
  glutInitDisplayMode(mode | GLUT_STEREO);
  gl.stereo = glutGet(GLUT_DISPLAY_MODE_POSSIBLE) ? 1 : 0;
  npPostMsg(gl.stereo ? "OpenGL Stereo 3D: YES" : "OpenGL Stereo 3D: NO", kNPmsgStatus, data);
  glutInitDisplayMode(gl.stereo ? mode | GLUT_STEREO : mode);

  glutInitWindowPosition(gl.position[0], gl.position[1]);
  glutInitWindowSize(gl.windowSize[0], gl.windowSize[1]);
  gl.windowID = glutCreateWindow(gl.title);
  glutSetWindow(gl.windowID);
  npSetWindowThread();
  npWakeTargetOpen();
  nposSetWindowReady(true);
  glutHideWindow();
  npRegisterCallbacks();
  npRegisterWheel();

  gl.pickPass = 0;
  // Primitive lists and a clear geometry list, then the image folders.
  npInitGeometryLists(data);
  npInitGeolist(data);
  npInitTextures(data);

  glutShowWindow();
  if (gl.fullscreen) {
    npPostMsg("FullScreen Window", kNPmsgStatus, data);
    // Without a window manager the toolkit offsets the full-screen window by
    // the window's position; start from the corner so it covers the screen.
    glutPositionWindow(0, 0);
    glutFullScreen();
  }
  data->ctrl.startup = 0;
  std::snprintf(msg, sizeof msg, "%s v%d.%d.%d - https://github.com/tidepool/kelp", kNPappName, kNPversionMajor,
                kNPversionMinor, kNPversionBuild);
  npPostMsg(msg, kNPmsgStatus, data);
  npPostMsg("System Ready...", kNPmsgStatus, data);
  npPostMsg(data->map.hint, kNPmsgStatus, data);
  return 0;
}

void npWindowFrame(NPdata*) {
  if (glutGet(GLUT_INIT_STATE)) glutMainLoopEvent();
}

void npWindowClose(NPdata* dataRef) {
  NPgl& gl = dataRef->io.gl;
  // A video being written is finished, not cut off.
  npCaptureStop(dataRef);
  gDeferred.clear();
  // The main loop deinitialises the toolkit when it returns. Otherwise the
  // toolkit stays up: initialising it twice in one process fails on the X side.
  nposSetWindowReady(false);
  npWakeTargetClose();
  if (glutGet(GLUT_INIT_STATE)) {
    if (gl.windowID) glutDestroyWindow(gl.windowID);
    glutMainLoopEvent();
  }
  gl.windowID = 0;
  gl.listBase = 0;
  gl.listCount = 0;
}

bool npWindowDefer(void (*fn)(NPdata*), NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!fn || !data || !data->io.gl.windowID || !glutGet(GLUT_INIT_STATE)) return false;
  gDeferred.push_back({fn, dataRef});
  return true;
}

void npWindowQuit(NPdata*) {
  if (glutGet(GLUT_INIT_STATE)) glutLeaveMainLoop();
}

int npWindowMain(NPdata* dataRef) {
  if (npWindowOpen(dataRef) != 0) return 1;
  bool sleeps = gIdleSleep;
  gIdleSleep = true;
  glutMainLoop();
  gIdleSleep = sleeps;
  npWindowClose(dataRef);
  return gExitStatus;
}

void npWindowSetExitStatus(int status) { gExitStatus = status; }

void npWindowSetIdleSleep(bool on) { gIdleSleep = on; }

void npWindowWake() {
  if (npOnWindowThread()) {
    // Inside a toolkit callback: a frame is asked for the usual way.
    NPdata* data = npWindowData();
    if (data && data->io.gl.idle && data->io.gl.windowID && glutGet(GLUT_INIT_STATE)) npWake();
    return;
  }
  NPwakeTarget& target = npWakeTarget();
  std::lock_guard<std::mutex> hold(target.lock);
  if (!target.display) return;
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.window = target.window;
  event.xexpose.width = 1;
  event.xexpose.height = 1;
  XSendEvent(target.display, target.window, False, ExposureMask, &event);
  XFlush(target.display);
}

// ---------------------------------------------------------------------------
// The frame

int npUpdate(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPclock& clock = data->io.clock;
  clock.frameCount++;
  npCaptureBeginFrame(data);
  // What workers handed back since the last frame (OSC messages among it),
  // applied before this one in the order it was posted.
  npMailboxDrain(data);
  // Unknown OSC addresses held back are said once their second is up, also
  // when no packet follows to bring an apply job.
  npMapOscUnknownFlush();
  npMouseAverage(data);
  double t = clock.timePrevious;
  data->io.blink = (t - std::floor(t)) < 0.5 ? 1 : 0;
  npChUpdate(data);
  int moving = npUpdateNodes(data);
  npUpdateConsole(data);
  if (clock.frameCount == 1) {
    npCmdLineFlags(data->io.cmdLine.argc, data->io.cmdLine.argv, data);
    // What the flags said shows with this frame, not with one more.
    npUpdateConsole(data);
  }
  return moving;
}

double npFrameSleepTime(double now, double previous, double period) {
  double left = period - (now - previous);
  return left > 0.0 ? left : 0.0;
}

namespace {

// What the camera's update reads and writes; equal before and after the
// update means the camera stands.
struct NPcameraPose {
  float v[12];
  bool operator==(const NPcameraPose&) const = default;
};

NPcameraPose npCameraPoseOf(const NPnode* cam) {
  if (!cam) return {};
  const NPfloatXYZ* parts[4] = {&cam->translate, &cam->rotate, &cam->scale, &cam->proximity};
  NPcameraPose pose{};
  for (int i = 0; i < 4; i++) {
    pose.v[3 * i] = parts[i]->x;
    pose.v[3 * i + 1] = parts[i]->y;
    pose.v[3 * i + 2] = parts[i]->z;
  }
  return pose;
}

// The orbit follows its target's world position, which the drawing finds:
// a target that the frame drew elsewhere moves the camera in the next one.
bool npOrbitTargetMoved(NPdata* data) {
  NPmouse& m = data->io.mouse;
  NPnode* cam = data->map.currentCam;
  if (!cam || cam->freeze || cam->proximity.x == 0.0f || m.camMode == kNPcamFly || m.targetHeld) return false;
  NPnode* target = npCamTargetNode(data);
  return target && (target->world.x != m.target.x || target->world.y != m.target.y || target->world.z != m.target.z);
}

// Work that goes on without input: anything here means the next frame may
// differ from this one. Cheap enough to ask every few milliseconds. Workers
// and the work spread over frames (FileViz slices, imports, textures, saves)
// all wait in the mailbox; the rest animates: tracks playing, a capture,
// deferred calls, a screenshot asked for, the window's move after full screen.
bool npWorkWaiting(NPdata* data) {
  if (npMailboxPending() > 0 || npMsgWaiting(data)) return true;
  const NPgl& gl = data->io.gl;
  if (!gDeferred.empty() || gl.screenGrab != kNPgrabNone || gl.positionCheck || npCaptureActive()) return true;
  return npChPlaying(data);
}

// The console's cursor blinks twice a second; a sleeping loop wakes for it.
bool npBlinkDue(NPdata* data) {
  if (!data->io.gl.hud.console.visible) return false;
  double t = nposGetTime();
  return ((t - std::floor(t)) < 0.5 ? 1 : 0) != data->io.blink;
}

// While the loop sleeps, worker threads cannot ask for a frame themselves
// (the toolkit is not thread-safe): a short timer looks for their results.
constexpr int kNPidlePollMs = 20;

void npIdlePoll(int window) {
  NPdata* data = npWindowData();
  // A poll armed for a window closed since then has nothing to look after.
  if (!data || window != gPollWindow || window != data->io.gl.windowID) return;
  gPollArmed = false;
  if (!data->io.gl.idle) return;
  if (npWorkWaiting(data) || npBlinkDue(data)) {
    npWake();
    return;
  }
  gPollArmed = true;
  glutTimerFunc(kNPidlePollMs, npIdlePoll, window);
}

}  // namespace

void npGLDisplay() {
  NPdata* data = npWindowData();
  if (!data) return;
  NPgl& gl = data->io.gl;
  NPclock& clock = data->io.clock;
  if (gl.idle) {
    // The pause while asleep is no frame time: pacing and the frame rate
    // start again from here.
    gl.idle = 0;
    clock.timePrevious = nposGetTime();
  }
  // The thumbnail shows the scene as it was saved, before this frame's
  // update; its message then reaches the console with this frame.
  if (gl.screenGrab == kNPgrabThumbnail) npThumbnail(data);
  bool deferred = !gDeferred.empty();
  npRunDeferred();
  NPcameraPose pose = npCameraPoseOf(data->map.currentCam);
  int moving = npUpdate(data);
  const NPmouse& mouse = data->io.mouse;
  // Nothing moves by itself: what this frame draws stays until something
  // from outside (input, a worker's result, a timer) changes it.
  bool still = gIdleSleep && !deferred && moving == 0 && mouse.dx == 0.0f && mouse.dy == 0.0f &&
               pose == npCameraPoseOf(data->map.currentCam) && !npWorkWaiting(data);
  // Said by the HUD of this very frame, the last one drawn before the sleep.
  gl.idle = still ? 1 : 0;

  // A thumbnail asked for during the update waits for the next frame's start.
  // Framing a large scene reaches the far clip out to its far side.
  if (NPcameraData* cam = npCameraDataOf(npGetActiveCam(data)); cam && cam->clipFar != gl.projectedFar)
    npApplyProjection(gl.width, gl.height, data);
  if (gl.screenGrab == kNPgrabScreenshot) npCapture(data);
  else npGLDrawScene(data);
  bool onSamples = npCaptureOnSamples();
  npCaptureEndFrame(data);

  if (still && (npOrbitTargetMoved(data) || npWorkWaiting(data))) still = false;
  // A software renderer rasterises at the swap; finish first so the pause
  // below counts the whole frame, not only the issuing of its commands.
  glFinish();
  // A recording of tracks runs on their samples, not on the clock: no pause
  // between its frames.
  if (!still && !onSamples) {
    double left = npFrameSleepTime(nposGetTime(), clock.timePrevious, clock.targetPeriod);
    // The sleep counts whole milliseconds; round up so the rate stays at or under the target.
    if (left > 0.0) nposSleep(left + 0.000999);
  }

  if (still) {
    if (!gPollArmed || gPollWindow != gl.windowID) {
      gPollArmed = true;
      gPollWindow = gl.windowID;
      glutTimerFunc(kNPidlePollMs, npIdlePoll, gl.windowID);
    }
  } else {
    gl.idle = 0;
    glutPostRedisplay();
  }
  glutSwapBuffers();
  nposUpdateTime(&data->io.clock);

  if (!gl.fullscreen) {
    int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
    if (gl.positionCheck) {
      // Once after leaving full screen: offset by the window frame, if any.
      gl.positionCheck = 0;
      if (x != gl.position[0] || y != gl.position[1]) {
        glutPositionWindow(2 * gl.position[0] - x, 2 * gl.position[1] - y);
        return;
      }
    }
    gl.position[0] = x;
    gl.position[1] = y;
  }
}

namespace {
// Busy frames the one window has drawn in this process.
int gBusyFrames = 0;
}  // namespace

void npWindowDrawBusy(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!data || data->io.gl.windowID == 0 || !glutGet(GLUT_INIT_STATE)) return;
  // Long work runs inside a command, perhaps woken from a sleep.
  data->io.gl.idle = 0;
  npUpdateConsole(data);
  npGLDrawScene(data);
  glutSwapBuffers();
  gBusyFrames++;
}

int npWindowBusyFrames() { return gBusyFrames; }

// ---------------------------------------------------------------------------
// Reshape and full screen

void npGLResize(int width, int height) {
  NPdata* data = npWindowData();
  if (!data) return;
  NPgl& gl = data->io.gl;
  gl.width = width;
  gl.height = height;
  if (!gl.fullscreen) {
    gl.windowSize[0] = width;
    gl.windowSize[1] = height;
  }
  if (++gl.resizeCount >= 4) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof msg, "Resize: %dx%d", width, height);
    npPostMsg(msg, kNPmsgView, data);
  }

  npApplyProjection(width, height, data);
  npLayoutHUD(data);
}

void npApplyProjection(int width, int height, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPcameraData* cam = npCameraDataOf(npGetActiveCam(data));
  float fov = 35.0f, aspect = 1.7777778f, clipNear = 0.2f, clipFar = 2000.0f;
  if (cam) {
    if (height > 0) cam->aspectRatio = static_cast<float>(width) / static_cast<float>(height);
    fov = cam->fov;
    aspect = cam->aspectRatio;
    clipNear = cam->clipNear;
    clipFar = cam->clipFar;
  } else if (height > 0) {
    aspect = static_cast<float>(width) / static_cast<float>(height);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, width, height);
  gluPerspective(fov, aspect, clipNear, clipFar);
  glMatrixMode(GL_MODELVIEW);
  data->io.gl.projectedFar = clipFar;
}

void npGLFullScreen(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  if (!glutGet(GLUT_INIT_STATE) || !gl.windowID) {
    gl.fullscreen = !gl.fullscreen;
    return;
  }
  if (gl.fullscreen) {
    if (glutGameModeGet(GLUT_GAME_MODE_ACTIVE)) {
      glutLeaveGameMode();
      glutSetWindow(gl.windowID);
      glutShowWindow();
      npRegisterCallbacks();
    }
    gl.fullscreen = 0;
    glutLeaveFullScreen();
    glutReshapeWindow(gl.windowSize[0], gl.windowSize[1]);
    glutPositionWindow(gl.position[0], gl.position[1]);
    // The move happens with the next events; the next frame checks where it landed.
    gl.positionCheck = 1;
    npPostMsg("Exit FullScreen", kNPmsgView, data);
  } else {
    gl.position[0] = glutGet(GLUT_WINDOW_X);
    gl.position[1] = glutGet(GLUT_WINDOW_Y);
    gl.windowSize[0] = glutGet(GLUT_WINDOW_WIDTH);
    gl.windowSize[1] = glutGet(GLUT_WINDOW_HEIGHT);
    std::printf("FullScreen Window\n");
    glutShowWindow();
    glutPositionWindow(0, 0);
    glutFullScreen();
    gl.fullscreen = 1;
  }
}

// ---------------------------------------------------------------------------
// Capture

namespace {

// Screenshots and thumbnails take the road of the tables: written under a
// temporary name beside their place, a file this code has opened itself (the
// image library's DDS writer does not check its own open and crashes in an
// unwritable folder), and put in place only when complete. A failed or empty
// write leaves the old picture as it was. False with errno set on failure.
struct NPcaptureSize {
  int type, width, height;
};

bool npSoilScreenshot(const char* temp, void* context) {
  const NPcaptureSize* size = static_cast<const NPcaptureSize*>(context);
  return SOIL_save_screenshot(temp, size->type, 0, 0, size->width, size->height) != 0;
}

bool npSaveCapture(const char* path, int type, int width, int height) {
  NPcaptureSize size = {type, width, height};
  return nposSafeWriteNamed(path, npSoilScreenshot, &size);
}

void npPostCapture(bool ok, const char* done, const char* failed, const char* path, NPdata* data) {
  if (ok)
    npPostMsgf(kNPmsgFile, data, "%s: %.*s", done, kNPmsgLengthMax - 32, path);
  else
    npPostMsgf(kNPmsgErr, data, "%s: %.200s: %s", failed, path, std::strerror(errno));
}

// The frame as drawn, HUD and all, into the images folder.
void npCapture(NPdata* data) {
  NPgl& gl = data->io.gl;
  char path[kNPmaxPath + kNPtimeStampMax + 8];
  char stamp[kNPtimeStampMax] = "";
  nposTimeStampName(stamp);
  nposMakeDir(data->io.imagePath);
  std::snprintf(path, sizeof path, "%s%s.bmp", data->io.imagePath, stamp);
  npGLDrawScene(data);
  bool ok = false;
  // Without an images folder the name would be relative: the current folder.
  if (!data->io.imagePath[0])
    errno = ENOENT;
  else
    ok = npSaveCapture(path, SOIL_SAVE_TYPE_BMP, gl.width, gl.height);
  npPostCapture(ok, "Saved Screenshot", "err 2391 - could not save screenshot", path, data);
  gl.screenGrab = kNPgrabNone;
}

// Drawn into the back buffer at thumbnail size without the HUD; the frame
// that follows draws over it at the window's size.
void npThumbnail(NPdata* data) {
  NPgl& gl = data->io.gl;
  char path[kNPmaxPath + 8];
  std::snprintf(path, sizeof path, "%s.dds", gl.thumbName);
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) nposMakeDir(folder.c_str());
  int level = gl.hud.console.level;
  int width = gl.width, height = gl.height;
  gl.hud.console.level = 0;
  npGLResize(kNPthumbWidth, kNPthumbHeight);
  npGLDrawScene(data);
  bool ok = npSaveCapture(path, SOIL_SAVE_TYPE_DDS, kNPthumbWidth, kNPthumbHeight);
  int err = errno;
  gl.hud.console.level = level;
  npGLResize(width, height);
  errno = err;
  gl.screenGrab = kNPgrabNone;
  npPostCapture(ok, "Saved Thumbnail", npMsgFormat(kNPerr2392Thumbnail), path, data);
}

}  // namespace
