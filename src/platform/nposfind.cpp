// Folder walks: entries in the order the system lists them, filtered by a
// shell pattern ("*.*" takes every entry), without "." and "..".
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/npmsgrows.h"
#include "platform/npos.h"

//------------------------------------------------------------------------------
// Types

constexpr int kNPosFindNameMax = 256;
constexpr uint8_t kNPosFolderAttribute = 16;

struct NPosFindData {
  DIR* dir;  // null when the folder could not be opened
  char pattern[kNPmaxPath];
  bool matchAll;
  bool sawDot;
  bool sawDotDot;
  char name[kNPosFindNameMax];
  uint8_t isDir;
  uint32_t sizeLow;
  uint32_t sizeHigh;
};

//------------------------------------------------------------------------------
// Internal

namespace {
// Moves to the next entry that matches; false at the end of the folder.
bool npFindAdvance(NPosFindData* find) {
  while (struct dirent* entry = readdir(find->dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0) {
      find->sawDot = true;
      continue;
    }
    if (std::strcmp(name, "..") == 0) {
      find->sawDotDot = true;
      continue;
    }
    if (!find->matchAll && fnmatch(find->pattern, name, 0) != 0) continue;

    size_t n = strnlen(name, kNPosFindNameMax - 1);
    std::memcpy(find->name, name, n);
    find->name[n] = '\0';

    // A link to a folder is not reported as a folder, so that recursive
    // walks cannot loop; a link to a file reports the file's size.
    struct stat st;
    int fd = dirfd(find->dir);
    bool isDir = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    uint64_t size = 0;
    if (!isDir && fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
      size = static_cast<uint64_t>(st.st_size);
    find->isDir = isDir ? kNPosFolderAttribute : 0;
    find->sizeLow = static_cast<uint32_t>(size & 0xffffffffu);
    find->sizeHigh = static_cast<uint32_t>(size >> 32);
    return true;
  }
  return false;
}
}  // namespace

//------------------------------------------------------------------------------
// Public

NPosFindData* nposNewFindData() {
  auto* find = static_cast<NPosFindData*>(std::calloc(1, sizeof(NPosFindData)));
  if (!find) nposReport(npMsgFormat(kNPerr1010MallocDefault), npMsgKind(kNPerr1010MallocDefault));
  return find;
}

int nposFindFirstFile(NPosFindData* find, const char* folder, const char* pattern) {
  if (!find || !folder) return -1;
  if (!pattern || !pattern[0]) pattern = "*.*";

  // The pattern may carry sub-folders ("sub/*.png"): split the joined path
  // at its last "/" into the folder to open and the name pattern.
  char path[kNPmaxPath];
  size_t folderLength = std::strlen(folder), patternLength = std::strlen(pattern);
  if (folderLength + 1 + patternLength + 1 > sizeof(path)) {
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof(msg), "warn 7359 - folder and pattern longer than %d characters: %.120s",
                  kNPmaxPath - 1, folder);
    nposReport(msg, kNPmsgWarn);
    return -1;
  }
  std::memcpy(path, folder, folderLength);
  path[folderLength] = '/';
  std::memcpy(path + folderLength + 1, pattern, patternLength + 1);
  char* slash = std::strrchr(path, '/');
  *slash = '\0';
  const char* namePattern = slash + 1;
  std::strcpy(find->pattern, namePattern);
  find->matchAll = std::strcmp(namePattern, "*.*") == 0 || std::strcmp(namePattern, "*") == 0;

  if (find->dir) closedir(find->dir);
  find->sawDot = find->sawDotDot = false;
  find->dir = opendir(path[0] ? path : "/");
  if (!find->dir) {
    std::printf(npMsgFormat(kNPerr7357PathNotFound), folder);
    return -1;
  }

  if (npFindAdvance(find)) return 1;
  if (find->sawDot && !find->sawDotDot) {
    std::printf("err 7358 - nposFindFirstFile nonsense: %s\n", folder);
    return -1;
  }
  return 0;
}

int nposFindNextFile(NPosFindData* find) {
  if (!find || !find->dir) return 0;
  return npFindAdvance(find) ? 1 : 0;
}

void nposFindClose(NPosFindData* find) {
  if (!find) return;
  if (find->dir) closedir(find->dir);
  std::free(find);
}

const char* nposFindName(const NPosFindData* find) { return find ? find->name : ""; }

int nposFindIsDir(const NPosFindData* find) { return find ? find->isDir : 0; }

uint64_t nposFindSize(const NPosFindData* find) {
  return find ? (static_cast<uint64_t>(find->sizeHigh) << 32) | find->sizeLow : 0;
}
