#include "console/npfileset.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
#include "scene/nptree.h"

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

  // A row is at most three ints, the title and the description.
  constexpr int kRowMax = 3 * 12 + kNPtagTitleMax + kNPtagDescMax + 16;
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
    used += std::snprintf(block + used, kNPtagChunk - used, "%d,%d,%d,\"%.*s\",\"%.*s\"\n", ++number,
                          node->recordID, node->tableID, kNPtagTitleMax, tag->title ? tag->title : "",
                          kNPtagDescMax, tag->desc);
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

// Renames the staged table over the set's; a linked set file keeps its
// link and gets new contents at the link's target.
bool npCommitStaged(const char* stage, const char* path) {
  char target[PATH_MAX];
  struct stat st;
  const char* dst = path;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, target)) dst = target;
  return std::rename(stage, dst) == 0;
}

}  // namespace

long long npSaveFileSet(const char* prefix, NPdata* dataRef) {
  NPdata* data = dataRef;
  char path[kNPmaxPath], stage[kNPtableCountMax][kNPmaxPath];
  // A fresh installation has no table folder yet.
  nposMakeDir(data->io.csvPath);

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
  int committed = 0;
  if (ok) {
    for (int t = 0; t < kNPfileSetTableCount; t++) total += npFileBytes(stage[t]);
    for (int t = 0; t < kNPfileSetTableCount && ok; t++) {
      npFileSetPath(path, sizeof path, prefix, kNPfileSetTables[t].name, dataRef);
      ok = npCommitStaged(stage[t], path);
      if (ok) committed = t + 1;
    }
  }
  for (int t = committed; t < staged; t++) unlink(stage[t]);
  if (!ok) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4319 - set %.200s not saved, the previous set is kept", prefix);
    return 0;
  }
  npRequestSetThumbnail(prefix, data);
  // Said once the whole set is in place, so whoever waits for it can read it.
  npPostMsg("Done writing CSV", kNPmsgStatus, dataRef);
  return total;
}

int npLoadFileSet(const char* prefix, NPdata* dataRef) {
  char path[kNPmaxPath];
  // A set that was never saved changes nothing.
  if (!npFileSetPath(path, sizeof path, prefix, "node", dataRef) || access(path, R_OK) != 0) {
    npPostPath("Set not found: %s", path, dataRef);
    return 0;
  }
  npMarkLoading(dataRef);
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
