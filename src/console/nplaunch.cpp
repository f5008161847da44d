// Browser and file launch with the target checks, and the path helpers.
//
// Sections: target checks, addresses, launching, path helpers.
#include "console/nplaunch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "scene/npnode.h"
#include "web/npgithub.h"

namespace {

// Turns a node or a piece of text into something the desktop or the table loader can open. Text
// passes through npCheckTarget, which handles web addresses itself and hands file addresses and
// plain paths to npCheckLocal. Both write the string to open into the caller's buffer and return
// its kind, and npOpenChecked acts on that pair. The kind and buffer must come from the same
// check, since npOpenChecked does not test the target again. The path helpers at the end stand
// apart from this flow.
constexpr char kNPanchor[] = "<a href=\"";
// Counts the characters of kNPanchor without its terminator, so title + 9 is the first character
// of the link.
constexpr int kNPanchorLength = 9;

//------------------------------------------------------------------------------
// Target checks

int npRefuse(const char* target, const char* reason, NPdata* dataRef) {
  npPostMsgf(kNPmsgWarn, dataRef, "warn 7510 - not opened: %.160s (%s)", target, reason);
  return kNPtargetRefused;
}

bool npHasPrefix(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// "name:" at the start, as in mailto: or javascript:.
bool npHasScheme(const char* text) {
  // The scan stops at the first character a scheme cannot hold, so "notes:1" counts as having a
  // scheme while "dir/a:b" does not, because the slash ends it.
  const char* p = text;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
         *p == '-' || *p == '.')
    p++;
  return *p == ':';
}

bool npHasControlOrBlank(const char* text) {
  // Read as unsigned: with a signed char, UTF-8 bytes from 128 up would be negative and pass for
  // control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    if (*p <= ' ' || *p == 127) return true;
  return false;
}

int npHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file: address as a path: an empty or "localhost" host, %XX decoded.
bool npFileURLPath(const char* url, char* dst, int size) {
  const char* p = url + 7;  // past "file://"
  if (npHasPrefix(p, "localhost/")) p += 9;
  if (*p != '/') return false;
  int n = 0;
  for (; *p && n < size - 1; p++) {
    int hi, lo;
    // The order of the tests matters: p[2] is read only after p[1] proved to be a hex digit, so a
    // "%" at the end never leads past the terminator. "%41" gives 4 * 16 + 1 = 65, an "A"; an
    // incomplete escape is copied as it stands.
    if (*p == '%' && (hi = npHexValue(p[1])) >= 0 && (lo = npHexValue(p[2])) >= 0) {
      char c = static_cast<char>(hi * 16 + lo);
      // A decoded zero would end the path early, and a shorter path than the address shows would
      // be opened.
      if (c == '\0') return false;
      dst[n++] = c;
      p += 2;
    } else {
      dst[n++] = *p;
    }
  }
  dst[n] = '\0';
  // Text left over means dst was full; the address then fails instead of yielding a cut path.
  return *p == '\0';
}

// File managers offer to run these when a medium or folder is opened.
bool npFolderHasAutorun(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Skipping one leading dot lets ".autorun" match as well as "autorun.inf".
    if (*name == '.') name++;
    if (npHasPrefix(name, "autorun") || npHasPrefix(name, "autoopen")) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

int npCheckLocal(const char* shown, const char* path, char* dst, int size, NPdata* dataRef) {
  // Must look at the text as given: a resolved path starts with "/", so this test could not match
  // later.
  if (path[0] == '-') return npRefuse(shown, "option-like text", dataRef);
  char resolved[PATH_MAX];
  if (!realpath(path, resolved)) return npRefuse(shown, "no such file", dataRef);
  struct stat st;
  if (stat(resolved, &st) != 0) return npRefuse(shown, "no such file", dataRef);
  // Tested before either copy below, so dst never receives a truncated path, which could name
  // another file.
  if (std::strlen(resolved) >= static_cast<size_t>(size)) return npRefuse(shown, "path too long", dataRef);

  // Folders must return before the execute-bit test, since on a folder those bits mean search
  // permission and ordinary folders have them.
  if (S_ISDIR(st.st_mode)) {
    if (npFolderHasAutorun(resolved)) return npRefuse(shown, "folder with an autorun file", dataRef);
    std::snprintf(dst, size, "%s", resolved);
    return kNPtargetFile;
  }
  if (!S_ISREG(st.st_mode)) return npRefuse(shown, "not a file or folder", dataRef);
  // The resolved name counts: a harmless-looking link may lead to a launcher.
  size_t length = std::strlen(resolved);
  // The length test keeps the pointer from going before the start of a short path; 8 is the length
  // of ".desktop".
  if (length >= 8 && strcasecmp(resolved + length - 8, ".desktop") == 0)
    return npRefuse(shown, "a .desktop launcher", dataRef);
  int category = 0;
  int format = npGetFileType(&category, resolved, dataRef);
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) || category == kNPfileExecutable)
    return npRefuse(shown, "a program", dataRef);
  // The desktop goes by content too: a script without the execute bit still runs.
  if (const char* reason = nposRunnableContent(resolved)) return npRefuse(shown, reason, dataRef);
  std::snprintf(dst, size, "%s", resolved);
  return format == kNPformatCSV ? kNPtargetTable : kNPtargetFile;
}

//------------------------------------------------------------------------------
// Launching

void* npLaunchThread(void* arg) {
  // The thread owns this copy and frees it once the opener returns.
  char* target = static_cast<char*>(arg);
  nposOpenTarget(target, 0);
  std::free(target);
  return nullptr;
}

// Opens a checked target: tables with the loader here, the rest with the
// desktop's opener on a thread of its own, so the frame never waits for it.
int npOpenChecked(int kind, const char* target, NPdata* dataRef) {
  if (kind == kNPtargetTable) {
    npLoadAnyFile(target, dataRef);
    return kind;
  }
  if (kind != kNPtargetWeb && kind != kNPtargetFile) return kNPtargetRefused;
  // The callers' target is a buffer on their stack, which may be gone before the thread reads it.
  char* copy = npNewStrcpy(target, dataRef);
  if (!copy) return kNPtargetRefused;
  // On failure the thread never ran, so the copy is freed here. On success the returned kind says
  // only that the thread started, not that the target opened.
  if (nposBeginThread(&npLaunchThread, copy) != 0) {
    npPostMsg("err 7519 - no thread to open the link", kNPmsgErr, dataRef);
    std::free(copy);
    return kNPtargetRefused;
  }
  return kind;
}

}  // namespace

int npCheckTarget(const char* target, char* dst, int size, NPdata* dataRef) {
  if (!target || !target[0] || !dst || size <= 0) return kNPtargetRefused;
  // Emptied first, so a refusal leaves an empty string and not old contents.
  dst[0] = '\0';
  if (npHasPrefix(target, "http://") || npHasPrefix(target, "https://")) {
    const char* host = std::strstr(target, "//") + 2;
    if (*host == '\0' || *host == '/') return npRefuse(target, "no host", dataRef);
    if (npHasControlOrBlank(target)) return npRefuse(target, "blank or control character", dataRef);
    if (std::strlen(target) >= static_cast<size_t>(size)) return npRefuse(target, "address too long", dataRef);
    std::snprintf(dst, size, "%s", target);
    return kNPtargetWeb;
  }
  if (npHasPrefix(target, "file://")) {
    char path[kNPmaxPath];
    if (!npFileURLPath(target, path, sizeof path)) return npRefuse(target, "not a local file address", dataRef);
    return npCheckLocal(target, path, dst, size, dataRef);
  }
  // Comes after the http and file branches, so only other schemes are refused here; text without a
  // scheme goes on as a path.
  if (npHasScheme(target)) return npRefuse(target, "only http and https addresses open", dataRef);
  return npCheckLocal(target, target, dst, size, dataRef);
}

//------------------------------------------------------------------------------
// Addresses

bool npBrowserURL(const NPnode* node, char* dst, int size, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node || !dst || size <= 0) return false;
  const char* title = node->tag && node->tag->title ? node->tag->title : "";
  // The title's form decides first, and the record ID is used only when no form matches. For <a
  // href="/tmp/a.txt">a.txt</a> the loop counts 10 characters up to the closing quote and gives
  // /tmp/a.txt, so the result may be a file path that npCheckTarget still has to judge.
  if (std::strncmp(title, kNPanchor, kNPanchorLength) == 0) {
    const char* start = title + kNPanchorLength;
    int n = 0;
    while (start[n] && start[n] != '"' && kNPanchorLength + n < kNPtagTitleMax) n++;
    std::snprintf(dst, size, "%.*s", n, start);
  } else if (std::strncmp(title, "www.", 4) == 0) {
    // Without a scheme the desktop would take the address for a file name.
    std::snprintf(dst, size, "http://%s", title);
  } else if (std::strncmp(title, "http", 4) == 0) {
    std::snprintf(dst, size, "%s", title);
  } else if (node->tableID < kNPgithubTableBase) {
    std::snprintf(dst, size, "%s%d", data->io.urlTemplate, node->recordID);
  } else {
    // GitHub issue nodes open their issue page.
    npGithubIssueURL(node, dst, static_cast<size_t>(size), dataRef);
  }
  return dst[0] != '\0';
}

int npOpenBrowser(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* node = data->map.currentNode;
  char url[kNPmaxPath];
  if (!npBrowserURL(node, url, sizeof url, dataRef)) {
    npPostMsg("warn 7518 - the current node has no page to open", kNPmsgWarn, dataRef);
    return kNPtargetRefused;
  }
  char target[kNPmaxPath];
  int kind = npCheckTarget(url, target, sizeof target, dataRef);
  // npCheckTarget has already posted the reason.
  if (kind == kNPtargetRefused) return kind;
  npPostMsgf(kNPmsgStatus, dataRef, "start %.240s", target);
  return npOpenChecked(kind, target, dataRef);
}

int npOpenTagTarget(NPnode* node, NPdata* dataRef) {
  if (!node || !node->tag || !node->tag->title || node->tag->title[0] != '/') return kNPtargetRefused;
  char path[kNPtagTitleMax + 1];
  std::snprintf(path, sizeof path, "%s", node->tag->title);
  npPostMsg(path, kNPmsgFile, dataRef);
  char target[kNPmaxPath];
  int kind = npCheckLocal(path, path, target, sizeof target, dataRef);
  // A refused kind needs no test here: npOpenChecked returns before reading target, which
  // npCheckLocal leaves unwritten on refusal.
  return npOpenChecked(kind, target, dataRef);
}

//------------------------------------------------------------------------------
// Path helpers

void npGetFileName(const char* path, char* dst, NPdata* dataRef) {
  (void)dataRef;
  if (!dst) return;
  dst[0] = '\0';
  if (!path) {
    std::printf("filepath is NULL\n");
    return;
  }
  if (!path[0]) {
    std::printf("\nString has zero length\n");
    return;
  }
  // Folders may hold dots ("/home/u/.local/..."): the extension is the name's.
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  // Any dot in the name counts, so ".profile" passes, while "/home/u/.local/readme" does not.
  if (!std::strchr(name, '.')) {
    std::printf("\nfile does not have extension\n");
    return;
  }
  // There is no size parameter: dst must hold kNPmaxPath bytes.
  std::snprintf(dst, kNPmaxPath, "%s", name);
}

char* npFindAppFile(const char* name, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (name && name[0]) {
    // The order is the priority: a name present in several folders resolves to the first.
    const char* folders[] = {data->io.appPath, data->io.modelPath, data->io.csvPath, data->io.imagePath};
    for (const char* folder : folders) {
      char path[kNPmaxPath];
      if (nposFileExistsInDir(folder, name) && nposJoinPath(path, sizeof path, folder, name))
        return npNewStrcpy(path, dataRef);
    }
  }
  // Also a new allocation, so the caller frees the result the same way whether or not a file was
  // found.
  return npNewStrcpy("", dataRef);
}
