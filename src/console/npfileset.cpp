#include "console/npfileset.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "map/npmaptype.h"
#include "map/npmapfile.h"
#include "platform/npos.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Internal

namespace {

constexpr int kNPtagFirstID = 4;  // the fixed scene nodes below carry no record tags
constexpr int kNPtagChunk = kNPfileBlockSize;
constexpr char kNPtagHeader[] = "np_tag_id,record_id,table_id,title,description\n";

long long npFileBytes(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// The console gets the whole path; the on-screen queue cuts long lines itself.
void npPostPath(const char* format, const char* path, void* dataRef) {
  char msg[kNPmaxPath + 64];
  std::snprintf(msg, sizeof(msg), format, path);
  npPostMsg(msg, kNPmsgStatus, dataRef);
}

// The next frame draws the scene without the HUD and saves it as the set's
// 480 x 270 thumbnail, images folder + prefix + ".dds".
void npRequestSetThumbnail(const char* prefix, NPdata* data) {
  NPgl& gl = data->io.gl;
  int n = std::snprintf(gl.thumbName, sizeof(gl.thumbName), "%s%s", data->io.imagePath, prefix);
  if (n > 0 && n < static_cast<int>(sizeof(gl.thumbName))) gl.screenGrab = kNPgrabThumbnail;
}

}  // namespace

//------------------------------------------------------------------------------
// Paths

bool npFileSetPrefix(int set, char* dst, int size) {
  if (set < 1 || set > kNPfileSetCount || !dst || size < 9) return false;
  std::snprintf(dst, size, "kelp%04d", set);
  return true;
}

bool npFileSetPath(char* dst, int size, const char* prefix, const char* table, void* dataRef) {
  NPdata* data = static_cast<NPdata*>(dataRef);
  if (!dst || size <= 0 || !prefix || !table) return false;
  int n = std::snprintf(dst, size, "%s%s%s.csv", data->io.csvPath, prefix, table);
  return n > 0 && n < size;
}

void npMarkLoading(void* dataRef) {
  std::atomic_ref<int>(static_cast<NPdata*>(dataRef)->io.fileLoading).store(1);
}

void npLoadingDone(void* dataRef) {
  std::atomic_ref<int>(static_cast<NPdata*>(dataRef)->io.fileLoading).store(0);
}

//------------------------------------------------------------------------------
// Tag table

long long npSaveTagFile(const char* path, void* dataRef) {
  NPdata* data = static_cast<NPdata*>(dataRef);
  std::printf("\nSave File: %s\n", path);

  NPosSafeFile file;
  if (!nposSafeWriteBegin(&file, path)) {
    std::printf("err 4215 - file open failed, cannot write file\n");
    std::printf("err 4317 - file write failed, %s kept as it was: %s\n", path, std::strerror(file.err));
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
    std::printf("err 4317 - file write failed, %s kept as it was: %s\n", path, std::strerror(file.err));
    return 0;
  }
  std::printf("Bytes Written: %lld\n", total);
  std::printf("File Contents:\n%s\n", head);
  npPostMsg("Done writing CSV", kNPmsgStatus, dataRef);
  return total;
}

//------------------------------------------------------------------------------
// Sets

long long npSaveFileSet(const char* prefix, void* dataRef) {
  char path[kNPmaxPath];
  long long total = 0;

  // A fresh installation has no table folder yet.
  nposMakeDir(static_cast<NPdata*>(dataRef)->io.csvPath);
  npRequestSetThumbnail(prefix, static_cast<NPdata*>(dataRef));
  total += npSaveMapCSV(prefix, kNPmapGlobals, dataRef);

  if (npFileSetPath(path, sizeof(path), prefix, "node", dataRef)) {
    npPostPath("Saving: %s", path, dataRef);
    if (npSaveNodeFile(path, dataRef)) total += npFileBytes(path);
  }
  if (npFileSetPath(path, sizeof(path), prefix, "tag", dataRef)) {
    npPostPath("Saving: %s", path, dataRef);
    total += npSaveTagFile(path, dataRef);
  }

  // The textures and models tables follow here once their writers exist.
  return total;
}

int npLoadFileSet(const char* prefix, void* dataRef) {
  char path[kNPmaxPath];
  npMarkLoading(dataRef);

  if (npFileSetPath(path, sizeof(path), prefix, "globals", dataRef)) {
    npPostPath("Loading: %s", path, dataRef);
    npLoadMapCSV(path, dataRef);
  }
  std::printf("88 texs\n");
  // The textures and models tables load next once their loaders exist.
  // Tags go before the nodes: the node load then gives every node its
  // tag in one sync.
  if (npFileSetPath(path, sizeof(path), prefix, "tag", dataRef)) {
    npPostPath("Loading: %s", path, dataRef);
    npLoadAnyFile(path, dataRef);
  }
  std::printf("88 nodes\n");

  int result = 0;
  if (npFileSetPath(path, sizeof(path), prefix, "node", dataRef)) {
    bool exists = access(path, R_OK) == 0;
    npPostPath("Loading: %s", path, dataRef);
    result = npLoadAnyFile(path, dataRef) == 0 && exists;
  }
  npLoadingDone(dataRef);
  std::printf("88 done\n");
  return result;
}

long long npSaveFileSetNumber(int set, void* dataRef) {
  char prefix[16];
  if (!npFileSetPrefix(set, prefix, sizeof(prefix))) return 0;
  return npSaveFileSet(prefix, dataRef);
}

int npLoadFileSetNumber(int set, void* dataRef) {
  char prefix[16];
  if (!npFileSetPrefix(set, prefix, sizeof(prefix))) return 0;
  return npLoadFileSet(prefix, dataRef);
}

long long npSaveFileSetStamped(void* dataRef) {
  char prefix[kNPtimeStampMax];
  nposTimeStampName(prefix);
  return npSaveFileSet(prefix, dataRef);
}
