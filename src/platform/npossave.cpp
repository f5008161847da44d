// Safe saves: write beside the old file, sync, then rename over it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/npos.h"

//------------------------------------------------------------------------------
// Internal

namespace {

// How long a temporary file must have been left alone to count as stale.
constexpr time_t kNPstaleTempSeconds = 10;

// An old file at least this large is let go of after the save returns.
constexpr off_t kNPlargeOldFile = 8 << 20;

// The mode a plain create would give; the umask can only be read by setting it.
mode_t npNewFileMode() {
  static std::once_flag once;
  static mode_t mode = 0644;
  std::call_once(once, [] {
    mode_t mask = umask(022);
    umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  });
  return mode;
}

bool npSafeFail(NPosSafeFile* safe, int step, int err) {
  if (safe->step == kNPosSafeOk) {
    safe->step = step;
    safe->err = err ? err : EIO;
  }
  nposSafeWriteAbort(safe);
  errno = safe->err;
  return false;
}

constexpr const char* kNPstageSuffix = ".csv.saving";

bool npEndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Whether name is base plus this helper's temporary suffix: a dot and six
// letters or digits.
bool npIsTempOf(const char* name, size_t length, const char* base, size_t baseLength) {
  if (length != baseLength + 7 || std::strncmp(name, base, baseLength) != 0 || name[baseLength] != '.')
    return false;
  for (const char* c = name + baseLength + 1; *c; c++)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

// A save killed before its rename leaves its temporary file behind; the next
// save of the same file removes such leftovers. Only names of this helper's
// own pattern (the target's name, a dot and six letters or digits) in the
// target's folder, and only files left untouched for a while, so that a save
// still running elsewhere keeps its file.
void npRemoveStaleTemps(const char* target) {
  const char* slash = std::strrchr(target, '/');
  std::string dir = slash ? std::string(target, slash == target ? 1 : static_cast<size_t>(slash - target)) : ".";
  const char* base = slash ? slash + 1 : target;
  size_t baseLength = std::strlen(base);
  DIR* folder = opendir(dir.c_str());
  if (!folder) return;
  time_t now = time(nullptr);
  // A set is written as hidden staged tables (".name.csv.saving") that are
  // renamed once all are complete; a killed save of a time-stamped set,
  // whose name never comes again, leaves them for whichever set comes next.
  bool staged = base[0] == '.' && npEndsWith(base, kNPstageSuffix);
  while (dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    size_t length = std::strlen(name);
    bool ours = npIsTempOf(name, length, base, baseLength);
    if (!ours && staged && name[0] == '.') {
      ours = npEndsWith(name, kNPstageSuffix);
      size_t stem = length > 7 ? length - 7 : 0;
      if (!ours && stem > 0 && name[stem] == '.') {
        std::string withoutTemp(name, stem);
        ours = npEndsWith(withoutTemp.c_str(), kNPstageSuffix) && npIsTempOf(name, length, name, stem);
      }
    }
    struct stat st {};
    if (!ours || fstatat(dirfd(folder), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < kNPstaleTempSeconds)
      continue;
    unlinkat(dirfd(folder), name, 0);
  }
  closedir(folder);
}

}  // namespace

//------------------------------------------------------------------------------
// Public

int nposNotRegularError(unsigned mode) { return S_ISDIR(mode) ? EISDIR : ENOTSUP; }

bool nposSafeWriteBegin(NPosSafeFile* safe, const char* path) {
  safe->file = nullptr;
  safe->target[0] = '\0';
  safe->temp[0] = '\0';
  safe->step = kNPosSafeOk;
  safe->err = 0;
  // The temporary name adds ".XXXXXX" to the target.
  size_t length = path ? strnlen(path, kNPmaxPath) : 0;
  if (length == 0) return npSafeFail(safe, kNPosSafeCreate, ENOENT);
  if (length >= sizeof safe->target - 16) return npSafeFail(safe, kNPosSafeCreate, ENAMETOOLONG);
  std::memcpy(safe->target, path, length + 1);

  // Write beside the real file, so the rename stays on one file system and
  // replaces a linked file's target rather than the link.
  struct stat old {};
  bool exists = lstat(path, &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) && std::strlen(resolved) < sizeof safe->target - 16) {
      std::snprintf(safe->target, sizeof safe->target, "%s", resolved);
      exists = stat(safe->target, &old) == 0;
    } else {
      // A dangling link is replaced by the new file.
      exists = false;
    }
  }

  // A rename would put a regular file where a device, a pipe or a socket
  // was: such a target is never replaced (over a folder the rename fails).
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode))
    return npSafeFail(safe, kNPosSafeCreate, nposNotRegularError(old.st_mode));

  npRemoveStaleTemps(safe->target);
  std::snprintf(safe->temp, sizeof safe->temp, "%s.XXXXXX", safe->target);
  int fd = mkstemp(safe->temp);
  if (fd < 0) {
    int err = errno;
    safe->temp[0] = '\0';
    return npSafeFail(safe, kNPosSafeCreate, err);
  }
  // mkstemp makes the file private; give it the old file's mode or a plain create's.
  fchmod(fd, exists ? (old.st_mode & 07777) : npNewFileMode());
  safe->file = fdopen(fd, "w+");
  if (!safe->file) {
    int err = errno;
    close(fd);
    return npSafeFail(safe, kNPosSafeCreate, err);
  }
  return true;
}

bool nposSafeWrite(NPosSafeFile* safe, const void* bytes, size_t count) {
  if (safe->step != kNPosSafeOk || !safe->file) return false;
  if (count == 0) return true;
  if (std::fwrite(bytes, 1, count, safe->file) == count) return true;
  int err = errno;
  safe->step = kNPosSafeWrite;
  safe->err = err ? err : EIO;
  return false;
}

bool nposSafeWriteCommit(NPosSafeFile* safe) {
  if (safe->step != kNPosSafeOk) return npSafeFail(safe, safe->step, safe->err);
  if (!safe->file) return npSafeFail(safe, kNPosSafeCreate, EBADF);
  errno = 0;
  if (std::fflush(safe->file) != 0 || std::ferror(safe->file))
    return npSafeFail(safe, kNPosSafeWrite, errno);
  if (fsync(fileno(safe->file)) != 0) return npSafeFail(safe, kNPosSafeWrite, errno);
  int closed = std::fclose(safe->file);
  safe->file = nullptr;
  if (closed != 0) return npSafeFail(safe, kNPosSafeClose, errno);
  // What stands there may have changed since the save began; a link put
  // there is replaced itself (a rename never follows it).
  struct stat now {};
  if (lstat(safe->target, &now) == 0 && !S_ISREG(now.st_mode) && !S_ISLNK(now.st_mode))
    return npSafeFail(safe, kNPosSafeReplace, nposNotRegularError(now.st_mode));
  // The old file's space is given back when its last name and descriptor
  // go, which for a large file in memory takes a good part of a save; held
  // open across the rename, it is let go by a helper after the save is done.
  int old = open(safe->target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (old >= 0 && (fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kNPlargeOldFile)) {
    close(old);
    old = -1;
  }
  if (std::rename(safe->temp, safe->target) != 0) {
    int err = errno;
    if (old >= 0) close(old);
    return npSafeFail(safe, kNPosSafeReplace, err);
  }
  safe->temp[0] = '\0';
  if (old >= 0) {
    try {
      std::thread([old] { close(old); }).detach();
    } catch (const std::system_error&) {
      close(old);
    }
  }
  return true;
}

void nposSafeWriteAbort(NPosSafeFile* safe) {
  if (safe->file) std::fclose(safe->file);
  safe->file = nullptr;
  if (safe->temp[0]) unlink(safe->temp);
  safe->temp[0] = '\0';
}

bool nposSafeWriteNamed(const char* path, bool (*write)(const char* temp, void* context), void* context) {
  NPosSafeFile safe;
  if (!nposSafeWriteBegin(&safe, path)) return false;
  struct stat written {};
  if (!write(safe.temp, context) || stat(safe.temp, &written) != 0 || written.st_size == 0) {
    nposSafeWriteAbort(&safe);
    errno = EIO;
    return false;
  }
  return nposSafeWriteCommit(&safe);
}
