#include "scene/nptag.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nputf8.h"
#include "core/nppool.h"
#include "scene/nptree.h"

namespace {
constexpr char kLinkOpen[] = "<a href=\"";
constexpr int kLinkOpenLength = 9;

using NPrecordIndex = std::unordered_map<uint64_t, NPrecordTag*>;

// Table ID in the high half, record ID in the low: table 2, record 7 gives 8589934599. Without the
// casts through uint32_t a negative record ID would spread its sign over the table half.
uint64_t npRecordKey(int recordID, int tableID) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(tableID)) << 32) |
         static_cast<uint32_t>(recordID);
}

// The first record tag of (recordID, tableID), or null.
const NPrecordTag* npFindRecordTag(NPtags& tags, int recordID, int tableID) {
  // After npFreeTagIndex there is no index, and lookups find nothing.
  auto* index = static_cast<NPrecordIndex*>(tags.recordIndex);
  if (!index) return nullptr;
  // Rows are filled after they are listed, so the index catches up here;
  // emplace keeps the first tag of a record, as a front-to-back search would.
  for (; tags.indexedCount < tags.recordCount; tags.indexedCount++) {
    NPrecordTag* rec = tags.recordList[tags.indexedCount];
    if (!rec) {
      std::printf("err 2985 - npSetNodeTag null tag in recordList\n");
      continue;
    }
    index->emplace(npRecordKey(rec->recordID, rec->tableID), rec);
  }
  auto it = index->find(npRecordKey(recordID, tableID));
  return it != index->end() ? it->second : nullptr;
}

// The prefix and the number, as "%s%d" prints them: a load labels millions of
// nodes, and printf would be most of the labelling's time.
void npNumberedTitle(char* dst, size_t size, const char* prefix, size_t prefixLength, int number) {
  // Eleven characters hold the longest int, -2147483648, and one more the terminator. A smaller
  // buffer goes to snprintf, which cuts the text to fit.
  if (size < prefixLength + 12) {
    std::snprintf(dst, size, "%s%d", prefix, number);
    return;
  }
  std::memcpy(dst, prefix, prefixLength);
  char* end = std::to_chars(dst + prefixLength, dst + size - 1, number).ptr;
  *end = '\0';
}

// The title of a record node that no tag table has named.
void npRecordPlaceholder(char* dst, size_t size, int recordID) {
  npNumberedTitle(dst, size, "record: ", 8, recordID);
}
}  // namespace

void npInitTags(NPtags* tags) {
  tags->screenCount = 0;
  tags->recordCount = 0;
  tags->indexedCount = 0;
  tags->recordChanges = 0;
  tags->loadFirstID = 0;
  tags->loadChanges = 0;
  tags->screenList = static_cast<NPnode**>(std::calloc(kNPscreenTagMax, sizeof(NPnode*)));
  if (!tags->screenList) {
    npPrintItem<kNPerr4278TagList>();
    std::exit(1);
  }
  tags->recordList = static_cast<NPrecordTag**>(std::calloc(kNPnodeMax, sizeof(NPrecordTag*)));
  if (!tags->recordList) {
    npPrintItem<kNPerr4279RecordTags>();
    std::exit(1);
  }
  tags->recordIndex = new NPrecordIndex();
}

void npFreeTagIndex(NPtags* tags) {
  delete static_cast<NPrecordIndex*>(tags->recordIndex);
  tags->recordIndex = nullptr;
  // Starting again from 0 lets a new index take in the whole list; the record tags themselves
  // stay.
  tags->indexedCount = 0;
}

// For fresh memory only: the title pointer is overwritten without being freed. It must be null,
// with titleCap 0, before npTagSetTitle runs, because that call hands it to realloc.
void npInitTagValues(NPtag* tag) {
  tag->tableID = 0;
  tag->recordID = 0;
  tag->title = nullptr;
  tag->titleCap = 0;
  tag->desc[0] = '\0';
  tag->titleSize = 0;
  tag->recordInt = 0;
  tag->linkStart = 0;
  tag->linkEnd = 0;
  tag->visibleLength = 0;
  tag->layoutA = 2;
  tag->layoutB = 1;
  tag->layoutScale = 1.0f;
  tag->boxWidth = 10;
  tag->boxHeight = 21;
  const uint8_t text[4] = {255, 255, 255, 180}, box[4] = {0, 0, 0, 85}, line[4] = {255, 255, 255, 64};
  std::memcpy(tag->color, text, 4);
  std::memcpy(tag->boxColor, box, 4);
  std::memcpy(tag->lineColor, line, 4);
  npTagSetTitle(tag, "");
}

NPtag* npAllocTag() {
  auto* tag = static_cast<NPtag*>(npMalloc(kNPmallocTag, sizeof(NPtag), nullptr));
  if (tag) npInitTagValues(tag);
  return tag;
}

void npFreeTag(NPtag* tag) {
  if (!tag) return;
  // The title is a separate allocation reached through the tag, so it goes first.
  std::free(tag->title);
  std::free(tag);
}

void npTagSetTitle(NPtag* tag, const char* text) {
  // The byte limit keeps the files' layout; a character is never cut in two.
  size_t n = npUtf8Cut(text, strnlen(text, kNPtagTitleMax + 4), kNPtagTitleMax);
  if (static_cast<int>(n) + 1 > tag->titleCap || !tag->title) {
    // Sized to the text (a million imported titles would hold 300 MB of
    // unused buffer at the full size), short labels in a small buffer.
    int cap = n < 24 ? 24 : static_cast<int>((n + 1 + 7) & ~static_cast<size_t>(7));
    char* grown = static_cast<char*>(std::realloc(tag->title, cap));
    if (!grown) return;
    tag->title = grown;
    tag->titleCap = cap;
  }
  std::memmove(tag->title, text, n);
  tag->title[n] = '\0';
  tag->titleSize = static_cast<int>(n);
}

NPrecordTag* npNewTag(NPdata* dataRef) {
  auto* tag = static_cast<NPrecordTag*>(npMalloc(kNPmallocTag, sizeof(NPrecordTag), dataRef));
  if (!tag) {
    npPrintItem<kNPerr4279NewTag>();
    return nullptr;
  }
  tag->id = 0;
  tag->recordID = 0;
  tag->tableID = 0;
  tag->title[0] = '\0';
  tag->desc[0] = '\0';
  tag->titleSize = 0;
  tag->recordInt = 0;
  tag->size = 372;
  return tag;
}

void npTagListAdd(NPrecordTag* recordTag, NPdata* dataRef) {
  NPtags& tags = dataRef->io.gl.hud.tags;
  if (tags.recordCount >= kNPtagMax) {
    npPostMsg("error 4834 - kNPtagMax exceeded", kNPmsgErr, dataRef);
    return;
  }
  tags.recordList[tags.recordCount++] = recordTag;
  tags.recordChanges++;
}

NPrecordTag* npGetRecordTag(int recordID, int tableID, NPdata* dataRef) {
  NPtags& tags = dataRef->io.gl.hud.tags;
  // The caller may change the tag it gets.
  tags.recordChanges++;
  return const_cast<NPrecordTag*>(npFindRecordTag(tags, recordID, tableID));
}

void npUpdateTagText(NPtag* tag) {
  if (!tag->title) npTagSetTitle(tag, "");
  if (tag->titleSize > kNPtagTitleMax) tag->title[kNPtagTitleMax] = '\0';
  int length = static_cast<int>(std::strlen(tag->title));
  tag->titleSize = length;
  tag->linkStart = 0;
  tag->linkEnd = 0;
  tag->visibleLength = length;

  if (length >= kLinkOpenLength && std::strncmp(tag->title, kLinkOpen, kLinkOpenLength) == 0) {
    const char* t = tag->title;
    int quote = kLinkOpenLength;
    while (quote < length && quote < kNPtagTitleMax && t[quote] != '"') quote++;
    int start = quote + 2;  // past the quote and the '>'
    int close = start;
    while (close < length && close < kNPtagTitleMax && t[close] != '<') close++;
    if (start <= length) {
      tag->linkStart = start;
      tag->linkEnd = close - 1;
      tag->visibleLength = tag->linkEnd - tag->linkStart + 1;
      if (tag->visibleLength < 0) tag->visibleLength = 0;
    }
  }
  // One 9-pixel cell a column, two for a wide character.
  int start = tag->linkStart >= 0 && tag->linkStart <= length ? tag->linkStart : 0;
  int shown = tag->visibleLength < length - start ? tag->visibleLength : length - start;
  tag->boxWidth = npUtf8Columns(tag->title + start, shown > 0 ? shown : 0) * 9.0f + 10.0f;
  tag->boxHeight = 21.0f;
}

int npTagVisibleText(const NPtag* tag, char* dst, int dstSize) {
  if (dstSize <= 0) return 0;
  dst[0] = '\0';
  if (!tag || !tag->title) return 0;
  int start = tag->linkStart;
  int n = tag->visibleLength;
  // The range may be older than the title, since npTagSetTitle does not refresh it, so it is
  // fitted to the current titleSize before copying.
  if (start < 0 || start > tag->titleSize) start = 0;
  if (start + n > tag->titleSize) n = tag->titleSize - start;
  if (n < 0) n = 0;
  if (n > dstSize - 1) n = dstSize - 1;
  std::memcpy(dst, tag->title + start, n);
  dst[n] = '\0';
  return n;
}

void npSetNodeTag(NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!node->tag) {
    node->tag = npAllocTag();
    if (!node->tag) return;
  }
  NPtag* tag = node->tag;
  char title[kNPtagTitleMax + 1];
  if (node->recordID != 0) {
    const NPrecordTag* found = npFindRecordTag(data->io.gl.hud.tags, node->recordID, node->tableID);
    if (found) {
      npTagSetTitle(tag, found->title);
      std::memcpy(tag->desc, found->desc, sizeof tag->desc);
      tag->desc[kNPtagDescMax] = '\0';
      tag->recordInt = found->recordInt;
    } else {
      npRecordPlaceholder(title, sizeof title, node->recordID);
      npTagSetTitle(tag, title);
      tag->desc[0] = '\0';
      tag->recordInt = 0;
    }
  } else {
    npNumberedTitle(title, sizeof title, "id: ", 4, node->id);
    npTagSetTitle(tag, title);
  }
  npUpdateTagText(tag);
}

bool npHasPlaceholderTitle(const NPnode* node) {
  if (!node->tag || !node->tag->title) return false;
  // Room for the 8-character prefix, 11 characters of number and the terminator.
  char placeholder[32];
  npRecordPlaceholder(placeholder, sizeof placeholder, node->recordID);
  return std::strcmp(node->tag->title, placeholder) == 0;
}

void npRecordTagPut(const NPnode* node, NPdata* dataRef) {
  if (!node || !node->tag || node->recordID == 0) return;
  NPtags& tags = dataRef->io.gl.hud.tags;
  tags.recordChanges++;
  auto* rec = const_cast<NPrecordTag*>(npFindRecordTag(tags, node->recordID, node->tableID));
  if (!rec) {
    rec = npNewTag(dataRef);
    if (!rec) return;
    rec->id = tags.recordCount + 1;
    rec->recordID = node->recordID;
    rec->tableID = node->tableID;
    npTagListAdd(rec, dataRef);
  }
  const char* title = node->tag->title ? node->tag->title : "";
  size_t n = strnlen(title, kNPtagTitleMax);
  std::memcpy(rec->title, title, n);
  rec->title[n] = '\0';
  rec->titleSize = static_cast<int>(n);
}

void npClearRecordTags(NPdata* dataRef) {
  NPtags& tags = dataRef->io.gl.hud.tags;
  for (int i = 0; i < tags.recordCount; i++) {
    std::free(tags.recordList[i]);
    tags.recordList[i] = nullptr;
  }
  tags.recordCount = 0;
  tags.indexedCount = 0;
  tags.recordChanges++;
  if (auto* index = static_cast<NPrecordIndex*>(tags.recordIndex)) index->clear();
}

void npSyncTags(NPdata* dataRef, int threads, int labelledFrom) {
  NPdata* data = dataRef;
  data->map.nodesReady = 0;
  data->map.tagsReady = 0;
  // IDs are handed out in order, so no node lies past the last one.
  int end = std::min(npLastNodeID(), kNPnodeMax - 1) + 1;
  int labelEnd = labelledFrom > 0 ? std::min(labelledFrom, end) : end;
  // Each node's tag is its own and the record index is only read once it
  // has caught up with the list, so ranges of IDs are labelled side by side.
  npFindRecordTag(data->io.gl.hud.tags, 0, 0);
  NPnode* const* nodeID = data->map.nodeID;
  std::atomic<int> count{0};
  npForIdChunks(1, labelEnd, 4096, threads, [&](int, int from, int to) {
    int found = 0;
    for (int id = from; id < to; id++) {
      if (NPnode* node = nodeID[id]) {
        npSetNodeTag(node, dataRef);
        found++;
      }
    }
    count += found;
  });
  // The rest are only counted: one read of the ID map, quicker here than
  // the threads would start.
  int counted = count.load();
  for (int id = labelEnd; id < end; id++) counted += nodeID[id] != nullptr;
  std::printf("tag count J: %d\n", counted);
}

void npTagsLoadBegins(NPdata* dataRef) {
  NPtags& tags = dataRef->io.gl.hud.tags;
  tags.loadFirstID = npLastNodeID() + 1;
  tags.loadChanges = tags.recordChanges;
}

int npTagsLoadLabelled(NPdata* dataRef) {
  NPtags& tags = dataRef->io.gl.hud.tags;
  int first = tags.recordChanges == tags.loadChanges ? tags.loadFirstID : 0;
  tags.loadFirstID = 0;
  return first;
}

namespace {
char* npPutQuoted(char* out, const char* text, int max) {
  *out++ = '"';
  for (int i = 0; i < max && text[i]; i++) {
    if (text[i] == '"') *out++ = '"';
    *out++ = text[i];
  }
  *out++ = '"';
  return out;
}
}  // namespace

int npTagRow(char* dst, int number, int recordID, int tableID, const char* title, const char* desc) {
  char* out = dst + std::snprintf(dst, kNPtagRowMax, "%d,%d,%d,", number, recordID, tableID);
  // Bytes that are not UTF-8 (older files, other encodings) are written as
  // the Latin-1 characters they most likely were, so the table is valid text.
  char text[kNPtagTitleMax + 1];
  title = title ? title : "";
  npUtf8Repair(title, strnlen(title, kNPtagTitleMax), text, sizeof text);
  out = npPutQuoted(out, text, kNPtagTitleMax);
  *out++ = ',';
  desc = desc ? desc : "";
  npUtf8Repair(desc, strnlen(desc, kNPtagDescMax), text, kNPtagDescMax + 1);
  out = npPutQuoted(out, text, kNPtagDescMax);
  *out++ = '\n';
  *out = '\0';
  return static_cast<int>(out - dst);
}
