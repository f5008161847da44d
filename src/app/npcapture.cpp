// Frame capture.
//
// Sections: module state · video pipe · public functions.
#include "app/npcapture.h"

#include <GL/freeglut.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/npwindow.h"
#include "channels/npch.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "media/nppng.h"
#include "platform/npos.h"

extern char** environ;

// ---------------------------------------------------------------------------
// Module state

namespace {

struct NPcapture {
  bool active = false;
  bool video = false;
  bool exitWhenDone = false;
  int written = 0;
  int limit = 0;       // 0: until stopped
  std::string target;  // the folder (ending in '/') or the video file
  // Tracks that play take one sample per frame; a frame whose sample did
  // not move (the player waits for the loader) is not written twice.
  bool tracks = false;
  int readIndex = 0;
  // The video pipe, started with the first frame; its size stays.
  pid_t pid = -1;
  int fd = -1;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int unsettled = 0;  // frames skipped while the window found its size
  bool due = false;   // this frame is written
};

// One per process: it captures the one toolkit window's frames.
NPcapture gCapture;

bool npEndsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), t = std::strlen(tail);
  return n >= t && strcasecmp(s + n - t, tail) == 0;
}

// An executable named `name` in a folder of PATH.
bool npOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The frame rate the recording plays back at: the tracks' sample rate while
// they play, else the loop's target rate.
std::string npCaptureRate(NPdata* data) {
  char rate[32];
  int period = data->io.ch.samplePeriod;
  if (gCapture.tracks && period > 0)
    std::snprintf(rate, sizeof rate, "1000/%d", period);
  else
    std::snprintf(rate, sizeof rate, "%g", data->io.clock.targetFPS > 0 ? data->io.clock.targetFPS : 60.0);
  return rate;
}

// ---------------------------------------------------------------------------
// Video pipe

// ffmpeg reads raw frames on its standard input; started without a shell, so
// the file name is one argument whatever it holds.
bool npStartVideo(NPdata* data, int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    npPostMsgf(kNPmsgErr, data, "err 2406 - could not start ffmpeg: %s", std::strerror(errno));
    return false;
  }
  // A pipe whose reader died must fail the write, not end the program.
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);

  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", width, height);
  std::string rate = npCaptureRate(data);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                   "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
                                   "-framerate", rate, "-i", "-",
                                   // GL rows come bottom-up; the usual players want even sizes.
                                   "-vf", "vflip,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-pix_fmt", "yuv420p",
                                   gCapture.target};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (err != 0) {
    close(fds[1]);
    npPostMsgf(kNPmsgErr, data, "err 2403 - could not start ffmpeg: %s", std::strerror(err));
    return false;
  }
  gCapture.pid = pid;
  gCapture.fd = fds[1];
  gCapture.width = width;
  gCapture.height = height;
  gCapture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  return true;
}

// A window opened full screen gets its size a few frames after the first:
// a recording starts once it has it (or after a second's worth of frames,
// for a window manager that keeps it smaller).
bool npWindowSettled(const NPgl& gl) {
  if (gCapture.written > 0 || gCapture.unsettled >= 60) return true;
  bool settled = gl.resizeCount > 0;
  if (settled && gl.fullscreen && glutGet(GLUT_INIT_STATE))
    settled = gl.width == glutGet(GLUT_SCREEN_WIDTH) && gl.height == glutGet(GLUT_SCREEN_HEIGHT);
  if (!settled) gCapture.unsettled++;
  return settled;
}

bool npWriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool npWriteVideoFrame(NPdata* data) {
  if (gCapture.fd < 0 && !npStartVideo(data, data->io.gl.width, data->io.gl.height)) return false;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, gCapture.width, gCapture.height, GL_RGB, GL_UNSIGNED_BYTE, gCapture.pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  if (!npWriteAll(gCapture.fd, gCapture.pixels.data(), gCapture.pixels.size())) {
    npPostMsgf(kNPmsgErr, data, "err 2404 - ffmpeg stopped taking frames: %s", std::strerror(errno));
    return false;
  }
  return true;
}

// Closes the pipe and waits for ffmpeg to finish the file; false when it failed.
bool npEndVideo(NPdata* data) {
  bool ok = true;
  if (gCapture.fd >= 0) close(gCapture.fd);
  gCapture.fd = -1;
  if (gCapture.pid > 0) {
    int status = 0;
    while (waitpid(gCapture.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      npPostMsgf(kNPmsgErr, data, "err 2407 - ffmpeg ended with status %d", code);
      ok = false;
    }
  }
  gCapture.pid = -1;
  gCapture.pixels = {};
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

bool npCaptureStart(const char* target, int frames, bool exitWhenDone, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (gCapture.active) npCaptureStop(data);
  NPcapture next;
  next.limit = frames > 0 ? frames : 0;
  next.exitWhenDone = exitWhenDone;
  if (target && *target && npEndsWith(target, ".mp4")) {
    if (!npOnPath("ffmpeg")) {
      npPostMsgf(kNPmsgErr, data, "err 2402 - capture to %.200s needs ffmpeg on the PATH; none was found", target);
      return false;
    }
    next.video = true;
    next.target = target;
  } else {
    if (target && *target) {
      next.target = target;
    } else if (data->io.imagePath[0]) {
      char stamp[kNPtimeStampMax] = "";
      nposTimeStampName(stamp);
      next.target = std::string(data->io.imagePath) + stamp + "-frames";
    } else {
      npPostItem<kNPerr2405CaptureNoImages>(data);
      return false;
    }
    if (next.target.back() != '/') next.target += '/';
    if (!nposMakeDir(next.target.c_str())) {
      npPostItem<kNPerr2405CaptureFolder>(data, next.target.c_str(), std::strerror(errno ? errno : EACCES));
      return false;
    }
  }
  next.active = true;
  next.tracks = npChPlaying(data);
  gCapture = std::move(next);
  if (gCapture.video)
    npPostMsgf(kNPmsgFile, data, "Capturing frames to: %.200s (through ffmpeg)", gCapture.target.c_str());
  else
    npPostMsgf(kNPmsgFile, data, "Capturing frames to: %.200skelp-000001.png ...", gCapture.target.c_str());
  return true;
}

void npCaptureStop(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!gCapture.active) return;
  gCapture.active = false;
  bool ok = !gCapture.video || npEndVideo(data);
  if (ok)
    npPostMsgf(kNPmsgFile, data, "Capture done: %d frames in %.200s", gCapture.written, gCapture.target.c_str());
  if (gCapture.exitWhenDone) {
    if (!ok || gCapture.written < gCapture.limit) npWindowSetExitStatus(1);
    npWindowQuit(data);
  }
}

void npCaptureToggle(NPdata* dataRef) {
  if (gCapture.active)
    npCaptureStop(dataRef);
  else
    npCaptureStart(nullptr, 0, false, dataRef);
}

bool npCaptureActive() { return gCapture.active; }

bool npCaptureOnSamples() { return gCapture.active && gCapture.tracks; }

int npCaptureFrames() { return gCapture.written; }

void npCaptureBeginFrame(NPdata* dataRef) {
  if (!gCapture.active) return;
  NPdata* data = dataRef;
  NPch& ch = data->io.ch;
  const NPgl& gl = data->io.gl;
  gCapture.due = gl.width > 0 && gl.height > 0 && npWindowSettled(gl);
  // Tracks that start while capturing are paced by the frames from then on.
  gCapture.tracks = npChPlaying(data);
  gCapture.readIndex = ch.readIndex;
  if (gCapture.due && gCapture.tracks) ch.nextSampleTime = npChNow(&ch) - 1;
}

void npCaptureEndFrame(NPdata* dataRef) {
  if (!gCapture.active) return;
  NPdata* data = dataRef;
  const NPgl& gl = data->io.gl;
  if (!gCapture.due || gl.width <= 0 || gl.height <= 0) return;
  if (gCapture.tracks && data->io.ch.readIndex == gCapture.readIndex) return;

  bool ok;
  if (gCapture.video) {
    ok = npWriteVideoFrame(data);
  } else {
    char path[kNPmaxPath + 32];
    std::snprintf(path, sizeof path, "%skelp-%06d.png", gCapture.target.c_str(), gCapture.written + 1);
    ok = npSaveFramePng(path, gl.width, gl.height);
    if (!ok) npPostMsgf(kNPmsgErr, data, "err 2401 - could not save frame %.200s: %s", path, std::strerror(errno));
  }
  if (!ok) {
    // A gap in the numbers would be worse than a shorter recording.
    npCaptureStop(data);
    return;
  }
  gCapture.written++;
  if (gCapture.limit > 0 && gCapture.written >= gCapture.limit) npCaptureStop(data);
}
