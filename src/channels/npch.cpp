// The channel record, the channel map and its files, the attribute table,
// node bindings and the track tables.
//
// Sections: attribute table, module state, internal, record, channel map
// files, channel sets, bindings, channel stepping, track tables.
#include "channels/npch.h"
#include "core/npfileops.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "channels/npchint.h"
#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "platform/npos.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Attribute table

namespace {

// Ties the columns of a loaded track table to fields inside scene nodes. A channel map row names a
// channel, a track offset and an attribute; the attribute table turns that name into a byte offset
// and a kind, and subscribing a node turns each row of its channel into a binding, a raw address
// in the node plus the track offset. Bindings sit in one list per kind, while a side index chains
// those of one node so they can be taken out before the node goes away. Loading a set reads the
// map, opens the tracks, then rebuilds the bindings, in that order. The track block itself is one
// zeroed allocation per kind, reached through pointer arrays.
struct NPchAttribute {
  const char* name;
  size_t offset;  // of the field inside NPnode
  int kind;
};

#define NP_CH_FIELD(name, member, kind) {name, offsetof(NPnode, member), kind}

// A name's position here is what a map row keeps in its field member. Map files store the name and
// not the position, so entries can be reordered. The kind must match the member's real type: a
// binding holds an untyped address, and the list it sits in is the only record of what it points
// at.
const NPchAttribute kNPchAttributes[] = {
    NP_CH_FIELD("translate_x", translate.x, kNPchFloat),
    NP_CH_FIELD("translate_y", translate.y, kNPchFloat),
    NP_CH_FIELD("translate_z", translate.z, kNPchFloat),
    NP_CH_FIELD("rotate_x", rotate.x, kNPchFloat),
    NP_CH_FIELD("rotate_y", rotate.y, kNPchFloat),
    NP_CH_FIELD("rotate_z", rotate.z, kNPchFloat),
    NP_CH_FIELD("scale_x", scale.x, kNPchFloat),
    NP_CH_FIELD("scale_y", scale.y, kNPchFloat),
    NP_CH_FIELD("scale_z", scale.z, kNPchFloat),
    NP_CH_FIELD("geometry", geometry, kNPchInt),
    NP_CH_FIELD("ratio", ratio, kNPchFloat),
    NP_CH_FIELD("topo", topo, kNPchInt),
    NP_CH_FIELD("facet", facet, kNPchInt),
    NP_CH_FIELD("color_index", colorIndex, kNPchInt),
    NP_CH_FIELD("color_r", color.r, kNPchByte),
    NP_CH_FIELD("color_g", color.g, kNPchByte),
    NP_CH_FIELD("color_b", color.b, kNPchByte),
    NP_CH_FIELD("color_a", color.a, kNPchByte),
    NP_CH_FIELD("color_shift", colorShift, kNPchFloat),
    NP_CH_FIELD("texture_id", textureID, kNPchInt),
    NP_CH_FIELD("hide", hide, kNPchByte),
    NP_CH_FIELD("tag_mode", tagMode, kNPchInt),
    NP_CH_FIELD("tag_offset_x", tagOffset.x, kNPchFloat),
    NP_CH_FIELD("tag_offset_y", tagOffset.y, kNPchFloat),
    NP_CH_FIELD("tag_offset_z", tagOffset.z, kNPchFloat),
    NP_CH_FIELD("translate_rate_x", translateRate.x, kNPchFloat),
    NP_CH_FIELD("translate_rate_y", translateRate.y, kNPchFloat),
    NP_CH_FIELD("translate_rate_z", translateRate.z, kNPchFloat),
    NP_CH_FIELD("rotate_rate_x", rotateRate.x, kNPchFloat),
    NP_CH_FIELD("rotate_rate_y", rotateRate.y, kNPchFloat),
    NP_CH_FIELD("rotate_rate_z", rotateRate.z, kNPchFloat),
    NP_CH_FIELD("scale_rate_x", scaleRate.x, kNPchFloat),
    NP_CH_FIELD("scale_rate_y", scaleRate.y, kNPchFloat),
    NP_CH_FIELD("scale_rate_z", scaleRate.z, kNPchFloat),
    NP_CH_FIELD("selected", selected, kNPchInt),
    NP_CH_FIELD("shader", shader, kNPchInt),
    NP_CH_FIELD("average", average, kNPchInt),
    NP_CH_FIELD("interval", sample, kNPchInt),
    NP_CH_FIELD("lineWidth", lineWidth, kNPchFloat),
    NP_CH_FIELD("pointSize", pointSize, kNPchFloat),
};
#undef NP_CH_FIELD

constexpr int kNPchAttributeCount = static_cast<int>(sizeof kNPchAttributes / sizeof kNPchAttributes[0]);
constexpr const char* kNPchMapHeader = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id";
// The loader compares only the number of header fields with this, not their names.
constexpr int kNPchMapHeaderFields = 7;

// Which node each binding belongs to, so that a node's bindings are found
// without walking the lists: node removal runs once per node of a deleted
// tree, and most nodes have none. A binding's id is its kind in the top bits
// and its list position below; each node's bindings form a chain through next.
constexpr int kNPchIdShift = 20;
// A slot has to fit in the low 20 bits, below 1048576, or it would spill into the kind.
static_assert(kNPchBindingMax < (1 << kNPchIdShift));

// Kind 2, slot 5 gives 2 * 1048576 + 5 = 2097157; the shift gives back 2 and the mask 5. Ids are
// never negative, which leaves -1 free as the end of a chain.
inline int npChId(int kind, int slot) { return (kind << kNPchIdShift) | slot; }
inline int npChIdKind(int id) { return id >> kNPchIdShift; }
inline int npChIdSlot(int id) { return id & ((1 << kNPchIdShift) - 1); }

}  // namespace

// owner[kind][slot] and next[kind][slot] describe the entry at the same slot of that kind's list,
// so an entry that moves must take both along. Only slots below the list's count mean anything;
// the rest hold leftovers. A chain may run through all three kinds, which is why next holds ids
// and not plain slots.
struct NPchIndex {
  std::unordered_map<NPnode*, int> head;  // first binding of each bound node
  std::vector<NPnode*> owner[3];          // per list slot
  std::vector<int> next[3];               // per list slot, -1 ends a chain
};

//------------------------------------------------------------------------------
// Module state

namespace {

// Subscribing every node of a big scene prints the details of the first few only.
constexpr int kNPchTraceNodes = 3;

// A budget of -1 traces without limit, the state outside npChSubscribeAll. During that call it
// counts down from kNPchTraceNodes, and 0 means silence.
inline bool npChTrace(const NPch& ch) { return ch.traceBudget != 0; }

//------------------------------------------------------------------------------
// Internal

NPchBindingList& npChList(NPch& ch, int kind) {
  return kind == kNPchFloat ? ch.floatBindings : kind == kNPchByte ? ch.byteBindings : ch.intBindings;
}

// Room for one more entry in a list and its index arrays.
bool npChReserve(NPch& ch, NPchBindingList& list, int kind) {
  if (list.count < list.capacity) return true;
  // Capacity runs 1024, 2048, 4096 and so on up to the limit. npChBind turns away a list that has
  // reached kNPchBindingMax, so the capped size still leaves room for the entry asked for.
  int capacity = list.capacity ? list.capacity * 2 : 1024;
  if (capacity > kNPchBindingMax) capacity = kNPchBindingMax;
  auto* entry = static_cast<NPchBinding*>(std::realloc(list.entry, sizeof(NPchBinding) * capacity));
  // A failed realloc leaves the old block in place, so the entries held so far stay usable.
  if (!entry) return false;
  list.entry = entry;
  list.capacity = capacity;
  try {
    ch.index->owner[kind].resize(static_cast<size_t>(capacity));
    ch.index->next[kind].resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool npChEnsureIndex(NPch& ch) {
  if (!ch.index) ch.index = new (std::nothrow) NPchIndex;
  return ch.index != nullptr;
}

// Appends one binding and puts it at the head of the node's chain. Nothing checks for duplicates:
// binding the same field twice gives two entries.
void npChBind(NPch& ch, NPnode* node, int field, int trackOffset, NPdata* dataRef) {
  const NPchAttribute& a = kNPchAttributes[field];
  NPchBindingList& list = npChList(ch, a.kind);
  // Keeps every slot below kNPchBindingMax, which the id layout depends on.
  if (list.count >= kNPchBindingMax) return;
  if (!npChEnsureIndex(ch) || !npChReserve(ch, list, a.kind)) {
    npPostItem<kNPerr2947MapProperty>(dataRef);
    return;
  }
  // The address points into the node itself, so the node must stay where it is while bound and be
  // unsubscribed before its memory is released.
  void* target = reinterpret_cast<char*>(node) + a.offset;
  if (npChTrace(ch)) {
    static const char* const kKindName[3] = {"float", "uchar", "int"};
    std::printf("mapping %s trackOffset %d to memory address %llx\n", kKindName[a.kind], trackOffset,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(target)));
  }
  NPchIndex& index = *ch.index;
  std::unordered_map<NPnode*, int>::iterator it;
  // The node's map entry is made before the count goes up, so running out of memory here leaves
  // list and chains as they were. A node seen for the first time gets head -1, which then becomes
  // the chain end behind its first binding.
  try {
    it = index.head.try_emplace(node, -1).first;
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr2947MapProperty>(dataRef);
    return;
  }
  int slot = list.count++;
  list.entry[slot] = {target, trackOffset};
  // The span is one more than the highest offset in the list: offset 7 needs 8 tracks. An offset
  // outside the track range makes it INT32_MAX, more than CreateTracks ever provides, so a span no
  // larger than the track count means that every offset in the list is valid.
  int span = trackOffset < 0 || trackOffset >= kNPtrackMax ? INT32_MAX : trackOffset + 1;
  if (span > list.offsetSpan) list.offsetSpan = span;
  int id = npChId(a.kind, slot);
  index.owner[a.kind][slot] = node;
  // The new binding goes in front. A node bound at float slot 4 and then at int slot 0 has head
  // 2097152 (kind 2, slot 0), whose next is 4 (kind 0, slot 4), whose next is -1.
  index.next[a.kind][slot] = it->second;
  it->second = id;
}

// Removes the binding id, which is already out of its node's chain, by
// moving the list's last entry into its slot.
void npChRemoveBinding(NPch& ch, int id) {
  // Lists stay dense at the price of their order: with 6 entries, removing slot 2 moves entry 5
  // there and leaves 5. offsetSpan is not lowered, so after removals it is an upper bound.
  int kind = npChIdKind(id);
  int slot = npChIdSlot(id);
  NPchBindingList& list = npChList(ch, kind);
  NPchIndex& index = *ch.index;
  int last = list.count - 1;
  list.count--;
  // The last entry leaves no gap, so nothing moves and no id changes.
  if (slot == last) return;
  list.entry[slot] = list.entry[last];
  NPnode* owner = index.owner[kind][last];
  index.owner[kind][slot] = owner;
  index.next[kind][slot] = index.next[kind][last];
  // Whatever named the moved entry names its new slot.
  int lastId = npChId(kind, last);
  // The lookup needs no check for a miss: an owner keeps its map entry as long as it has a
  // binding, since npChUnsubscribeNode erases it only once the chain is empty.
  int& head = index.head.find(owner)->second;
  if (head == lastId) {
    head = id;
    return;
  }
  // The moved entry was not the head, so exactly one link in its owner's chain names it. The walk
  // follows ids across all three kinds until it finds that link.
  for (int p = head; p >= 0;) {
    int& n = index.next[npChIdKind(p)][npChIdSlot(p)];
    if (n == lastId) {
      n = id;
      return;
    }
    p = n;
  }
}

// Memory is kept for the next subscription. Owner and next entries need no wiping: without a head
// nothing leads to them, and npChBind overwrites a slot before it is used again.
void npChClearBindings(NPch& ch) {
  for (NPchBindingList* list : {&ch.floatBindings, &ch.byteBindings, &ch.intBindings}) {
    list->count = 0;
    list->offsetSpan = 0;
  }
  if (ch.index) ch.index->head.clear();
}

void npChFreeBindingList(NPchBindingList& list) {
  std::free(list.entry);
  list = NPchBindingList{};
}

// Splits line at every comma into at most max fields (terminating each); the
// number of fields found.
int npChSplit(char* line, char** field, int max) {
  int n = 0;
  char* p = line;
  for (;;) {
    char* comma = std::strchr(p, ',');
    if (n < max) field[n] = p;
    n++;
    if (!comma) break;
    *comma = '\0';
    p = comma + 1;
  }
  return n;
}

// One line without its line end; false at the end of the file.
bool npChReadLine(FILE* file, char** line, size_t* capacity) {
  // getline allocates and grows the buffer, so the caller starts with a null pointer and zero
  // capacity, reuses both for each line and frees the buffer at the end, even after a false
  // return.
  ssize_t n = getline(line, capacity, file);
  if (n < 0) return false;
  while (n > 0 && npIsLineEnd((*line)[n - 1])) (*line)[--n] = '\0';
  (*line)[npChDropQuotes(*line, static_cast<int>(n))] = '\0';
  return true;
}

// Rows of the map by channel, in map order within a channel.
std::vector<int> npChRowsByChannel(const NPch& ch) {
  // Returns row numbers, leaving the map itself in file order: channels 5, 2, 5 give rows 1, 0, 2.
  // The stable sort keeps bindings of one channel in the order of their rows. May throw bad_alloc,
  // which npChSubscribeAll catches.
  std::vector<int> rows(static_cast<size_t>(ch.chMapCount));
  for (int i = 0; i < ch.chMapCount; i++) rows[i] = i;
  std::stable_sort(rows.begin(), rows.end(),
                   [&ch](int a, int b) { return ch.chMap[a].channelID < ch.chMap[b].channelID; });
  return rows;
}

// The attribute name was resolved when the row was loaded, so binding a node compares no strings.
// A row with an unknown attribute is reported here while tracing, and otherwise only counted for
// the summary line.
void npChBindRow(NPnode* node, const NPchMapRow& row, NPch& ch, NPdata* dataRef) {
  bool trace = npChTrace(ch);
  if (trace) {
    npPostMsgf(kNPmsgDebug, dataRef, "node %d uses channel %d, mapping attribute %s, using trackOffset %d", node->id,
               node->chInputID, row.attribute, row.trackOffset);
    std::printf("Map trackOffset %d to property %s\n", row.trackOffset, row.attribute);
  }
  if (row.field < 0) {
    if (trace) std::printf("unknown property '%s'\n", row.attribute);
    else ch.unknownHidden++;
    return;
  }
  npChBind(ch, node, row.field, row.trackOffset, dataRef);
}

// The IDs below end of the nodes that name a channel, per chunk of IDs in ID
// order; false when there is no memory for the lists. Reading every node once
// is what subscribing a big scene costs, so the nodes are read side by side.
bool npChInputNodes(const NPmap& map, int end, int threads, std::vector<std::vector<int>>& found) {
  constexpr int kChunk = 16384;
  constexpr int kAhead = 16;
  std::atomic<bool> failed{false};
  try {
    found.resize(static_cast<size_t>(npIdChunkCount(1, end, kChunk)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Each chunk writes only to its own list, so the threads need no lock, and going through the
  // lists by chunk number gives the nodes in ID order.
  npForIdChunks(1, end, kChunk, threads, [&](int chunk, int from, int to) {
    std::vector<int>& ids = found[static_cast<size_t>(chunk)];
    for (int id = from; id < to; id++) {
      // Nodes lie apart in memory: the next few are fetched while this one is read.
      if (id + kAhead < to)
        if (const NPnode* ahead = map.nodeID[id + kAhead]) __builtin_prefetch(&ahead->chInputID);
      const NPnode* node = map.nodeID[id];
      if (!node || node->chInputID == 0) continue;
      try {
        ids.push_back(id);
      } catch (const std::bad_alloc&) {
        // The failure travels as a flag and not as an exception out of the callback. The partial
        // lists are then of no use, and the caller walks the nodes itself.
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return !failed.load();
}

void npChPrintBindingRange(const NPch& ch) {
  if (!npChTrace(ch)) return;
  const NPchBindingList& list = ch.byteBindings;
  std::printf("npChSubscribeNode, list of node property memory address goes from 0x%llx to 0%llx\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(list.entry)),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(list.entry + list.count)));
}

}  // namespace

// Removes both kinds of quote in place and returns the new length without writing a terminator;
// npChReadLine adds it. 'hide' with its quotes is 6 characters and comes back as 4. Quotes go
// before the line is split, so a comma between quotes still separates fields.
int npChDropQuotes(char* text, int length) {
  if (!std::memchr(text, '"', static_cast<size_t>(length)) && !std::memchr(text, '\'', static_cast<size_t>(length)))
    return length;
  int out = 0;
  for (int i = 0; i < length; i++)
    if (text[i] != '"' && text[i] != '\'') text[out++] = text[i];
  return out;
}

// The number of tracks the map needs, at least 1: offsets 0, 7 and -1 give 8. Offsets outside the
// track range are left out, unlike in a binding list's offsetSpan.
int npChMapTrackSpan(const NPch& ch) {
  int span = 1;
  for (int i = 0; i < ch.chMapCount; i++) {
    int offset = ch.chMap[i].trackOffset;
    if (offset >= 0 && offset < kNPtrackMax && offset + 1 > span) span = offset + 1;
  }
  return span;
}

// Milliseconds from the record's own clock function if it has one, else from the steady clock,
// which does not jump when the system time is set. The starting point is arbitrary, so only
// differences mean anything.
int64_t npChNow(const NPch* ch) {
  if (ch && ch->clockMs) return ch->clockMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

//------------------------------------------------------------------------------
// Record

void npInitChDefaults(NPch* ch) {
  // Drops every pointer in the record without freeing it, so anything held must be released first,
  // as npInitCh does through npChFree.
  std::memset(static_cast<void*>(ch), 0, sizeof(NPch));
  ch->fileNumber = 1;
  ch->newData = 1;
  ch->readIndex = kNPchFirstRead;
  ch->channelWriteIndex = 0;
  ch->channelDataSize = 1;
  ch->samplePeriod = kNPchSamplePeriod;
  // The memset has just cleared the clock function, so this start time comes from the steady
  // clock.
  ch->nextSampleTime = npChNow(ch) + kNPchStartDelay;
  ch->linePollMs = 100;
  ch->size = sizeof(NPch);
  ch->traceBudget = -1;
}

void npInitCh(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  // Frees what the record holds, so the record must be zeroed or already initialised; stray
  // pointers would be passed to free.
  npChFree(dataRef);
  npInitChDefaults(&ch);
  // One slot more than there can be tracks. It stays null and ends the array for loops that stop
  // at the first missing name.
  ch.trackNames = static_cast<char**>(std::calloc(kNPtrackMax + 1, sizeof(char*)));
  if (!ch.trackNames) npPostMsg("err 7657 - malloc failed, npInitCh", kNPmsgErr, dataRef);
}

void npChFree(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  // The loader has to stop first because it writes into the track tables freed below.
  npChStopLoader(dataRef);
  if (ch.source.file) std::fclose(ch.source.file);
  std::free(ch.source.path);
  ch.source = NPtrackSource{};
  npChFreeTracks(ch);
  if (ch.trackNames)
    for (int i = 0; i < kNPtrackMax; i++) std::free(ch.trackNames[i]);
  std::free(ch.trackNames);
  ch.trackNames = nullptr;
  for (int i = 0; i < ch.chMapCount; i++) std::free(ch.chMap[i].attribute);
  ch.chMapCount = 0;
  npChFreeBindingList(ch.floatBindings);
  npChFreeBindingList(ch.byteBindings);
  npChFreeBindingList(ch.intBindings);
  delete ch.index;
  ch.index = nullptr;
}

//------------------------------------------------------------------------------
// Channel map files

void npLoadChMap(const char* path, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  std::printf("npLoadChMap %s\n", path ? path : "");
  FILE* file = npFileOpen(path, "r", dataRef);
  if (!file) return;

  char* line = nullptr;
  size_t capacity = 0;
  char* field[kNPchMapHeaderFields];
  if (!npChReadLine(file, &line, &capacity) || npChSplit(line, field, kNPchMapHeaderFields) != kNPchMapHeaderFields) {
    npPostMsg("err 4588 - Invalid KelpChMap file", kNPmsgErr, dataRef);
    std::free(line);
    std::fclose(file);
    return;
  }
  int lineNumber = 1;
  bool full = false;
  while (npChReadLine(file, &line, &capacity)) {
    lineNumber++;
    if (line[0] == '\0') continue;
    // Tested only when another non-empty line has been read, so a file that fills the map exactly
    // gives no warning.
    if (ch.chMapCount >= kNPchMapMax) {
      full = true;
      break;
    }
    int n = npChSplit(line, field, kNPchMapHeaderFields);
    // Fields 1, 2 and 3 are the ones used, so four are enough and the trailing table and record
    // ids may be missing.
    if (n < 4) {
      npPostMsgf(kNPmsgWarn, dataRef, "warn 4591 - channel map line %d has %d fields, skipped", lineNumber, n);
      continue;
    }
    for (int i = 0; i < n && i < kNPchMapHeaderFields; i++) std::printf("token %s\n", field[i]);
    // The fields point into the line buffer, which the next read overwrites, so the row needs its
    // own copy. When that fails, the loading ends with the rows read so far.
    char* attribute = npNewStrcpy(field[3], dataRef);
    if (!attribute) break;
    NPchMapRow& row = ch.chMap[ch.chMapCount++];
    row.attribute = attribute;
    row.trackOffset = npStrToInt(field[2]);
    row.channelID = npStrToInt(field[1]);
    // The line "1,7,12,color_r,0,0,1" gives channel 7, track offset 12 and field 14. An unknown
    // attribute gives -1, but its row stays in the map and npSaveChMap writes it back.
    row.field = npChAttributeIndex(attribute);
    std::printf("Mapped track offset %d to attribute %s\n", row.trackOffset, row.attribute);
  }
  if (full)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 4590 - the channel map holds %d rows, the rest of %.200s is ignored",
               kNPchMapMax, path);
  std::free(line);
  std::fclose(file);
}

int npSaveChMap(const char* path, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  std::printf("\nSave File: %s\n", path ? path : "");
  NPosSafeFile file;
  bool ok = path && nposSafeWriteBegin(&file, path);
  if (ok) {
    char row[kNPmsgLengthMax];
    int n = std::snprintf(row, sizeof row, "%s\n", kNPchMapHeader);
    ok = nposSafeWrite(&file, row, static_cast<size_t>(n));
    // Ids are numbered afresh from 1 and the two table ids are written as 0, since the loader
    // keeps none of them. The loop ends at the first write that fails.
    for (int i = 0; ok && i < ch.chMapCount; i++) {
      const NPchMapRow& r = ch.chMap[i];
      const char* attribute = r.attribute ? r.attribute : "";
      // An attribute may be longer than the row buffer: write it on its own.
      n = std::snprintf(row, sizeof row, "%d,%d,%d,", i + 1, r.channelID, r.trackOffset);
      ok = nposSafeWrite(&file, row, static_cast<size_t>(n)) &&
           nposSafeWrite(&file, attribute, std::strlen(attribute));
      n = std::snprintf(row, sizeof row, ",%d,%d,%d\n", 0, 0, i + 1);
      ok = ok && nposSafeWrite(&file, row, static_cast<size_t>(n));
    }
    ok = nposSafeWriteCommit(&file) && ok;
    if (!ok) nposSafeWriteAbort(&file);
  }
  if (!ok) {
    // A null path never reached the file layer, so its error is given as EINVAL and not read from
    // file.
    npPostMsgf(kNPmsgErr, dataRef, "err 4589 - channel map not saved, %.150s kept as it was: %s",
               path ? path : "", std::strerror(path ? file.err : EINVAL));
    return 0;
  }
  npPostMsgf(kNPmsgStatus, dataRef, "Saved channel map: %.200s", path);
  return 1;
}

//------------------------------------------------------------------------------
// Channel sets

bool npChSetPath(char* dst, int size, const char* prefix, int number, NPdata* dataRef) {
  if (!dst || size <= 0) return false;
  int n = std::snprintf(dst, static_cast<size_t>(size), "%s%s%04d.csv", dataRef->io.csvPath, prefix, number);
  return n > 0 && n < size;
}

void npLoadChSet(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  char path[kNPmaxPath];
  npPostMsgf(kNPmsgStatus, dataRef, "Loading channel set %d", ch.fileNumber);
  // The metadata file has no content the system reads.
  if (npChSetPath(path, sizeof path, "kelpchmeta", ch.fileNumber, dataRef))
    std::printf("npLoadChMeta %s: no metadata is read\n", path);
  // The map goes before the tracks: a live source sizes its tables by the
  // track offsets the map uses.
  if (npChSetPath(path, sizeof path, "kelpchmap", ch.fileNumber, dataRef)) npLoadChMap(path, dataRef);
  if (npChSetPath(path, sizeof path, "kelpch", ch.fileNumber, dataRef)) npChOpenTracks(path, dataRef);
  // Comes last because it binds nodes through the map rows just loaded, and it rebuilds from
  // nothing, so bindings made earlier are replaced and not doubled.
  npChSubscribeAll(dataRef);
}

void npChLoadSceneSet(int set, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  char path[kNPmaxPath];
  // Both checks come before anything is dropped: a set without a readable map leaves the current
  // map and bindings alone.
  if (set < 1 || !npChSetPath(path, sizeof path, "kelpchmap", set, dataRef)) return;
  if (access(path, R_OK) != 0) return;
  // A scene set is a new scene: its map replaces the one held, where a
  // channel set loaded on its own adds to it.
  npChClearBindings(ch);
  for (int i = 0; i < ch.chMapCount; i++) std::free(ch.chMap[i].attribute);
  ch.chMapCount = 0;
  ch.fileNumber = set;
  npLoadChSet(dataRef);
}

//------------------------------------------------------------------------------
// Bindings

int npChAttributeIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kNPchAttributeCount; i++)
    if (std::strcmp(kNPchAttributes[i].name, name) == 0) return i;
  return -1;
}

// Binds a field directly, with no map row behind it, so the next npChSubscribeAll clears this
// binding and does not bring it back.
void npChMapProperty(int trackOffset, NPnode* node, const char* attribute, NPdata* dataRef) {
  if (!node) return;
  std::printf("Map trackOffset %d to property %s\n", trackOffset, attribute ? attribute : "");
  int field = npChAttributeIndex(attribute);
  if (field < 0) {
    std::printf("unknown property '%s'\n", attribute ? attribute : "");
    return;
  }
  npChBind(npCh(dataRef), node, field, trackOffset, dataRef);
}

// Adds bindings for every row of the node's channel without removing old ones. A node that is
// already subscribed has to go through npChUnsubscribeNode first, or its bindings are doubled.
void npChSubscribeNode(NPnode* node, NPdata* dataRef) {
  if (!node) return;
  NPch& ch = npCh(dataRef);
  npPostMsgf(kNPmsgDebug, dataRef, "..calling npChSubscribeNode, id %d", node->id);
  if (node->chInputID == 0) {
    npPostMsg("..returning, chInputID is 0", kNPmsgDebug, dataRef);
    return;
  }
  ch.nextSampleTime = npChNow(&ch);
  for (int i = 0; i < ch.chMapCount; i++)
    if (ch.chMap[i].channelID == node->chInputID) npChBindRow(node, ch.chMap[i], ch, dataRef);
  npChPrintBindingRange(ch);
}

// To be called before a node is deleted, since bindings hold addresses inside it. Its cost follows
// the length of the node's own chain, and a node without bindings costs one lookup.
void npChUnsubscribeNode(NPnode* node, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (!node || !ch.index || ch.index->head.empty()) return;
  auto it = ch.index->head.find(node);
  if (it == ch.index->head.end()) return;
  // Take the chain's head off, then remove it; a later entry of the same
  // chain moved by the removal is renamed in the chain.
  while (it->second >= 0) {
    int id = it->second;
    // The link is read before the removal, which may put another entry's data in this slot.
    it->second = ch.index->next[npChIdKind(id)][npChIdSlot(id)];
    npChRemoveBinding(ch, id);
  }
  ch.index->head.erase(it);
}

// Drops all bindings and builds them again. Nodes are read on several threads, but binding runs on
// the calling thread because the lists and the index are shared.
void npChSubscribeAll(NPdata* dataRef, int threads) {
  NPdata* data = dataRef;
  NPch& ch = data->io.ch;
  npChClearBindings(ch);
  std::vector<int> rows;
  try {
    rows = npChRowsByChannel(ch);
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr2947SubscribeAll>(dataRef);
    return;
  }
  auto byChannel = [&ch](int row, int channel) { return ch.chMap[row].channelID < channel; };
  // IDs run from 1, and the cap keeps the walk inside the nodeID array.
  int end = std::min(npLastNodeID() + 1, kNPnodeMax);
  int nodes = 0;
  ch.traceBudget = kNPchTraceNodes;
  ch.unknownHidden = 0;
  auto subscribe = [&](NPnode* node) {
    // Finds the first row of the node's channel by bisection; the rows that follow with the same
    // channel belong to it as well. A channel missing from the map gives an empty range, and the
    // node is still counted.
    auto begin = std::lower_bound(rows.begin(), rows.end(), node->chInputID, byChannel);
    auto stop = begin;
    while (stop != rows.end() && ch.chMap[*stop].channelID == node->chInputID) ++stop;
    ch.nextSampleTime = npChNow(&ch);
    for (auto row = begin; row != stop; ++row) npChBindRow(node, ch.chMap[*row], ch, dataRef);
    npChPrintBindingRange(ch);
    nodes++;
    if (ch.traceBudget > 0 && --ch.traceBudget == 0) std::printf("... ");
  };
  std::vector<std::vector<int>> found;
  if (npChInputNodes(data->map, end, threads, found)) {
    for (const std::vector<int>& chunk : found)
      for (int id : chunk) subscribe(data->map.nodeID[id]);
  } else {
    // Needs no lists and visits the nodes in the same ID order, so the bindings come out the same,
    // only slower.
    for (int id = 1; id < end; id++) {
      NPnode* node = data->map.nodeID[id];
      if (node && node->chInputID != 0) subscribe(node);
    }
  }
  // Back to unlimited tracing for nodes subscribed one at a time.
  ch.traceBudget = -1;
  if (ch.unknownHidden > 0) std::printf("unknown property: %d more not shown\n", ch.unknownHidden);
  std::printf("npChSubscribeAll: %d nodes, %d float, %d uchar, %d int bindings\n", nodes, ch.floatBindings.count,
              ch.byteBindings.count, ch.intBindings.count);
}

//------------------------------------------------------------------------------
// Channel stepping

int npChGetChannelAfter(int channel, NPdata* dataRef) {
  const NPch& ch = npCh(dataRef);
  bool found = false;
  int best = 0;
  for (int i = 0; i < ch.chMapCount; i++) {
    int c = ch.chMap[i].channelID;
    if (c > channel && (!found || c < best)) {
      best = c;
      found = true;
    }
  }
  return found ? best : 0;
}

// The counterpart going down. Here 0 counts as above every channel: with 3, 8 and 5, before 0
// comes 8 and before 3 comes 0.
int npChGetChannelBefore(int channel, NPdata* dataRef) {
  const NPch& ch = npCh(dataRef);
  bool found = false;
  int best = 0;
  for (int i = 0; i < ch.chMapCount; i++) {
    int c = ch.chMap[i].channelID;
    if ((channel == 0 || c < channel) && (!found || c > best)) {
      best = c;
      found = true;
    }
  }
  return found ? best : 0;
}

//------------------------------------------------------------------------------
// Track tables

void npChFreeTracks(NPch& ch) {
  if (ch.floatTracks) std::free(ch.floatTracks[0]);
  if (ch.byteTracks) std::free(ch.byteTracks[0]);
  if (ch.intTracks) std::free(ch.intTracks[0]);
  std::free(ch.floatTracks);
  std::free(ch.byteTracks);
  std::free(ch.intTracks);
  ch.floatTracks = nullptr;
  ch.byteTracks = nullptr;
  ch.intTracks = nullptr;
  ch.trackCount = 0;
}

// Replaces the tables with count zeroed tracks, or with none when count is zero or negative; a
// count above kNPtrackMax is cut to it. On failure no table is left and trackCount is 0.
void CreateTracks(int count, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  npChFreeTracks(ch);
  if (count <= 0) return;
  if (count > kNPtrackMax) count = kNPtrackMax;
  // The extra pointer stays null after the last track.
  size_t pointers = static_cast<size_t>(count) + 1;
  ch.floatTracks = static_cast<float**>(std::calloc(pointers, sizeof(float*)));
  ch.byteTracks = static_cast<uint8_t**>(std::calloc(pointers, sizeof(uint8_t*)));
  ch.intTracks = static_cast<int32_t**>(std::calloc(pointers, sizeof(int32_t*)));
  if (!ch.floatTracks || !ch.byteTracks || !ch.intTracks) {
    npPostMsg("err 2944 - malloc failed, CreateTracks", kNPmsgErr, dataRef);
    npChFreeTracks(ch);
    return;
  }
  // One block per kind, the tracks one after the other. The loader writes
  // one slot of every track per line: tracks a power of two apart would
  // all fall into the same few cache sets, so each starts one cache line
  // further round than a power of two.
  constexpr size_t kWide = 65536 + 16;    // floats and ints per track
  // 16 extra floats or ints of 4 bytes and 64 extra bytes both come to 64 bytes. Float track 2
  // therefore starts at byte 524416, which is 128 past a multiple of 65536.
  constexpr size_t kNarrow = 65536 + 64;  // bytes per track
  static_assert(kWide >= kNPtrackSamples && kNarrow >= kNPtrackSamples);
  auto* f = static_cast<float*>(std::calloc(count * kWide, sizeof(float)));
  auto* b = static_cast<uint8_t*>(std::calloc(count * kNarrow, sizeof(uint8_t)));
  auto* n = static_cast<int32_t*>(std::calloc(count * kWide, sizeof(int32_t)));
  if (!f || !b || !n) {
    npPostMsg("err 2945 - malloc failed, CreateTracks", kNPmsgErr, dataRef);
    // The blocks are not yet attached to the pointer arrays, so npChFreeTracks cannot reach them
    // and they are freed here.
    std::free(f);
    std::free(b);
    std::free(n);
    npChFreeTracks(ch);
    return;
  }
  for (size_t k = 0; k < static_cast<size_t>(count); k++) {
    ch.floatTracks[k] = f + k * kWide;
    ch.byteTracks[k] = b + k * kNarrow;
    ch.intTracks[k] = n + k * kWide;
  }
  ch.trackCount = count;
}

// Names are meant to arrive from the first column on, because storing one drops those directly
// behind it. With five names held, saving index 1 frees 2, 3 and 4, so a table with fewer columns
// keeps none of the old names.
void SaveHeader(int index, const char* name, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  // Index kNPtrackMax is refused as well: that slot must stay null to end the array.
  if (index < 0 || index >= kNPtrackMax) return;
  if (!ch.trackNames) {
    ch.trackNames = static_cast<char**>(std::calloc(kNPtrackMax + 1, sizeof(char*)));
    if (!ch.trackNames) {
      npPostItem<kNPerr2946SaveHeader>(dataRef);
      return;
    }
  }
  std::free(ch.trackNames[index]);
  ch.trackNames[index] = npNewStrcpy(name, dataRef);
  if (!ch.trackNames[index]) npPostItem<kNPerr2946SaveHeader>(dataRef);
  for (int i = index + 1; i <= kNPtrackMax && ch.trackNames[i]; i++) {
    std::free(ch.trackNames[i]);
    ch.trackNames[i] = nullptr;
  }
}
