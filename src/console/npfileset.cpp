#include "console/npfileset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "channels/npch.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "io/csv/npfile.h"
#include "io/csv/npmapfile.h"
#include "io/csv/npnodewrite.h"
#include "map/npmaptype.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nplegend.h"
#include "scene/nptree.h"
#include "scene/npundo.h"

//------------------------------------------------------------------------------
// Internal

namespace {

// A set's models and textures tables are read as any table is, then their
// ids are mapped onto what is loaded.
int npLoadModelsTable(const char* path, NPdata* dataRef) {
  npGeoClearRenumbering(dataRef);
  return npLoadAnyFile(path, dataRef) == 0;
}

int npLoadTexturesTable(const char* path, NPdata* dataRef) {
  int read = npLoadAnyFile(path, dataRef) == 0;
  npLoadExtMapTextures(dataRef);
  return read;
}


constexpr int kNPtableCountMax = 16;  // room for the set's tables
constexpr int kNPtagFirstID = 4;  // the fixed scene nodes below carry no record tags
constexpr int kNPtagChunk = kNPfileBlockSize;
constexpr char kNPtagHeader[] = "np_tag_id,record_id,table_id,title,description\n";

long long npFileBytes(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The console gets the whole path; the on-screen queue cuts long lines itself.
void npPostPath(const char* format, const char* path, NPdata* dataRef) {
  char msg[kNPmaxPath + 64];
  std::snprintf(msg, sizeof(msg), format, path);
  npPostMsg(msg, kNPmsgStatus, dataRef);
}

// The next frame draws the scene without the HUD and saves it as the set's
// 480 x 270 thumbnail, images folder + prefix + ".dds".
void npRequestSetThumbnail(const char* prefix, NPdata* data) {
  NPgl& gl = data->io.gl;
  int n = std::snprintf(gl.thumbName, sizeof(gl.thumbName), "%s%s", data->io.imagePath, prefix);
  // Without an images folder the name would be relative: the current folder.
  if (data->io.imagePath[0] && n > 0 && n < static_cast<int>(sizeof(gl.thumbName)))
    gl.screenGrab = kNPgrabThumbnail;
  else
    npPostItem<kNPerr2392ThumbnailPath>(data, data->io.imagePath);
}

}  // namespace

//------------------------------------------------------------------------------
// Paths

bool npFileSetPrefix(int set, char* dst, int size) {
  if (set < 1 || set > kNPfileSetCount || !dst || size < 9) return false;
  std::snprintf(dst, size, "kelp%04d", set);
  return true;
}

namespace {
// The parts joined into dst; false, with dst emptied, when they do not fit.
bool npJoinParts(char* dst, int size, std::initializer_list<const char*> parts) {
  size_t used = 0;
  for (const char* part : parts) {
    size_t n = std::strlen(part);
    if (used + n + 1 > static_cast<size_t>(size)) {
      dst[0] = '\0';
      return false;
    }
    std::memcpy(dst + used, part, n);
    used += n;
  }
  dst[used] = '\0';
  return true;
}
}  // namespace

bool npFileSetPath(char* dst, int size, const char* prefix, const char* table, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!dst || size <= 0 || !prefix || !table) return false;
  // Without a table folder the name would be relative: the current folder.
  if (data->io.csvPath[0] && npJoinParts(dst, size, {data->io.csvPath, prefix, table, ".csv"})) return true;
  dst[0] = '\0';
  npPostMsgf(kNPmsgErr, dataRef, "err 4282 - set table path too long, %s%s not used: %.160s", prefix, table,
             data->io.csvPath);
  return false;
}

void npMarkLoading(NPdata* dataRef) {
  std::atomic_ref<int>(dataRef->io.fileLoading).store(1);
}

void npLoadingDone(NPdata* dataRef) {
  std::atomic_ref<int>(dataRef->io.fileLoading).store(0);
}

//------------------------------------------------------------------------------
// Tag table

long long npSaveTagFile(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  std::printf("\nSave File: %s\n", path);

  NPosSafeFile file;
  if (!nposSafeWriteBegin(&file, path)) {
    npPrintItem<kNPerr4215OpenWrite>();
    npPrintItem<kNPerr4317WriteKeptPrinted>(path, std::strerror(file.err));
    return 0;
  }
  char* block = static_cast<char*>(std::malloc(kNPtagChunk));
  if (!block) {
    std::printf("4214 error - malloc failed, cannot write file\n");
    nposSafeWriteAbort(&file);
    return 0;
  }

  std::printf("Writing CSV...\n");
  long long total = 0;
  int used = std::snprintf(block, kNPtagChunk, "%s", kNPtagHeader);
  char head[80] = {0};  // the first bytes, echoed after the write

  constexpr int kRowMax = kNPtagRowMax + 1;
  int number = 0;
  int last = npLastNodeID();
  if (last > kNPnodeMax - 1) last = kNPnodeMax - 1;
  for (int id = kNPtagFirstID; id <= last; id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || !node->tag || node->recordID == 0 || node->type == kNodeHUD) continue;
    // Saved as a tag, a placeholder would hide the real title of a tag table
    // loaded later (first match wins).
    if (npHasPlaceholderTitle(node)) continue;
    if (used > kNPtagChunk - kRowMax) {
      if (total == 0) std::memcpy(head, block, 79);
      std::printf(".");
      nposSafeWrite(&file, block, static_cast<size_t>(used));
      total += used;
      used = 0;
    }
    const NPtag* tag = node->tag;
    used += npTagRow(block + used, ++number, node->recordID, node->tableID, tag->title, tag->desc);
  }
  if (total == 0) std::memcpy(head, block, used < 79 ? used : 79);
  std::printf(".");
  nposSafeWrite(&file, block, static_cast<size_t>(used));
  total += used;
  std::free(block);
  std::printf(":)\n");

  if (!nposSafeWriteCommit(&file)) {
    npPrintItem<kNPerr4317WriteKeptPrinted>(path, std::strerror(file.err));
    return 0;
  }
  std::printf("Bytes Written: %lld\n", total);
  std::printf("File Contents:\n%s\n", head);
  return total;
}

//------------------------------------------------------------------------------
// Set tables

namespace {

long long npSaveNodeTable(const char* path, NPdata* dataRef) {
  return npSaveNodeFile(path, dataRef) ? npFileBytes(path) : 0;
}

int npLoadTable(const char* path, NPdata* dataRef) { return npLoadAnyFile(path, dataRef) == 0; }

// A map-kind table rendered by the map module and written safely here, so
// the set's own messages name the set's files.
long long npSaveMapTable(const char* path, int mapType, NPdata* dataRef) {
  char* buffer = static_cast<char*>(npMalloc(kNPmallocFileBlock, kNPfileBlockSize, dataRef));
  if (!buffer) return 0;
  int length = npMapToCSV(buffer, kNPfileBlockSize, mapType, dataRef);
  NPosSafeFile file{};
  bool ok = length > 0 && nposSafeWriteBegin(&file, path) &&
            nposSafeWrite(&file, buffer, static_cast<size_t>(length)) && nposSafeWriteCommit(&file);
  std::free(buffer);
  if (!ok) {
    npPrintItem<kNPerr4317WriteKeptPrinted>(path, std::strerror(file.err));
    nposSafeWriteAbort(&file);
    return 0;
  }
  return length;
}

long long npSaveGlobalsTable(const char* path, NPdata* dataRef) { return npSaveMapTable(path, kNPmapGlobals, dataRef); }

}  // namespace

const NPfileSetTable kNPfileSetTables[] = {
    {"globals", npSaveGlobalsTable, npLoadMapCSV},
    {"node", npSaveNodeTable, npLoadTable},
    {"tag", npSaveTagFile, npLoadTable},
    {"textures", npSaveTexturesTable, npLoadTexturesTable},
    {"models", npSaveModelsTable, npLoadModelsTable},
};
const int kNPfileSetTableCount = sizeof(kNPfileSetTables) / sizeof(kNPfileSetTables[0]);

// Settings, textures and models come before the nodes that use them; tags
// go just before the nodes, so the node load gives every node its tag in
// one sync.
const int kNPfileSetLoadOrder[] = {0, 3, 4, 2, 1};
static_assert(sizeof(kNPfileSetTables) / sizeof(NPfileSetTable) <= kNPtableCountMax);
static_assert(sizeof(kNPfileSetLoadOrder) / sizeof(int) == sizeof(kNPfileSetTables) / sizeof(NPfileSetTable));

//------------------------------------------------------------------------------
// Clearing the scene

void npClearUserScene(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  while (map.nodeRootCount > kNProotFixedCount) {
    int before = map.nodeRootCount;
    npNodeDelete(map.node[before - 1], dataRef);
    if (map.nodeRootCount >= before) break;  // refused; reported by the tree code
  }
  // Grids below the grid root and cameras beyond the three presets are the user's too.
  const int keep[3] = {3, 0, 0};  // children kept: cameras, grids
  for (int r = 1; r <= 2; r++) {
    NPnode* root = map.node[r];
    while (root && root->childCount > keep[r - 1]) {
      int before = root->childCount;
      npNodeDelete(root->child[before - 1], dataRef);
      if (root->childCount >= before) break;
    }
  }
  npClearRecordTags(dataRef);
  for (int r = 0; r < 3; r++) {
    if (!map.node[r]) continue;
    map.node[r]->selected = 0;
    for (int i = 0; i < map.node[r]->childCount; i++)
      if (NPnode* child = npNodeChild(map.node[r], i)) child->selected = 0;
  }
  map.selectAll = 0;
  map.selectedPinNode = nullptr;
  map.selectedPinIndex = 0;
  map.selectedGrid = map.node[kNProotGrid];
  map.currentCam = map.node[kNProotCamera];
  npSelectNode(map.node[kNProotCamera], dataRef);
  map.previousNode = nullptr;
}

//------------------------------------------------------------------------------
// Sets

namespace {

// Staged tables sit beside the set as hidden files until all are written.
bool npStagePath(char* dst, int size, const char* prefix, const char* table, NPdata* dataRef) {
  return npJoinParts(dst, size, {dataRef->io.csvPath, ".", prefix, table, ".csv.saving"});
}

// A set's tables are replaced together. Before the first rename a journal
// beside the set lists every table: where it goes (a linked table's
// target), where its old file waits meanwhile and where the new one is
// staged. The old files are renamed aside, the new ones in, and renaming
// the journal to its ".done" name is the moment the new set counts as
// saved; only then are the old files removed. A save cut short (a failure,
// a kill, a power cut) is undone from the journal by the save itself, or
// by the next start, set load or save: the set on disk is always the old
// one or the new one, never a mix. The saver holds a lock on the journal,
// so another Kelp's start never undoes a save still running.
constexpr char kNPjournalSuffix[] = ".set-commit";
constexpr char kNPjournalHeader[] = "kelp set commit\n";

struct NPsetMove {
  bool hadOld;         // a file stood at target before the save
  std::string target;  // the set's file, or the regular file its link names
  std::string aside;   // where the old file waits until the new set is in
  std::string stage;   // the new table
};

std::string npJournalPath(const char* prefix, const char* suffix, NPdata* dataRef) {
  return std::string(dataRef->io.csvPath) + "." + prefix + kNPjournalSuffix + suffix;
}

// Opens path and takes its lock without waiting; -1 when it is not there or
// someone else holds it (a save still running).
int npOpenLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {}, named {};
  // The file may have been renamed or removed between the open and the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

void npSyncFolder(const std::string& file) {
  std::string folder = file.substr(0, file.find_last_of('/') + 1);
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool npWriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fsync(fd) == 0;
}

std::string npJournalText(const std::vector<NPsetMove>& moves) {
  std::string text = kNPjournalHeader;
  for (const NPsetMove& m : moves) {
    text += m.hadOld ? 'o' : 'n';
    for (const std::string* field : {&m.target, &m.aside, &m.stage}) {
      text += '\0';
      text += *field;
    }
    text += '\0';
  }
  return text;
}

bool npReadJournal(int fd, std::vector<NPsetMove>* moves) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(block, static_cast<size_t>(n));
  }
  size_t header = sizeof kNPjournalHeader - 1;
  if (text.compare(0, header, kNPjournalHeader) != 0) return false;
  std::vector<std::string> fields;
  for (size_t at = header; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() % 4 != 0) return false;
  for (size_t i = 0; i < fields.size(); i += 4) {
    if (fields[i] != "o" && fields[i] != "n") return false;
    moves->push_back({fields[i] == "o", fields[i + 1], fields[i + 2], fields[i + 3]});
  }
  return true;
}

bool npExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Puts the old set back: an old file waiting aside returns over whatever
// stands at its place; a table that had none loses the new one, if it came
// in (its staged file is gone then). True when every old file is back.
bool npUndoMoves(const std::vector<NPsetMove>& moves) {
  bool ok = true;
  for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
    if (m->hadOld) {
      if (npExists(m->aside) && npFileSetRename(m->aside.c_str(), m->target.c_str()) != 0) ok = false;
    } else if (!npExists(m->stage)) {
      if (unlink(m->target.c_str()) != 0 && errno != ENOENT) ok = false;
    }
  }
  if (ok)
    for (const NPsetMove& m : moves) unlink(m.stage.c_str());
  return ok;
}

void npRemoveAsides(const std::vector<NPsetMove>& moves) {
  for (const NPsetMove& m : moves) {
    unlink(m.aside.c_str());
    unlink(m.stage.c_str());
  }
}

// Where each staged table goes; false, with why set, when one of the set's
// files is not a regular file (never replaced) or its path cannot be formed.
bool npPlanMoves(const char* prefix, char stage[][kNPmaxPath], std::vector<NPsetMove>* moves, std::string* why,
                 NPdata* dataRef) {
  for (int t = 0; t < kNPfileSetTableCount; t++) {
    char path[kNPmaxPath], resolved[PATH_MAX];
    if (!npFileSetPath(path, sizeof path, prefix, kNPfileSetTables[t].name, dataRef)) return false;
    NPsetMove m{false, path, "", stage[t]};
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) m.target = resolved;
    if (stat(m.target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        *why = m.target + " is not a regular file";
        return false;
      }
      m.hadOld = true;
    }
    size_t slash = m.target.find_last_of('/') + 1;
    m.aside = m.target.substr(0, slash) + "." + m.target.substr(slash) + ".aside";
    // Left by a save whose end was cut short: an undo must never bring it back.
    unlink(m.aside.c_str());
    moves->push_back(m);
  }
  return true;
}

enum NPcommitResult { kNPcommitDone, kNPcommitUndone, kNPcommitMixed };

// Renames the staged set in as one change (see the journal above).
int npCommitSet(const char* prefix, const std::vector<NPsetMove>& moves, std::string* why, NPdata* dataRef) {
  std::string journal = npJournalPath(prefix, "", dataRef), fresh = journal + ".new", done = journal + ".done";
  auto failed = [why](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || !npWriteAll(fd, npJournalText(moves))) {
    failed(fresh);
    if (fd >= 0) close(fd);
    unlink(fresh.c_str());
    return kNPcommitUndone;
  }
  if (npFileSetRename(fresh.c_str(), journal.c_str()) != 0) {
    failed(journal);
    unlink(fresh.c_str());
    close(fd);
    return kNPcommitUndone;
  }
  npSyncFolder(journal);
  bool ok = true;
  for (const NPsetMove& m : moves) {
    if (m.hadOld && npFileSetRename(m.target.c_str(), m.aside.c_str()) != 0) ok = failed(m.target);
    if (ok && npFileSetRename(m.stage.c_str(), m.target.c_str()) != 0) ok = failed(m.target);
    if (!ok) break;
  }
  if (ok && npFileSetRename(journal.c_str(), done.c_str()) != 0) ok = failed(done);
  int result = kNPcommitDone;
  if (ok) {
    npSyncFolder(done);
    npRemoveAsides(moves);
    unlink(done.c_str());
  } else if (npUndoMoves(moves)) {
    unlink(journal.c_str());
    result = kNPcommitUndone;
  } else {
    // The journal stays: the next start, set load or save finishes the undo.
    result = kNPcommitMixed;
  }
  close(fd);
  return result;
}

}  // namespace

int (*npFileSetRename)(const char* from, const char* to) = std::rename;

int npFinishSetSave(const char* prefix, NPdata* dataRef) {
  std::string journal = npJournalPath(prefix, "", dataRef);
  int result = 0;
  for (const char* suffix : {".done", ""}) {
    std::string path = journal + suffix;
    int fd = npOpenLocked(path);
    if (fd < 0) continue;
    std::vector<NPsetMove> moves;
    bool finished = *suffix != '\0';
    if (!npReadJournal(fd, &moves)) {
      npPostItem<kNPerr4321JournalUnreadable>(dataRef, prefix, path.c_str());
      result = -1;
    } else if (finished) {
      npRemoveAsides(moves);
      unlink(path.c_str());
      npPostMsgf(kNPmsgStatus, dataRef, "Set %.200s: an interrupted save was completed, the new set is in place",
                 prefix);
      result = 1;
    } else if (npUndoMoves(moves)) {
      unlink(path.c_str());
      npPostMsgf(kNPmsgStatus, dataRef, "Set %.200s: an interrupted save was undone, the previous set is back",
                 prefix);
      result = 1;
    } else {
      npPostItem<kNPerr4321NotUndone>(dataRef, prefix, std::strerror(errno));
      result = -1;
    }
    close(fd);
  }
  // A journal never renamed into place: no table had moved yet, and its
  // staged tables, when it was written in full, go with it.
  int fd = npOpenLocked(journal + ".new");
  if (fd >= 0) {
    std::vector<NPsetMove> moves;
    if (npReadJournal(fd, &moves))
      for (const NPsetMove& m : moves) unlink(m.stage.c_str());
    unlink((journal + ".new").c_str());
    close(fd);
  }
  return result;
}

void npFinishSetSaves(NPdata* dataRef) {
  DIR* folder = dataRef->io.csvPath[0] ? opendir(dataRef->io.csvPath) : nullptr;
  if (!folder) return;
  std::vector<std::string> prefixes;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    size_t at = name.rfind(kNPjournalSuffix);
    if (name[0] != '.' || at == std::string::npos || at < 2) continue;
    std::string rest = name.substr(at + sizeof kNPjournalSuffix - 1);
    if (rest.empty() || rest == ".done" || rest == ".new") prefixes.push_back(name.substr(1, at - 1));
  }
  closedir(folder);
  std::sort(prefixes.begin(), prefixes.end());
  prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
  for (const std::string& prefix : prefixes) npFinishSetSave(prefix.c_str(), dataRef);
}

long long npSaveFileSet(const char* prefix, NPdata* dataRef) {
  NPdata* data = dataRef;
  char path[kNPmaxPath], stage[kNPtableCountMax][kNPmaxPath];
  // A fresh installation has no table folder yet.
  nposMakeDir(data->io.csvPath);
  // A save of this set cut short before is finished or undone first.
  npFinishSetSave(prefix, dataRef);

  bool ok = true;
  int staged = 0;
  for (int t = 0; t < kNPfileSetTableCount && ok; t++) {
    const NPfileSetTable& table = kNPfileSetTables[t];
    ok = npFileSetPath(path, sizeof path, prefix, table.name, dataRef) &&
         npStagePath(stage[t], sizeof stage[t], prefix, table.name, dataRef);
    if (!ok) {
      npPostItem<kNPwarn7249InvalidFileName>(dataRef);
      break;
    }
    npPostPath("Saving: %s", path, dataRef);
    staged = t + 1;
    ok = table.save(stage[t], dataRef) > 0;
  }

  long long total = 0;
  std::string why;
  std::vector<NPsetMove> moves;
  int result = kNPcommitUndone;
  if (ok) {
    for (int t = 0; t < kNPfileSetTableCount; t++) total += npFileBytes(stage[t]);
    if (npPlanMoves(prefix, stage, &moves, &why, dataRef)) result = npCommitSet(prefix, moves, &why, dataRef);
  }
  if (result != kNPcommitDone) {
    for (int t = 0; t < staged && result == kNPcommitUndone; t++) unlink(stage[t]);
    if (result == kNPcommitMixed)
      npPostItem<kNPerr4319NotAllBack>(dataRef, prefix, why.c_str());
    else if (why.empty())
      npPostItem<kNPerr4319Kept>(dataRef, prefix);
    else
      npPostItem<kNPerr4319KeptWhy>(dataRef, prefix, why.c_str());
    return 0;
  }
  npRequestSetThumbnail(prefix, data);
  // Said once the whole set is in place, so whoever waits for it can read it.
  npPostMsg("Done writing CSV", kNPmsgStatus, dataRef);
  return total;
}

int npLoadFileSet(const char* prefix, NPdata* dataRef) {
  char path[kNPmaxPath];
  npFinishSetSave(prefix, dataRef);
  // A set that was never saved changes nothing.
  if (!npFileSetPath(path, sizeof path, prefix, "node", dataRef) || access(path, R_OK) != 0) {
    npPostPath("Set not found: %s", path, dataRef);
    return 0;
  }
  npMarkLoading(dataRef);
  // The set replaces the scene: no edit of the old one can be undone in it,
  // and its globals table brings its own legend.
  npUndoClear(true, dataRef);
  npLegendClear(dataRef->map.legend);
  npClearUserScene(dataRef);

  int result = 0;
  for (int index : kNPfileSetLoadOrder) {
    const NPfileSetTable& table = kNPfileSetTables[index];
    if (!npFileSetPath(path, sizeof path, prefix, table.name, dataRef)) continue;
    if (std::strcmp(table.name, "node") == 0) std::printf("88 nodes\n");
    if (!table.load) {
      npPostPath("Skipped: %s (this build has no loader for it)", path, dataRef);
      continue;
    }
    if (access(path, R_OK) != 0) {
      npPostPath("Not found: %s", path, dataRef);
      continue;
    }
    npPostPath("Loading: %s", path, dataRef);
    int loaded = table.load(path, dataRef);
    if (std::strcmp(table.name, "node") == 0) result = loaded;
  }
  npLoadingDone(dataRef);
  std::printf("88 done\n");
  return result;
}

long long npSaveFileSetNumber(int set, NPdata* dataRef) {
  char prefix[16];
  if (!npFileSetPrefix(set, prefix, sizeof(prefix))) return 0;
  return npSaveFileSet(prefix, dataRef);
}

int npLoadFileSetNumber(int set, NPdata* dataRef) {
  char prefix[16];
  if (!npFileSetPrefix(set, prefix, sizeof(prefix))) return 0;
  int result = npLoadFileSet(prefix, dataRef);
  npChLoadSceneSet(set, dataRef);
  return result;
}

bool npStampedSetPrefix(char* dst, int size, NPdata* dataRef) {
  char stamp[kNPtimeStampMax];
  nposTimeStampName(stamp);
  for (int n = 1; n <= kNPstampedSetMax; n++) {
    if (n == 1)
      std::snprintf(dst, size, "%s", stamp);
    else
      std::snprintf(dst, size, "%s-%d", stamp, n);
    bool taken = false;
    char path[kNPmaxPath];
    for (int t = 0; t < kNPfileSetTableCount && !taken; t++)
      taken = npFileSetPath(path, sizeof path, dst, kNPfileSetTables[t].name, dataRef) && access(path, F_OK) == 0;
    if (!taken) return true;
  }
  return false;
}

long long npSaveFileSetStamped(NPdata* dataRef) {
  char prefix[kNPtimeStampMax + 8];
  if (!npStampedSetPrefix(prefix, sizeof prefix, dataRef)) {
    npPostMsg("err 4320 - too many stamped sets this second, not saved", kNPmsgErr, dataRef);
    return 0;
  }
  return npSaveFileSet(prefix, dataRef);
}
