// File dialogs (zenity) and opening files, addresses and programs
// (xdg-open). Helpers are started directly with an argument vector, never
// through a shell, so a path or address is always one argument.
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/npmsgrows.h"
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

uint32_t npLittle32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t npLittle16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A zip's central directory names every entry; the archive's end record,
// found from the back, says where it lies. Office documents are zips too,
// without this entry.
bool npZipHoldsManifest(int fd) {
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 22) return false;
  // The end record and its comment of at most 65,535 bytes.
  off_t tailAt = size > 65557 ? size - 65557 : 0;
  std::vector<unsigned char> tail(static_cast<size_t>(size - tailAt));
  if (pread(fd, tail.data(), tail.size(), tailAt) != static_cast<ssize_t>(tail.size())) return false;
  size_t end = tail.size() - 22 + 1;
  while (end-- > 0)
    if (npLittle32(&tail[end]) == 0x06054b50) break;
  if (end == static_cast<size_t>(-1)) return false;
  uint32_t dirSize = npLittle32(&tail[end + 12]);
  // Counted back from the end record, so data put before the zip does not matter.
  off_t dirAt = tailAt + static_cast<off_t>(end) - static_cast<off_t>(dirSize);
  if (dirAt < 0 || dirSize > (64u << 20)) return false;
  std::vector<unsigned char> dir(dirSize);
  if (dirSize && pread(fd, dir.data(), dir.size(), dirAt) != static_cast<ssize_t>(dir.size())) return false;
  static const char kManifest[] = "META-INF/MANIFEST.MF";
  for (size_t at = 0; at + 46 <= dir.size() && npLittle32(&dir[at]) == 0x02014b50;) {
    size_t nameLength = npLittle16(&dir[at + 28]);
    size_t next = at + 46 + nameLength + npLittle16(&dir[at + 30]) + npLittle16(&dir[at + 32]);
    if (at + 46 + nameLength > dir.size()) break;
    if (nameLength == sizeof kManifest - 1 &&
        strncasecmp(reinterpret_cast<const char*>(&dir[at + 46]), kManifest, nameLength) == 0)
      return true;
    at = next;
  }
  return false;
}

// "[Desktop Entry]" opens the first group; comments and blank lines may come before.
bool npIsDesktopEntry(const char* text, size_t length) {
  size_t at = length >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
  while (at < length) {
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) at++;
    if (at < length && text[at] == '#') {
      while (at < length && text[at] != '\n') at++;
      continue;
    }
    return length - at >= 15 && std::memcmp(text + at, "[Desktop Entry]", 15) == 0;
  }
  return false;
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

const char* nposRunnableContent(const char* path) {
  if (!path) return nullptr;
  size_t length = std::strlen(path);
  if (length >= 4 && strcasecmp(path + length - 4, ".jar") == 0) return "a Java archive";
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  char head[4096];
  ssize_t n = pread(fd, head, sizeof head, 0);
  const char* reason = nullptr;
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) reason = "a program";
  else if (n >= 2 && head[0] == '#' && head[1] == '!') reason = "a script";
  else if (n > 0 && npIsDesktopEntry(head, static_cast<size_t>(n))) reason = "a desktop launcher";
  else if (n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0 && npZipHoldsManifest(fd)) reason = "a Java archive";
  close(fd);
  return reason;
}

int nposOpenTarget(const char* target, int asProgram) {
  if (!target || !target[0]) return 1;

  int status;
  if (asProgram) {
    status = npSpawn({target}, 0, nullptr);
  } else {
    // Checked again at the last moment: the file may have changed since.
    if (const char* reason = target[0] == '/' ? nposRunnableContent(target) : nullptr) {
      char msg[kNPmsgLengthMax - 1];
      std::snprintf(msg, sizeof(msg), npMsgFormat(kNPwarn9938Runnable), target, reason);
      nposReport(msg, kNPmsgWarn);
      return 1;
    }
    // A leading "-" would be read as an option of xdg-open.
    std::string arg = target[0] == '-' ? std::string("./") + target : std::string(target);
    status = npSpawn({"xdg-open", arg}, kNPspawnWait, nullptr);
  }
  if (status == 0) return 0;

  char msg[kNPmsgLengthMax - 1];
  std::snprintf(msg, sizeof(msg), npMsgFormat(kNPwarn9938CouldNotOpen), target);
  nposReport(msg, kNPmsgWarn);
  return status > 0 ? status : 1;
}
