// Pictures without a window.
//
// Sections: command line · EGL context · hidden window context · the run.
#include "app/npheadless.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/freeglut.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/npcmdline.h"
#include "app/npwindow.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "media/npmodel.h"
#include "media/nppng.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "scene/npcamera.h"

namespace {

// Larger pictures than this are more than any GL here renders in one piece.
constexpr int kNPrenderSizeMax = 16384;

// ---------------------------------------------------------------------------
// Command line

bool npParseSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long h = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return false;
  if (w < 1 || h < 1 || w > kNPrenderSizeMax || h > kNPrenderSizeMax) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Every file the -f flags name must open for reading before anything loads:
// a picture of half a scene is worse than none.
bool npInputsReadable(int argc, char** argv, NPdata* dataRef) {
  bool ok = true;
  for (int i = 1; i < argc; i++) {
    if (!argv[i] || npCmdLineClassify(argv[i]) != kNPflagFile) continue;
    int params = npCmdLineParamCount(argc, argv, i);
    for (int k = 1; k <= params; k++) {
      const char* path = argv[i + k];
      struct stat st {};
      FILE* f = std::fopen(path, "rb");
      int err = f ? 0 : errno;
      if (f) std::fclose(f);
      if (!err && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
      if (err) {
        npPostMsgf(kNPmsgErr, dataRef, "err 2395 - --render cannot read %.200s: %s", path, std::strerror(err));
        ok = false;
      }
    }
    i += params;
  }
  return ok;
}

// The picture is written beside its place and renamed: the folder must take
// new files, and what stands there must be a regular file.
bool npOutputWritable(const char* path, NPdata* dataRef) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  int err = 0;
  struct stat st {};
  bool exists = stat(path, &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    npPostItem<kNPerr2396NotRegular>(dataRef, path);
    return false;
  }
  if (exists && S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (stat(folder.c_str(), &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  else if (access(folder.c_str(), W_OK | X_OK) != 0)
    err = errno;
  if (!err) return true;
  npPostItem<kNPerr2396CannotWrite>(dataRef, path, std::strerror(err));
  return false;
}

// ---------------------------------------------------------------------------
// EGL context

// libEGL is bound at run time: a machine without it still runs the window.
struct NPegl {
  void* lib = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLTERMINATEPROC terminate = nullptr;
  PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
  PFNEGLGETCONFIGATTRIBPROC getConfigAttrib = nullptr;
  PFNEGLBINDAPIPROC bindAPI = nullptr;
  PFNEGLCREATEPBUFFERSURFACEPROC createPbufferSurface = nullptr;
  PFNEGLCREATECONTEXTPROC createContext = nullptr;
  PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
  PFNEGLDESTROYSURFACEPROC destroySurface = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
  PFNEGLGETERRORPROC getError = nullptr;
};
// One picture context per process, as there is one current GL context.
NPegl gEgl;
int gOffscreenKind = kNPoffscreenNone;
int gHiddenWindow = 0;

template <typename Fn>
bool npEglBind(Fn& fn, const char* name, const NPosFuncSet* os) {
  fn = reinterpret_cast<Fn>(nposGetLibSymbolFrom(os, gEgl.lib, name));
  return fn != nullptr;
}

void npEglClose() {
  NPegl& e = gEgl;
  if (e.display != EGL_NO_DISPLAY) {
    e.makeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (e.context != EGL_NO_CONTEXT) e.destroyContext(e.display, e.context);
    if (e.surface != EGL_NO_SURFACE) e.destroySurface(e.display, e.surface);
    e.terminate(e.display);
  }
  // The library stays loaded: the GL dispatch may still refer to it.
  void* lib = e.lib;
  e = NPegl{};
  e.lib = lib;
}

// The config closest to the window's visual (8 bits a colour, 24 bits of
// depth, no alpha where there is a choice): a different depth precision
// would change which of two close faces wins.
EGLConfig npEglPickConfig() {
  NPegl& e = gEgl;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,       8,              EGL_DEPTH_SIZE, 24,
                            EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  if (!e.chooseConfig(e.display, attribs, configs, 64, &count) || count < 1) return nullptr;
  EGLConfig best = nullptr;
  int bestScore = -1;
  for (int i = 0; i < count; i++) {
    EGLint r = 0, g = 0, b = 0, a = 0, depth = 0;
    e.getConfigAttrib(e.display, configs[i], EGL_RED_SIZE, &r);
    e.getConfigAttrib(e.display, configs[i], EGL_GREEN_SIZE, &g);
    e.getConfigAttrib(e.display, configs[i], EGL_BLUE_SIZE, &b);
    e.getConfigAttrib(e.display, configs[i], EGL_ALPHA_SIZE, &a);
    e.getConfigAttrib(e.display, configs[i], EGL_DEPTH_SIZE, &depth);
    int score = (r == 8 && g == 8 && b == 8 ? 4 : 0) + (depth == 24 ? 2 : 0) + (a == 0 ? 1 : 0);
    if (score > bestScore) {
      bestScore = score;
      best = configs[i];
    }
  }
  return best;
}

bool npEglOpen(int width, int height, const NPosFuncSet* os, std::string* why) {
  NPegl& e = gEgl;
  // Asked each time (a loaded library only gains a reference), so that the
  // answer is the function set's of this run.
  e.lib = nposLoadLibraryFrom(os, "libEGL.so.1");
  if (!e.lib) {
    *why = "libEGL.so.1 not found";
    return false;
  }
  bool bound = npEglBind(e.getProcAddress, "eglGetProcAddress", os) && npEglBind(e.initialize, "eglInitialize", os) &&
               npEglBind(e.terminate, "eglTerminate", os) && npEglBind(e.chooseConfig, "eglChooseConfig", os) &&
               npEglBind(e.getConfigAttrib, "eglGetConfigAttrib", os) && npEglBind(e.bindAPI, "eglBindAPI", os) &&
               npEglBind(e.createPbufferSurface, "eglCreatePbufferSurface", os) &&
               npEglBind(e.createContext, "eglCreateContext", os) && npEglBind(e.makeCurrent, "eglMakeCurrent", os) &&
               npEglBind(e.destroySurface, "eglDestroySurface", os) &&
               npEglBind(e.destroyContext, "eglDestroyContext", os) && npEglBind(e.getError, "eglGetError", os);
  if (!bound) {
    *why = "libEGL.so.1 lacks core functions";
    return false;
  }
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(e.getProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    *why = "EGL has no platform displays";
    return false;
  }
  // Surfaceless: no X server, no device files, rendering in memory.
  e.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (e.display == EGL_NO_DISPLAY || !e.initialize(e.display, &major, &minor)) {
    *why = "EGL has no surfaceless platform";
    e.display = EGL_NO_DISPLAY;
    return false;
  }
  EGLConfig config = npEglPickConfig();
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  if (config) e.surface = e.createPbufferSurface(e.display, config, size);
  if (config && e.bindAPI(EGL_OPENGL_API)) e.context = e.createContext(e.display, config, EGL_NO_CONTEXT, nullptr);
  if (!config || e.surface == EGL_NO_SURFACE || e.context == EGL_NO_CONTEXT ||
      !e.makeCurrent(e.display, e.surface, e.surface, e.context)) {
    char text[96];
    std::snprintf(text, sizeof text, "EGL gave no %dx%d desktop GL context (error 0x%x)", width, height,
                  static_cast<unsigned>(e.getError()));
    *why = text;
    npEglClose();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Hidden window context

// The toolkit wants a display callback on every window; the picture is drawn
// outside the toolkit's loop.
void npHiddenDisplay() {}

// The toolkit's window, never shown: for machines whose GL speaks only GLX.
bool npWindowContextOpen(int width, int height, std::string* why) {
  if (!npToolkitInit()) {
    const char* name = std::getenv("DISPLAY");
    *why = name && *name ? "cannot open X display " + std::string(name) : "no X display (DISPLAY is not set)";
    return false;
  }
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  gHiddenWindow = glutCreateWindow("Kelp render");
  if (gHiddenWindow <= 0) {
    *why = "the toolkit could not create a window";
    gHiddenWindow = 0;
    return false;
  }
  glutDisplayFunc(npHiddenDisplay);
  glutHideWindow();
  glutMainLoopEvent();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contexts

const char* npOffscreenName(int kind) {
  switch (kind) {
    case kNPoffscreenEGL: return "EGL";
    case kNPoffscreenWindow: return "X window";
    default: return "none";
  }
}

int npOffscreenOpen(int width, int height, NPdata* dataRef) {
  npOffscreenClose();
  const char* force = std::getenv("KELP_GL");
  bool tryEgl = !force || !*force || std::strcmp(force, "egl") == 0;
  bool tryWindow = !force || !*force || std::strcmp(force, "window") == 0;
  std::string eglWhy = "not tried (KELP_GL)", windowWhy = "not tried (KELP_GL)";
  if (tryEgl && npEglOpen(width, height, dataRef->io.os.funcSet, &eglWhy)) return gOffscreenKind = kNPoffscreenEGL;
  if (tryWindow && npWindowContextOpen(width, height, &windowWhy)) {
    if (tryEgl) npPostMsgf(kNPmsgStatus, dataRef, "EGL: %.100s; drawing in a hidden X window", eglWhy.c_str());
    return gOffscreenKind = kNPoffscreenWindow;
  }
  npPostMsgf(kNPmsgErr, dataRef, "err 2397 - no OpenGL context for the picture: EGL: %.100s; X window: %.100s",
             eglWhy.c_str(), windowWhy.c_str());
  return kNPoffscreenNone;
}

void npOffscreenClose() {
  if (gOffscreenKind == kNPoffscreenEGL) npEglClose();
  if (gOffscreenKind == kNPoffscreenWindow && gHiddenWindow && glutGet(GLUT_INIT_STATE)) {
    glutDestroyWindow(gHiddenWindow);
    glutMainLoopEvent();
    gHiddenWindow = 0;
  }
  gOffscreenKind = kNPoffscreenNone;
}

// ---------------------------------------------------------------------------
// The run

namespace {

// Standard output as it was before a render to "-" sent it to standard
// error, so that only the picture goes down the pipe; -1 when it was not.
int gPictureFd = -1;

bool npRenderToStdout(const char* out) { return out && std::strcmp(out, "-") == 0; }

}  // namespace

bool npRenderRequested(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (argv && argv[i] && npCmdLineClassify(argv[i]) == kNPflagRender) return true;
  return false;
}

void npRenderClaimStdout(int argc, char** argv) {
  if (gPictureFd >= 0 || !npRenderRequested(argc, argv)) return;
  const char* out = nullptr;
  for (int i = 1; i + 1 < argc; i++)
    if (argv[i] && npCmdLineClassify(argv[i]) == kNPflagRender) out = argv[i + 1];
  if (!npRenderToStdout(out)) return;
  std::fflush(stdout);
  gPictureFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (gPictureFd >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
}

int npRenderArgs(int argc, char** argv, NPrenderArgs* args, NPdata* dataRef) {
  *args = NPrenderArgs{};
  for (int i = 1; i < argc; i++) {
    if (!argv[i]) continue;
    int flag = npCmdLineClassify(argv[i]);
    int params = npCmdLineParamCount(argc, argv, i);
    if (flag == kNPflagRender) {
      if (params < 1) {
        npPostItem<kNPerr2393RenderName>(dataRef);
        return 2;
      }
      args->out = argv[++i];
    } else if (flag == kNPflagSize) {
      if (params < 1 || !npParseSize(argv[i + 1], &args->width, &args->height)) {
        npPostMsgf(kNPmsgErr, dataRef, "err 2394 - flag '--size' expects WIDTHxHEIGHT from 1x1 to %dx%d, such as 1280x720",
                   kNPrenderSizeMax, kNPrenderSizeMax);
        return 2;
      }
      i++;
    } else if (flag == kNPflagHud) {
      args->hud = 1;
    }
  }
  if (!args->out) {
    npPostItem<kNPerr2393RenderName>(dataRef);
    return 2;
  }
  return 0;
}

int npRenderMain(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgl& gl = data->io.gl;
  char** argv = data->io.cmdLine.argv;
  int argc = data->io.cmdLine.argc;
  NPrenderArgs args;
  if (int status = npRenderArgs(argc, argv, &args, data)) return status;
  bool toStdout = npRenderToStdout(args.out);
  if (toStdout) npRenderClaimStdout(argc, argv);
  bool inputs = npInputsReadable(argc, argv, data);
  bool output = toStdout ? gPictureFd >= 0 : npOutputWritable(args.out, data);
  if (!inputs || !output) return 1;

  int width = args.width ? args.width : gl.windowSize[0];
  int height = args.height ? args.height : gl.windowSize[1];
  gl.fullscreen = 0;
  int kind = npOffscreenOpen(width, height, data);
  if (kind == kNPoffscreenNone) return 1;
  npPostMsgf(kNPmsgStatus, data, "Render: %dx%d through %s", width, height, npOffscreenName(kind));

  // The window's start-up, without the window.
  gl.pickPass = 0;
  npInitGeometryLists(data);
  npInitGeolist(data);
  npInitTextures(data);
  data->ctrl.startup = 0;
  gl.hudHidden = args.hud ? 0 : 1;
  npGLResize(width, height);
  double start = nposGetTime();
  // The first frame's update runs the command line: the -f files load here.
  npUpdate(data);
  // The window draws what the frame after the load leaves: the node update
  // turns each camera to its rotation, places the orbit and keeps pins above
  // the floor, which a hand-written table may not have done itself.
  npUpdate(data);
  double loaded = nposGetTime();
  if (int failed = npCmdLineFailures()) {
    npOffscreenClose();
    npPostMsgf(kNPmsgErr, data, "err 2399 - --render: %d input%s of the command line failed, no picture written",
               failed, failed == 1 ? "" : "s");
    return 1;
  }
  // A node table without a camera row has no view of its own to show.
  if (data->map.nodeTablesLoaded > 0 && data->map.camerasLoaded == 0 &&
      data->map.nodeRootCount > kNProotFixedCount)
    npFrameView(false, false, data);
  // A loaded camera brings its own field of view and clip distances.
  npGLResize(width, height);
  // The HUD's console shows what the load said, as the window's next frame would.
  if (args.hud) npUpdateConsole(data);
  npGLDrawScene(data);
  glFinish();
  double drawn = nposGetTime();
  bool saved = toStdout ? npWriteFramePng(gPictureFd, width, height) : npSaveFramePng(args.out, width, height);
  int err = errno;
  double written = nposGetTime();
  npOffscreenClose();
  if (!saved) {
    npPostMsgf(kNPmsgErr, data, "err 2398 - could not save render: %.200s: %s", args.out, std::strerror(err));
    return 1;
  }
  npPostMsgf(kNPmsgStatus, data, "Render times: load %.3f s, frame %.3f s, PNG %.3f s", loaded - start,
             drawn - loaded, written - drawn);
  npPostMsgf(kNPmsgFile, data, "Saved Render: %.*s", kNPmsgLengthMax - 32, args.out);
  return 0;
}
