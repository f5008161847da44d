// File dialogs (zenity) and opening files, addresses and programs
// (xdg-open). Helpers are started directly with an argument vector, never
// through a shell, so a path or address is always one argument.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/npos.h"

extern char** environ;

//------------------------------------------------------------------------------
// Internal

namespace {
constexpr size_t kNPspawnOutputMax = 65536;

enum NPspawnFlags {
  kNPspawnWait = 1,        // wait for the exit status
  kNPspawnCapture = 2,     // collect standard output (implies wait)
  kNPspawnQuietErr = 4     // send standard error to /dev/null
};

void* npReapChild(void* arg) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

int npWaitChild(pid_t pid) {
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts argv[0] (searched on PATH) with standard input on /dev/null.
// Returns the exit status when waiting, 0 once started when not, and -1 when
// the program could not be started.
int npSpawn(const std::vector<std::string>& args, int flags, std::string* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFd[2] = {-1, -1};
  bool capture = (flags & kNPspawnCapture) && out;
  if (capture && pipe2(pipeFd, O_CLOEXEC) != 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (flags & kNPspawnQuietErr)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (capture) posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);

  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) close(pipeFd[1]);
  if (rc != 0) {
    if (capture) close(pipeFd[0]);
    return -1;
  }

  if (capture) {
    out->clear();
    char block[4096];
    for (;;) {
      ssize_t n = read(pipeFd[0], block, sizeof(block));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Keep draining past the limit so the child never blocks on a full pipe.
      if (out->size() < kNPspawnOutputMax) out->append(block, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
  }

  if (capture || (flags & kNPspawnWait)) return npWaitChild(pid);
  // Nobody waits for a started program: reap it so it leaves no zombie.
  if (nposBeginThread(&npReapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) != 0)
    std::printf("warn 9939 - no thread to reap process %d\n", static_cast<int>(pid));
  return 0;
}

// Runs a zenity file selection; false on cancel, without a display, or
// when zenity is not installed.
bool npRunFileSelection(const std::vector<std::string>& args, std::string* chosen) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && x11[0]) && !(wayland && wayland[0])) return false;

  std::string out;
  if (npSpawn(args, kNPspawnCapture | kNPspawnQuietErr, &out) != 0) return false;
  size_t end = out.find('\n');
  if (end != std::string::npos) out.resize(end);
  if (out.empty()) return false;
  *chosen = out;
  return true;
}
}  // namespace

//------------------------------------------------------------------------------
// File dialogs

int nposFileDialog(char* dst, const char* initialDir, int kind) {
  switch (kind) {
    case 1:
    case 2:
    case 5:
      return nposFileOpenDialog(dst, initialDir);
    case 3:
    case 4:
    case 6:
    case 7: {
      // Nothing is written here: the created file is closed at once.
      FILE* file = nposFileSaveDialog();
      if (file) std::fclose(file);
      return 0;
    }
    default:
      return 0;
  }
}

int nposFileOpenDialog(char* dst, const char* initialDir) {
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (initialDir && initialDir[0]) {
    std::string start = std::string("--filename=") + initialDir;
    if (start.back() != '/') start += '/';
    args.push_back(start);
  }

  std::string chosen;
  if (!npRunFileSelection(args, &chosen)) return 0;
  if (!dst || chosen.size() + 1 > static_cast<size_t>(kNPmaxPath)) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof(msg), "warn 9937 - chosen path is longer than %d characters", kNPmaxPath - 1);
    nposReport(msg, kNPmsgWarn);
    return 0;
  }

  // The dialog may hand back a typed name that names nothing.
  if (access(chosen.c_str(), F_OK) != 0) {
    char msg[kNPmsgLengthMax - 1];
    std::snprintf(msg, sizeof(msg), "warn 9940 - file not found: %.200s", chosen.c_str());
    nposReport(msg, kNPmsgWarn);
    return 0;
  }

  char msg[kNPmsgLengthMax - 1];
  std::snprintf(msg, sizeof(msg), "Open: %s", chosen.c_str());
  nposReport(msg, kNPmsgStatus);
  std::memcpy(dst, chosen.c_str(), chosen.size() + 1);
  return 1;
}

FILE* nposFileSaveDialog() {
  std::printf("\nSave File Dialog Function Called\n");

  std::string chosen;
  if (!npRunFileSelection({"zenity", "--file-selection", "--save"}, &chosen)) {
    std::printf("\nSave Returned False\n");
    std::fflush(stdout);
    return nullptr;
  }

  // Append mode creates a missing file and leaves an existing one whole:
  // nothing is saved through this dialog, so emptying a chosen file would
  // only lose its contents.
  FILE* file = std::fopen(chosen.c_str(), "a");
  std::printf(file ? "NOT NULL" : "NULL");
  std::fflush(stdout);
  return file;
}

//------------------------------------------------------------------------------
// Launching

int nposOpenTarget(const char* target, int asProgram) {
  if (!target || !target[0]) return 1;

  int status;
  if (asProgram) {
    status = npSpawn({target}, 0, nullptr);
  } else {
    // A leading "-" would be read as an option of xdg-open.
    std::string arg = target[0] == '-' ? std::string("./") + target : std::string(target);
    status = npSpawn({"xdg-open", arg}, kNPspawnWait, nullptr);
  }
  if (status == 0) return 0;

  char msg[kNPmsgLengthMax - 1];
  std::snprintf(msg, sizeof(msg), "warn 9938 - could not open: %.200s", target);
  nposReport(msg, kNPmsgWarn);
  return status > 0 ? status : 1;
}
