#include "fuzz/npfuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/npdata.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "scene/nprelink.h"
#include "scene/nptag.h"
#include "support/npforest.h"

const NPfuzzTarget kNPfuzzTargets[4] = {{"node", npFuzzNodeRows},
                                        {"tag", npFuzzTagRows},
                                        {"header", npFuzzHeader},
                                        {"table", npFuzzTable}};

namespace {

// A context lives for a few inputs, so that later inputs meet the nodes and
// tags of earlier ones, and is then built afresh to bound memory.
NPdata* npFuzzData() {
  static NPdata* data = nullptr;
  static int uses = 0;
  if (!data || ++uses % 32 == 0) data = npNewTestData();
  return data;
}

// The input in a heap block of exactly its size plus the NUL the readers
// stop at, so that a read past it is seen by AddressSanitizer.
std::unique_ptr<char[]> npTerminated(const uint8_t* bytes, size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  if (size) std::memcpy(text.get(), bytes, size);
  text[size] = '\0';
  return text;
}

[[noreturn]] void npFuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz fault: %s\n", what);
  std::abort();
}

void npCheckScene(NPdata* data) {
  if (const char* fault = npForestFault(data)) npFuzzFail(fault);
  // Whatever was loaded can be written again.
  static std::vector<char> block(1 << 21);
  int position = 0;
  if (npWriteNodeBlock(block.data(), static_cast<int>(block.size()), &position, data) <= 0)
    npFuzzFail("writer gave nothing");
}

}  // namespace

int npFuzzNodeRows(const uint8_t* bytes, size_t size) {
  if (size > (1 << 20)) return 0;
  NPdata* data = npFuzzData();
  auto text = npTerminated(bytes, size);
  npMapSortClear(data);
  npLoadMapFile(text.get(), static_cast<int>(size), kNPmapNode, data);
  npMapRelink(data);
  npCheckScene(data);
  return 0;
}

int npFuzzTagRows(const uint8_t* bytes, size_t size) {
  if (size > (1 << 20)) return 0;
  NPdata* data = npFuzzData();
  auto text = npTerminated(bytes, size);
  NPtags& tags = data->io.gl.hud.tags;
  int before = tags.recordCount;
  NPcsvTable table{kNPmapTag, 0};
  int n = npCSVtoC(&table, text.get(), static_cast<int>(size), data);
  if (n < 0 || tags.recordCount - before != n) {
    std::fprintf(stderr, "tags listed before %d, after %d, counted %d\n", before, tags.recordCount, n);
    npFuzzFail("tag count differs from tags listed");
  }
  for (int i = before; i < tags.recordCount; i++)
    if (std::strlen(tags.recordList[i]->title) > static_cast<size_t>(kNPtagTitleMax))
      npFuzzFail("tag title over its limit");
  return 0;
}

int npFuzzHeader(const uint8_t* bytes, size_t size) {
  auto text = npTerminated(bytes, size);
  int end = -1;
  int kind = npCSVHeaderKind(text.get(), static_cast<int>(size), &end);
  if (end < 0 || static_cast<size_t>(end) > size) npFuzzFail("header end outside the text");
  if (kind != 0 && end == 0) npFuzzFail("known kind without a header line");
  return 0;
}

// Whole files through the block reader, the row readers and the sync after
// the load, as an open would run them.
int npFuzzTable(const uint8_t* bytes, size_t size) {
  static int fd = memfd_create("kelp-fuzz-table", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0) return 0;
  if (size && pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  NPdata* data = npFuzzData();
  npLoadTableFile(path, data, nullptr);
  npCheckScene(data);
  return 0;
}
