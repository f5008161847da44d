// Libraries, the application folder, folder tests, the clock, threads, the
// console key and the OS function set.
#include "platform/npos.h"

#include "platform/npmsgrows.h"

#include <dlfcn.h>
#include <poll.h>
#include <pwd.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>


//------------------------------------------------------------------------------
// Module state

namespace {
// The program's folder is the process's, asked of the system once; filled
// on first use on the main thread, before any worker exists.
char gAppPath[kNPmaxPath];
bool gAppPathFirst = true;
int gAppPathReads = 0;

// One per process, like the context it reports to; installed once at
// start-up, before any worker exists.
NPosReportHook gReportHook = nullptr;

void npOsWarn(const char* text) { nposReport(text, kNPmsgWarn); }
void npOsErr(const char* text) { nposReport(text, kNPmsgErr); }

// Bound to slot 3; nothing calls it.
void nposNoOpFn() {}

// KELP_HOME as a folder ending in "/", relative names taken from the current
// folder; false when it is unset or would not fit.
bool npHomeFromEnv(char* buffer) {
  const char* home = std::getenv("KELP_HOME");
  if (!home || !home[0]) return false;

  // The result is built here and copied out only at the end, so buffer is untouched when the
  // function returns false and nposReadAppPath can fill it another way.
  char path[kNPmaxPath];
  size_t used = 0;
  if (home[0] != '/') {
    if (!getcwd(path, sizeof(path))) {
      npOsWarn(npMsgFormat(kNPwarn9934HomeUnreadable));
      return false;
    }
    used = std::strlen(path);
    if (used > 0 && path[used - 1] != '/') path[used++] = '/';
  }
  size_t n = std::strlen(home);
  bool slash = home[n - 1] == '/';
  // Counts the folder so far, the name, a closing slash if missing and the NUL. With the current
  // folder /srv/app and KELP_HOME=data that is 9 + 4 + 1 + 1 = 15 bytes for /srv/app/data/. An
  // exact fit of kNPmaxPath bytes is accepted.
  if (used + n + (slash ? 0 : 1) + 1 > sizeof(path)) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof(msg), npMsgFormat(kNPwarn9934HomeLong), kNPmaxPath - 1);
    npOsWarn(msg);
    return false;
  }
  std::memcpy(path + used, home, n);
  used += n;
  if (!slash) path[used++] = '/';
  path[used] = '\0';
  std::memcpy(buffer, path, used + 1);
  return true;
}
}  // namespace

//------------------------------------------------------------------------------
// Libraries

void* nposLoadLibrary(const char* name) {
  // dlopen(NULL) would hand back the program itself.
  void* library = (name && name[0]) ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!library) std::printf("err 9933 - failed to load library: %s\n", name ? name : "(null)");
  return library;
}

void* nposGetLibSymbol(void* library, const char* symbolName) {
  // A null handle must not become a search of every loaded object.
  if (!library || !symbolName) return nullptr;
  return dlsym(library, symbolName);
}

//------------------------------------------------------------------------------
// Application folder and current directory

int nposGetAppPath(char* dst, int* lengthOut) {
  if (gAppPathFirst) {
    int fullLength = 0;
    nposReadAppPath(gAppPath, &fullLength);
    gAppPathFirst = false;
  }
  // Measured on the stored text because the length from nposReadAppPath can count the whole
  // executable path: for /opt/kelp/bin/kelp it reports 18, while the folder kept, /opt/kelp/bin/,
  // has 14 characters.
  int length = static_cast<int>(std::strlen(gAppPath));
  if (dst) std::memcpy(dst, gAppPath, length + 1);
  if (lengthOut) *lengthOut = length;
  return length;
}

int nposAppPathReads() { return gAppPathReads; }

void nposReadAppPath(char* buffer, int* lengthOut) {
  gAppPathReads++;
  int length = 0;

  if (npHomeFromEnv(buffer)) {
    length = static_cast<int>(std::strlen(buffer));
  } else {
    char exe[kNPmaxPath];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe));
    // readlink adds no NUL and does not say when it cut the path, so only a count below the buffer
    // size is known to be whole. Such a count also leaves room for the NUL written at exe[n].
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(exe))) {
      // A path that filled the buffer may have been cut: refuse it whole.
      npOsErr(npMsgFormat(n <= 0 ? kNPerr9935AppPathUnread : kNPerr9935AppPathLong));
      std::strcpy(buffer, "./");
      length = 0;
    } else {
      exe[n] = '\0';
      length = static_cast<int>(n);
      // Keep the folder and its closing "/".
      char* slash = std::strrchr(exe, '/');
      if (slash) slash[1] = '\0';
      else std::strcpy(exe, "./");
      std::memcpy(buffer, exe, std::strlen(exe) + 1);
    }
  }

  std::printf("CWD Path: %s\n", buffer);
  if (lengthOut) *lengthOut = length;
}

namespace {
// A build folder holds CMake's cache; "rm -rf build" must not take a user's
// scenes with it.
bool npIsBuildTree(const std::filesystem::path& dir) {
  // With an error code, exists() answers false instead of throwing for a folder it cannot look
  // into. The parent is tested too, so a program in build/Debug/ still counts as part of the build
  // tree.
  std::error_code ec;
  return std::filesystem::exists(dir / "CMakeCache.txt", ec) ||
         std::filesystem::exists(dir.parent_path() / "CMakeCache.txt", ec);
}

// The per-user data folder, "$XDG_DATA_HOME/kelp/" or "~/.local/share/kelp/";
// a relative XDG_DATA_HOME is ignored, as the desktop conventions ask.
bool npUserDataHome(std::string* dst) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    *dst = std::string(xdg) + "/kelp/";
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return false;
  *dst = std::string(home) + "/.local/share/kelp/";
  return true;
}
}  // namespace

// A nonempty KELP_HOME keeps appPath without testing the folder. Otherwise a program in its own
// writable folder keeps that, and one in /usr/bin/ gets the per-user folder. dst is written only
// when the result is true, and the folder is not created here.
bool nposChooseDataPath(const char* appPath, char* dst, size_t size) {
  std::string chosen = appPath ? appPath : "";
  const char* home = std::getenv("KELP_HOME");
  bool keepApp = home && home[0];
  if (!keepApp) {
    // appPath ends in a slash, so parent_path() only strips that: /opt/kelp/bin/ becomes
    // /opt/kelp/bin, whose filename() is bin. On the unstripped path filename() would be empty and
    // the bin test would never match.
    std::filesystem::path dir = std::filesystem::path(chosen).parent_path();
    // Installed programs (a bin folder), read-only folders and build trees
    // keep no data beside themselves.
    keepApp = !chosen.empty() && access(chosen.c_str(), W_OK) == 0 && dir.filename() != "bin" &&
              !npIsBuildTree(dir);
  }
  std::string user;
  if (!keepApp && !npUserDataHome(&user)) {
    npOsWarn(npMsgFormat(kNPwarn9941NoHome));
    keepApp = true;
  }
  const std::string& path = keepApp ? chosen : user;
  // A user folder that is too long falls back to the application folder. If that was the choice
  // already, the second size test fails as well and the caller gets false.
  if (path.size() + 1 > size) {
    npOsWarn(npMsgFormat(kNPwarn9941DataPathLong));
    if (chosen.size() + 1 > size) return false;
    std::memcpy(dst, chosen.c_str(), chosen.size() + 1);
    return true;
  }
  std::memcpy(dst, path.c_str(), path.size() + 1);
  return true;
}

void nposSetCWD(const char* path) {
  int ok = (path && path[0] && chdir(path) == 0) ? 1 : 0;
  std::printf("SetCWD: %d\n", ok);
}

int nposIsDir(const char* path) {
  if (!path || !path[0]) return 0;
  struct stat st;
  return (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

bool nposMakeDir(const char* path) {
  if (!path || !path[0]) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The answer comes from looking at the result and not from ec: a folder that existed already is
  // a success, and a plain file of that name is a failure.
  return nposIsDir(path) == 1;
}

bool nposJoinPath(char* dst, size_t size, const char* dir, const char* name) {
  if (!dst || size == 0) return false;
  size_t dirLength = std::strlen(dir), nameLength = std::strlen(name);
  if (dirLength + nameLength + 1 > size) {
    dst[0] = '\0';
    return false;
  }
  // memmove allows dst and dir to be the same buffer, which appends name in place. Both lengths
  // were taken before anything was moved.
  std::memmove(dst, dir, dirLength);
  std::memmove(dst + dirLength, name, nameLength + 1);
  return true;
}

bool nposFileExistsInDir(const char* dir, const char* name) {
  if (!name || !nposIsDir(dir)) return false;
  char path[kNPmaxPath];
  if (!nposJoinPath(path, sizeof(path), dir, name)) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof(msg), "warn 9936 - joined path longer than %d characters: %.120s",
                  kNPmaxPath - 1, name);
    npOsWarn(msg);
    return false;
  }
  struct stat st;
  return stat(path, &st) == 0;
}

//------------------------------------------------------------------------------
// Clock and sleep

double nposGetTime() {
  struct timespec ts;
  // The monotonic clock does not jump when the system time is set, so differences between two
  // calls stay usable; its value is not a time of day.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0 && clock_gettime(CLOCK_REALTIME, &ts) != 0)
    return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void nposUpdateTime(NPclock* clock) {
  double now = nposGetTime();
  // A timeStart of 0.0 marks a clock that has not run, so the struct must start zeroed. The first
  // call only sets the start; deltaTime is first written by the second call.
  if (clock->timeStart == 0.0) clock->timeStart = now;
  else clock->deltaTime = now - clock->timePrevious;
  clock->timePrevious = now;
}

long long nposSleepMs(double seconds) {
  double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;  // negative or NaN
  // Converting a double beyond the range of long long is undefined, so huge and infinite waits are
  // capped first.
  if (ms > 9.0e15) ms = 9.0e15;
  return static_cast<long long>(ms);
}

void nposSleep(double seconds) {
  long long ms = nposSleepMs(seconds);
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in left, so the loop sleeps only
  // the rest. A wait of 1.25 seconds starts as 1 s and 250000000 ns.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int nposTimeStampNameTm(char* dst, const struct tm* local) {
  // tm_year counts from 1900 and tm_mon from 0, so 131 and 0 print as 31 and 01. With two digits a
  // field the name has 16 characters, within kNPtimeStampMax.
  return std::snprintf(dst, kNPtimeStampMax, "kelp%02d%02d%02d%02d%02d%02d", local->tm_year + 1900 - 2000,
                       local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
}

int nposTimeStampName(char* dst) {
  time_t now = std::time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) std::memset(&local, 0, sizeof(local));
  return nposTimeStampNameTm(dst, &local);
}

//------------------------------------------------------------------------------
// Threads

int nposBeginThread(NPosThreadRoutine routine, void* arg) {
  if (!routine) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  // A detached thread cannot be joined and no handle is returned, so the system frees it when the
  // routine ends and a caller that must wait needs its own signal.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, routine, arg);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 0 : -1;
}

void nposEndThread() { pthread_exit(nullptr); }

bool nposSupportsThreads() { return true; }

//------------------------------------------------------------------------------
// Console key

int nposGetKey() {
  std::fflush(stdout);
  unsigned char c = 0;

  if (!isatty(STDIN_FILENO)) {
    ssize_t n;
    do n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) return kNPkeyEsc;
    return (c == '\n' || c == '\r') ? kNPkeyEnter : c;
  }

  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return kNPkeyEsc;
  struct termios raw = saved;
  // Signals stay on so Ctrl-C still stops the program.
  raw.c_lflag &= ~(ICANON | ECHO);
  // Stops the terminal from turning the CR of the Enter key into LF, or dropping it, so Enter
  // arrives as 13. An LF is mapped to the same key below.
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  int key;
  ssize_t n;
  do n = read(STDIN_FILENO, &c, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) {
    key = kNPkeyEsc;
  } else if (c == kNPkeyEsc) {
    // A lone Escape, or the start of an arrow or function key sequence.
    key = kNPkeyEsc;
    // An arrow key arrives as Escape plus more bytes, such as ESC [ A. Whatever follows within 30
    // ms is read and dropped, so that the next call does not take [ for a key. After a lone Escape
    // the wait runs out and key stays 27.
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    unsigned char rest[16];
    while (poll(&pfd, 1, 30) > 0 && read(STDIN_FILENO, rest, sizeof(rest)) > 0) key = 0;
  } else {
    key = (c == '\n') ? kNPkeyEnter : c;
  }

  // Every path after the raw mode was set reaches this line; a return added above it would leave
  // the user's terminal without echo.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

//------------------------------------------------------------------------------
// OS function set

NPosFuncSet* nposNewFuncSet(int* err) {
  // calloc leaves every slot null, and nposLoadLibraryFrom and nposGetLibSymbolFrom take a null
  // slot as a request for the system's loader, so they work on a set that is not yet filled.
  auto* set = static_cast<NPosFuncSet*>(std::calloc(1, sizeof(NPosFuncSet)));
  if (err) *err = set ? 0 : kNPosFuncSetAllocErr;
  return set;
}

void nposFillFuncSet(NPosFuncSet* set) {
  if (!set) return;
  // The slots lose their function types. Whoever calls one must cast it back to the exact
  // signature, as nposLoadLibraryFrom does; changing a signature here gives no compile error
  // there.
  void** s = set->slot;
  s[kNPosGetAppPath] = reinterpret_cast<void*>(&nposGetAppPath);
  s[kNPosReadAppPath] = reinterpret_cast<void*>(&nposReadAppPath);
  s[kNPosSetCWD] = reinterpret_cast<void*>(&nposSetCWD);
  s[kNPosNoOp] = reinterpret_cast<void*>(&nposNoOpFn);
  s[kNPosFileDialog] = reinterpret_cast<void*>(&nposFileDialog);
  s[kNPosShowCursor] = reinterpret_cast<void*>(&nposShowCursor);
  s[kNPosSetCursorPos] = reinterpret_cast<void*>(&nposSetCursorPos);
  s[kNPosGetTime] = reinterpret_cast<void*>(&nposGetTime);
  s[kNPosUpdateTime] = reinterpret_cast<void*>(&nposUpdateTime);
  s[kNPosSleep] = reinterpret_cast<void*>(&nposSleep);
  s[kNPosEmpty] = nullptr;
  s[kNPosTimeStampName] = reinterpret_cast<void*>(&nposTimeStampName);
  s[kNPosBeginThread] = reinterpret_cast<void*>(&nposBeginThread);
  s[kNPosEndThread] = reinterpret_cast<void*>(&nposEndThread);
  s[kNPosSupportsThreads] = reinterpret_cast<void*>(&nposSupportsThreads);
  s[kNPosLoadLibrary] = reinterpret_cast<void*>(&nposLoadLibrary);
  s[kNPosGetLibSymbol] = reinterpret_cast<void*>(&nposGetLibSymbol);
}

void* nposLoadLibraryFrom(const NPosFuncSet* set, const char* name) {
  void* entry = set ? set->slot[kNPosLoadLibrary] : nullptr;
  auto load = entry ? reinterpret_cast<void* (*)(const char*)>(entry) : &nposLoadLibrary;
  return load(name);
}

void* nposGetLibSymbolFrom(const NPosFuncSet* set, void* library, const char* symbolName) {
  void* entry = set ? set->slot[kNPosGetLibSymbol] : nullptr;
  auto find = entry ? reinterpret_cast<void* (*)(void*, const char*)>(entry) : &nposGetLibSymbol;
  return find(library, symbolName);
}

void nposBuildFuncSet(NPos* os) {
  int err = 0;
  os->funcSet = os->newFuncSet ? os->newFuncSet(&err) : nullptr;
  if (!os->funcSet) {
    // Without a set the run-time bound libraries load through the system's
    // loader itself; the rest goes on.
    char msg[kNPmsgLengthMax];
    // err is still 0 when os has no newFuncSet at all, hence the fixed code as a fallback.
    std::snprintf(msg, sizeof(msg), "err %d - failed to allocate the OS function set", err ? err : kNPosFuncSetAllocErr);
    nposReport(msg, kNPmsgErr);
    return;
  }
  if (os->fillFuncSet) os->fillFuncSet(os->funcSet);
}

void npInitOs(NPos* os) {
  os->newFuncSet = &nposNewFuncSet;
  os->fillFuncSet = &nposFillFuncSet;
  // The two operations must be stored first because nposBuildFuncSet calls them through os.
  nposBuildFuncSet(os);
}

void nposSetReportHook(NPosReportHook hook) { gReportHook = hook; }

void nposReport(const char* msg, int kind) {
  if (gReportHook) {
    gReportHook(msg, kind);
    return;
  }
  // The text goes through %s, so a percent sign in a path is printed and not read as a conversion.
  std::printf("%s\n", msg);
  std::fflush(stdout);
}
