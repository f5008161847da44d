// CSV table loading.
//
// Sections: header kinds, node rows, tag rows, row runs, block reading and
// the hand-over of scene work to the opener, post-load synchronisation.
#include "io/csv/npcsvload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "channels/npch.h"
#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "core/nputf8.h"
#include "io/csv/npimport.h"
#include "io/csv/npmapfile.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "render/nphud.h"
#include "scene/npcamera.h"
#include "scene/nprelink.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Header kinds

int npCSVHeaderKind(const char* block, int length, int* headerEnd) {
  if (headerEnd) *headerEnd = 0;
  if (!block || length < 40) {
    npPostMsg("err 3459 - unknown file type", kNPmsgErr, npGetDataRef());
    return 0;
  }
  const char* start = npSkipWhite(block, length);
  if (!start) return 0;
  int rest = length - static_cast<int>(start - block);
  auto starts = [&](const char* prefix) {
    size_t n = std::strlen(prefix);
    return static_cast<size_t>(rest) >= n && std::memcmp(start, prefix, n) == 0;
  };
  struct NPkindPrefix {
    const char* prefix;
    int kind;
    const char* line;
  };
  static const NPkindPrefix kinds[] = {
      {"id,record_id,table_id,title,description", kNPmapTag, "CSV Tag File Ver: 1\n"},
      {"np_tag_id,record_id,table_id,title,description", kNPmapTag, "CSV Tag File Ver: 1\n"},
      {"id,type,data,selected,parent", kNPmapNode, "CSV node table\n"},
      {"id,channel_id,track_id,attribute,track_table_id", kNPmapChMap, "CSV Channel Map File Ver: 1\n"},
      // The channel map writer names its third column "track".
      {"id,channel_id,track,attribute,track_table_id", kNPmapChMap, "CSV Channel Map File Ver: 1\n"},
      {"track_id,", kNPmapTrack, "CSV Tracks File Ver: 1\n"},
      {"np_globals_id,", kNPmapGlobals, "CSV Globals File Ver: 1\n"},
      {"np_geo_id,", kNPmapModels, "CSV models file\n"},
      {"np_texture_id,", kNPmapTextures, "CSV textures file\n"},
  };
  for (const NPkindPrefix& k : kinds) {
    if (!starts(k.prefix)) continue;
    std::fputs(k.line, stdout);
    if (k.kind >= kNPmapGlobals && k.kind <= kNPmapTrack)
      std::printf("%.*s\n", rest < 39 ? rest : 39, start);
    if (headerEnd) *headerEnd = static_cast<int>(start - block) + npLineLength(start, rest);
    return k.kind;
  }
  return 0;
}

//------------------------------------------------------------------------------
// Node rows

namespace {
inline int npCSVtoIntTrunc(const char** p) {
  float f = npCSVtoFloatQuick(p);
  if (!(f > -2147483520.0f)) return f != f ? 0 : INT32_MIN;
  if (f >= 2147483520.0f) return INT32_MAX;
  return static_cast<int>(f);
}
inline void npReadXYZ(const char** p, NPfloatXYZ& v) {
  v.x = npCSVtoFloatQuick(p);
  v.y = npCSVtoFloatQuick(p);
  v.z = npCSVtoFloatQuick(p);
}
inline void npReadXYZ(const char** p, NPintXYZ& v) {
  v.x = npCSVtoIntQuick(p);
  v.y = npCSVtoIntQuick(p);
  v.z = npCSVtoIntQuick(p);
}
inline void npReadXYZS(const char** p, NPfloatXYZS& v) {
  v.x = npCSVtoFloatQuick(p);
  v.y = npCSVtoFloatQuick(p);
  v.z = npCSVtoFloatQuick(p);
  v.angle = npCSVtoFloatQuick(p);
}
inline void npReadRGBA(const char** p, NPubyteRGBA& c) {
  c.r = static_cast<uint8_t>(npCSVtoIntQuick(p));
  c.g = static_cast<uint8_t>(npCSVtoIntQuick(p));
  c.b = static_cast<uint8_t>(npCSVtoIntQuick(p));
  c.a = static_cast<uint8_t>(npCSVtoIntQuick(p));
}
}  // namespace

int npCSVReadNodeFields(const char** cursor, NPnode* node) {
  const char* p = *cursor;
  node->chInputID = npCSVtoIntQuick(&p);
  node->chOutputID = npCSVtoIntQuick(&p);
  node->chLastUpdated = npCSVtoIntQuick(&p);
  node->average = npCSVtoIntQuick(&p);
  node->sample = npCSVtoIntQuick(&p);

  npReadXYZ(&p, node->auxA);
  npReadXYZ(&p, node->auxB);
  node->colorShift = npCSVtoFloatQuick(&p);
  npReadXYZS(&p, node->rotateVec);
  npReadXYZ(&p, node->scale);
  npReadXYZ(&p, node->translate);
  npReadXYZ(&p, node->tagOffset);
  npReadXYZ(&p, node->rotateRate);
  npReadXYZ(&p, node->rotate);
  npReadXYZ(&p, node->scaleRate);
  npReadXYZ(&p, node->translateRate);
  npReadXYZ(&p, node->translateVec);

  node->shader = npCSVtoIntQuick(&p);
  node->geometry = npCSVtoIntQuick(&p);
  node->lineWidth = npCSVtoFloatQuick(&p);
  node->pointSize = npCSVtoFloatQuick(&p);
  node->ratio = npCSVtoFloatQuick(&p);
  node->colorIndex = npCSVtoIntQuick(&p);
  npReadRGBA(&p, node->color);
  node->colorFade = npCSVtoIntQuick(&p);
  node->textureID = npCSVtoIntQuick(&p);
  node->hide = npCSVtoIntQuick(&p) != 0;
  node->freeze = npCSVtoIntQuick(&p) != 0;
  node->topo = npCSVtoIntQuick(&p);
  node->facet = npCSVtoIntQuick(&p);
  npReadXYZ(&p, node->autoZoom);
  npReadXYZ(&p, node->triggerHi);
  npReadXYZ(&p, node->triggerLo);
  npReadXYZ(&p, node->setHi);
  npReadXYZ(&p, node->setLo);
  npReadXYZ(&p, node->proximity);
  node->proximityMode.x = npCSVtoIntTrunc(&p);
  node->proximityMode.y = npCSVtoIntTrunc(&p);
  node->proximityMode.z = npCSVtoIntTrunc(&p);
  node->segments.x = npCSVtoIntTrunc(&p);
  node->segments.y = npCSVtoIntTrunc(&p);
  node->segments.z = npCSVtoIntTrunc(&p);
  node->tagMode = npCSVtoIntQuick(&p);
  node->formatID = npCSVtoIntQuick(&p);
  node->tableID = npCSVtoIntQuick(&p);
  node->recordID = npCSVtoIntQuick(&p);
  int size = npCSVtoIntQuick(&p);
  *cursor = p;
  return size;
}

namespace {

// Skips line ends and blanks; rows never start with either.
inline const char* npSkipBlankLines(const char* p, const char* end) {
  while (p < end && (npIsLineEnd(*p) || *p == ' ' || *p == '\t')) p++;
  return p;
}

// One node row read ahead of its node: the leading columns, and the rest in
// a scratch record that the node copies. Parsing touches no scene state, so
// rows can be read on helper threads while the nodes are made in row order.
// Scratch records for the rows read into no prepared node, kept from run
// to run; a deque, so that a record stays where it is as more are added.
struct NPfieldsPool {
  std::deque<NPnode> items;
  size_t used = 0;
  NPnode* Next() {
    if (used == items.size()) items.emplace_back();
    return &items[used++];
  }
};

struct NPstagedRow {
  // What the scene side reads of every row comes first.
  // A pin row's node, allocated, given its defaults and then its row by the
  // reader, so that the scene side only enters it; null once taken or freed.
  NPnode* prepared;
  // For a row entered ahead (npPlanAhead): a link row's node, made by the
  // reader, and the run index of the parent's row.
  NPnode* link;
  int id, type, parentID, parentRow;
  int selected, branchLevel, childID, childIndex, size;
  int texture, reserved, record;  // texture and record IDs; child entries reserved in prepared
  bool noNode;  // a root row of a type no node is made for: read no further
  bool bad;     // too few or too many fields, or a wrong size column: skipped
  bool filled;  // the row was read into prepared rather than into fields
  NPnode* fields;  // the row's fields when it was not read into prepared
};

// A root row of these types makes no node (npMapNodeAdd).
inline bool npMakesNoRoot(int type, int level) {
  return level <= 0 && type != kNodeDefault && type != kNodeCamera && type != kNodePin &&
         type != kNodeGrid;
}

void npStageRow(const char** cursor, NPstagedRow& r, NPfieldsPool& pool) {
  const char* p = *cursor;
  r.id = npCSVtoIntQuick(&p);
  r.type = npCSVtoIntQuick(&p);
  npCSVtoIntQuick(&p);  // data: the type data record is not saved
  r.selected = npCSVtoIntQuick(&p);
  r.parentID = npCSVtoIntQuick(&p);
  r.branchLevel = npCSVtoIntQuick(&p);
  r.childID = npCSVtoIntQuick(&p);
  r.childIndex = npCSVtoIntQuick(&p);
  int childCount = npCSVtoIntQuick(&p);  // counted again as children attach
  r.noNode = npMakesNoRoot(r.type, r.branchLevel);
  r.prepared = r.type == kNodePin ? npNodePreparePin() : nullptr;
  r.filled = r.prepared != nullptr;
  r.link = nullptr;
  r.parentRow = -1;
  // The saved count says how far the child list will grow; it is only a
  // hint, so a row can never make a node hold more than a few unused entries.
  constexpr int kNPchildHintMax = 8;
  r.reserved = 0;
  if (r.prepared && childCount > 0 && npNodeReserveChildren(r.prepared, std::min(childCount, kNPchildHintMax)))
    r.reserved = std::min(childCount, kNPchildHintMax);
  r.fields = r.filled ? nullptr : pool.Next();
  NPnode* fields = r.filled ? r.prepared : r.fields;
  r.size = r.noNode ? kNPnodeRowCheck : npCSVReadNodeFields(&p, fields);
  // What the plan needs of the fields, read while they are at hand.
  r.record = r.noNode ? 0 : fields->recordID;
  r.texture = r.noNode ? 0 : fields->textureID;
  *cursor = p;
}

constexpr size_t kNPfieldsStart = offsetof(NPnode, chInputID);
constexpr size_t kNPfieldsLength = offsetof(NPnode, size) - offsetof(NPnode, chInputID);

void npRepairRow(NPnode* node, const NPstagedRow& r, NPdata* data, bool ahead = false);

// Gives the node its row (already in place for a filled pin, which comes
// without its tag); true when the size column ends the run.
bool npApplyRow(NPnode* node, const NPstagedRow& r, bool filled, NPdata* data, bool ahead = false) {
  node->selected = r.selected;
  // Children attach after their parent's row and each takes the index as it
  // comes; until then the saved index must still name an existing child.
  node->childIndex = (r.childIndex >= 0 && r.childIndex < node->childCount) ? r.childIndex : 0;
  int fileTexture = filled ? node->textureID : r.fields->textureID;
  if (!filled) {
    int own = node->textureID;
    std::memcpy(reinterpret_cast<char*>(node) + kNPfieldsStart,
                reinterpret_cast<const char*>(r.fields) + kNPfieldsStart, kNPfieldsLength);
    if (fileTexture == 0) node->textureID = own;
  }
  // The file holds external texture ids: one the textures table bound becomes
  // its GL name; an unbound one is kept as it is, and 0 keeps the node's own
  // (a new pin has none).
  if (fileTexture != 0) {
    bool bound = false;
    int name = npExtMapTexture(fileTexture, &bound, data);
    if (bound) {
      node->textureID = name;
      std::printf("11111111 assigning texture id %d (ext id %d) to node id %d\n", name, fileTexture, node->id);
    }
  }
  // Model ids as the models table of this load renumbered them.
  node->geometry = npGeoLoadedId(node->geometry, data);
  // The node was labelled "id: n" when it was made, before its record was
  // known; a record node shows its record tag, or the placeholder until the
  // next tag sync. Left as "id: n", a set saved now would store that label
  // as the record's title.
  // Ahead of the row order a record's tag cannot be looked up yet: the
  // ordered step labels those nodes.
  if (filled && ahead) {
    static_cast<NPpinData*>(node->data)->id = node->id;
    if (node->recordID == 0) npSetNodeTag(node, data);
  } else if (filled)
    npNodeLabelFilled(node, data);
  else if (node->recordID != 0 && !ahead)
    npSetNodeTag(node, data);

  if (r.size != kNPnodeRowCheck) {
    npPrintItem<kNPerr4257EndLineSize>(r.size);
    return true;
  }
  npRepairRow(node, r, data, ahead);
  return false;
}

// Defaults a row leaves to the reader, and its part of the relink.
void npRepairRow(NPnode* node, const NPstagedRow& r, NPdata* data, bool ahead) {
  npSetDefaultPinTopo(node, node->branchLevel == 0, node->parent ? node->parent->topo : kNPtopoDefault);
  // Until relinking a link keeps its far end's file ID here.
  if (node->type == kNodeLink) node->childIndex = r.childID;
  if (!ahead) data->map.sortCount++;
  if (node->type == kNodeGrid) {
    if (node->auxA.x == 0.0f) node->auxA.x = 30.0f;
    if (node->auxA.y == 0.0f) node->auxA.y = 30.0f;
    if (node->auxA.z == 0.0f) node->auxA.z = 30.0f;
  }
}

// A run of whole rows, staged; kept from run to run so that its memory is
// allocated and faulted in once per table.
struct NPstagedRun {
  std::vector<NPstagedRow> rows;
  NPfieldsPool fields;  // of the rows read into no prepared node
  size_t count = 0;     // rows in use
  char head[41];
  std::string text;     // the rows, when they are parsed away from the read buffer
  char* block = nullptr;  // or the read buffer they are in, taken over
  char* blockRows = nullptr;
  int blockLength = 0;
  bool staged = false;  // set by the parse pool under its lock
  long long line = 0;   // file line of the run's first character
  // A run the parse pool reads itself: its place in the file; its lines are
  // then counted from 0 and the scene side adds the run's first line.
  long long offset = -1;
  int readLength = 0;
  long long lines = 0;
  int readError = 0;  // errno of a failed read, or ENOMEM
  int bad = 0;          // rows skipped for their field count
  long long badLine = 0;  // line of the first of them
  // The tail of rows from aheadStart on can be entered on several threads
  // (npPlanAhead): every one of them makes a pin or a link whose parent is
  // in that tail. It splits into pieces at cuts (row, roots before it),
  // where no later row's parent lies before the cut.
  bool ahead = false;
  size_t aheadStart = 0;
  int aheadRoots = 0;
  std::vector<std::pair<size_t, int>> cuts;
  std::vector<size_t> records;  // rows of the tail with a record ID
  // The plan's view of each row, kept apart from the rows so that it is
  // built as they are staged and read without their cache lines.
  struct Planned {
    int parentRow;
    int kids;  // rows of this run below it
  };
  std::vector<Planned> plan;
  // File ID -> latest row: by the ID's offset from the run's first one, as
  // a table's IDs mostly count up row by row, and others in a hash.
  std::vector<int> direct;
  long long directBase = 0;
  size_t directUsed = 0;
  bool directSet = false;
  std::vector<std::pair<int, int>> index;  // open addressing
  size_t indexed = 0;
  size_t start = 0;  // first row of the tail so far
  // Rows [0, owned) may hold nodes made ahead that no scene took.
  size_t owned = 0;
  // Nodes made ahead for rows that never became nodes.
  // Rows from end on hold none.
  void FreePrepared(size_t end) {
    for (size_t i = 0; i < end && i < owned; i++) {
      NPstagedRow& r = rows[i];
      npNodeFreePrepared(r.prepared);
      npNodeFreePrepared(r.link);
      r.prepared = nullptr;
      r.link = nullptr;
    }
  }
  ~NPstagedRun() {
    FreePrepared(owned);
    std::free(block);
  }
};

long long npCountLines(const char* p, const char* end) {
  long long lines = 0;
  while (p < end && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    lines++;
    p++;
  }
  return lines;
}

// The end of the line that starts at p: its first CR or LF, or end.
char* npLineEnd(char* p, char* end) {
  size_t n = static_cast<size_t>(end - p);
  auto* lf = static_cast<char*>(std::memchr(p, '\n', n));
  if (lf) n = static_cast<size_t>(lf - p);
  auto* cr = static_cast<char*>(std::memchr(p, '\r', n));
  return cr ? cr : (lf ? lf : end);
}

constexpr size_t kNPaheadCut = 1024;  // rows, at least, between two cuts

constexpr long long kNPplanDirectMax = 1 << 17;

// The latest row of a file ID in a run's plan, or -1.
int npPlanFind(const NPstagedRun& run, int id) {
  long long off = static_cast<long long>(id) - run.directBase;
  if (run.directSet && off >= 0 && off < kNPplanDirectMax)
    return static_cast<size_t>(off) < run.direct.size() ? run.direct[static_cast<size_t>(off)] : -1;
  if (run.indexed == 0) return -1;
  size_t mask = run.index.size() - 1;
  for (size_t i = (static_cast<uint32_t>(id) * 2654435761u) & mask;; i = (i + 1) & mask) {
    if (run.index[i].second < 0) return -1;
    if (run.index[i].first == id) return run.index[i].second;
  }
}

void npPlanPut(NPstagedRun& run, int id, int row) {
  if (!run.directSet) {
    run.directSet = true;
    run.directBase = id;
  }
  long long off = static_cast<long long>(id) - run.directBase;
  if (off >= 0 && off < kNPplanDirectMax) {
    size_t at = static_cast<size_t>(off);
    if (at >= run.direct.size()) run.direct.resize(std::max<size_t>(at + 1, 2 * run.direct.size()), -1);
    run.direct[at] = row;
    run.directUsed = std::max(run.directUsed, at + 1);
    return;
  }
  if (2 * (run.indexed + 1) > run.index.size()) {
    std::vector<std::pair<int, int>> old;
    old.swap(run.index);
    run.index.assign(std::max<size_t>(1024, 2 * old.size()), {0, -1});
    run.indexed = 0;
    for (const auto& slot : old)
      if (slot.second >= 0) npPlanPut(run, slot.first, slot.second);
  }
  size_t mask = run.index.size() - 1;
  for (size_t i = (static_cast<uint32_t>(id) * 2654435761u) & mask;; i = (i + 1) & mask) {
    if (run.index[i].second < 0) {
      run.index[i] = {id, row};
      run.indexed++;
      return;
    }
    if (run.index[i].first == id) {
      run.index[i].second = row;
      return;
    }
  }
}

void npPlanBegin(NPstagedRun& run) {
  run.plan.clear();
  run.records.clear();
  run.start = 0;
  std::fill(run.direct.begin(), run.direct.begin() + static_cast<long>(run.directUsed), -1);
  run.directUsed = 0;
  run.directSet = false;
  if (run.index.empty())
    run.index.assign(1024, {0, -1});
  else if (run.indexed > 0)
    std::fill(run.index.begin(), run.index.end(), std::pair<int, int>{0, -1});
  run.indexed = 0;
}

// Plans row i of a run as soon as it is staged: whether the scene can take
// it without a look at its state (a pin, or a link below a pin, whose parent
// is in the tail of rows that all can), and the parent's row.
void npPlanRow(NPstagedRun& run, size_t i) {
  NPstagedRow& r = run.rows[i];
  run.plan.push_back({-1, 0});
  bool pin = r.type == kNodePin && r.filled;
  bool ok = !r.bad && !r.noNode && r.id >= 0 && r.id <= kNPnodeIDMax &&
            (pin || (r.type == kNodeLink && r.branchLevel > 0)) && r.texture == 0;
  if (ok && r.branchLevel > 0) {
    int parent = npPlanFind(run, r.parentID);
    ok = parent >= 0 && static_cast<size_t>(parent) >= run.start && run.plan[parent].kids >= 0 &&
         run.plan[parent].kids < kNPnodeChildMax;
    if (ok) {
      r.parentRow = parent;
      run.plan[i].parentRow = parent;
      run.plan[parent].kids++;
    }
  }
  // Only pin rows take children in the tail.
  if (!pin) run.plan[i].kids = -1;
  if (!r.bad) npPlanPut(run, r.id, static_cast<int>(i));
  if (!ok) run.start = i + 1;
}

// Readies the tail the rows' plans left: links made, child lists reserved
// to their final length, and the places where it may be cut into pieces.
void npPlanAhead(NPstagedRun& run) {
  size_t start = run.start;
  run.aheadStart = run.count;
  run.aheadRoots = 0;
  run.cuts.clear();
  run.records.clear();
  if (!run.ahead || run.count < kNPaheadCut || run.count - start < kNPaheadCut) return;
  for (size_t i = start; i < run.count; i++) {
    int kids = run.plan[i].kids;
    bool ready = true;
    if (kids < 0) {
      NPstagedRow& r = run.rows[i];
      ready = (r.link = npNodeMakeLinkAhead()) != nullptr;
    } else if (kids > 0) {
      NPstagedRow& r = run.rows[i];
      if (kids > r.reserved) ready = npNodeReserveChildren(r.prepared, kids);
    }
    if (!ready) return;  // out of memory: the rows are made one by one, as ever
  }
  // A cut at i is allowed when no row from i on has its parent before i.
  std::vector<size_t> lowest(run.count - start + 1);
  lowest.back() = run.count;
  for (size_t i = run.count; i-- > start;) {
    int parent = run.plan[i].parentRow;
    lowest[i - start] = std::min(lowest[i + 1 - start], parent < 0 ? run.count : static_cast<size_t>(parent));
  }
  int roots = 0;
  for (size_t i = start; i < run.count; i++) {
    if ((i == start || i - run.cuts.back().first >= kNPaheadCut) && lowest[i - start] >= i)
      run.cuts.push_back({i, roots});
    if (run.plan[i].parentRow < 0) roots++;
  }
  run.aheadRoots = roots;
  run.aheadStart = start;
}

// Stages the rows of a run, each read within its own line so that a row
// with too few fields cannot take the next row's; a row whose fields do
// not end exactly at its size column is marked bad and later skipped.
void npStageRun(char* begin, int length, NPstagedRun& run) {
  char* end = begin + length;
  const char* text = begin;
  if (text < end && *text == '\r' && text + 1 < end && text[1] == '\n')
    text += 2;
  else if (text < end && npIsLineEnd(*text))
    text++;
  int head = static_cast<int>(end - text < 40 ? end - text : 40);
  std::memcpy(run.head, text, static_cast<size_t>(head));
  run.head[head] = '\0';
  run.count = 0;
  run.owned = 0;
  run.bad = 0;
  run.badLine = 0;
  run.fields.used = 0;
  if (run.ahead) npPlanBegin(run);
  for (char* p = begin;;) {
    p = const_cast<char*>(npSkipBlankLines(p, end));
    if (p >= end) break;
    if (run.count == run.rows.size()) run.rows.resize(run.rows.size() + run.rows.size() / 2 + 64);
    NPstagedRow& r = run.rows[run.count++];
    run.owned = run.count;
    char* stop = npLineEnd(p, end);
    char kept = *stop;
    *stop = '\0';
    const char* q = p;
    npStageRow(&q, r, run.fields);
    while (*q == ' ' || *q == '\t') q++;
    r.bad = !r.noNode && (r.size != kNPnodeRowCheck || *q != '\0');
    *stop = kept;
    if (r.bad && run.bad++ == 0) run.badLine = run.line + npCountLines(begin, p);
    if (run.ahead) {
      npPlanRow(run, run.count - 1);
      if (r.record != 0) run.records.push_back(run.count - 1);
    }
    p = stop;
  }
  std::vector<size_t> records;
  records.swap(run.records);
  npPlanAhead(run);
  // The rows of the tail with a record ID.
  if (run.aheadStart < run.count)
    for (size_t i : records)
      if (i >= run.aheadStart) run.records.push_back(i);
}

// Threads that stay up for the whole load to enter the planned tails of its
// runs with the scene side: a run's tail is split into pieces, the scene
// side starts them, keeps the file ID lists meanwhile and then joins them.
// Starting threads for every run would cost more than the entry itself, and
// so would waking sleeping ones (a wake-up costs about as much as a piece):
// between runs the helpers spin a while before they sleep.
class NPentryPool {
 public:
  // Fewer helpers than asked: Join enters what they leave.
  explicit NPentryPool(int threads) { npPoolStart(pool_, threads, [this](int) { Work(); }); }
  ~NPentryPool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_.store(true);
      wake_.notify_all();
    }
    npPoolJoin(pool_);
  }
  size_t Helpers() const { return static_cast<size_t>(npPoolSize(pool_)); }
  // Hands out piece(0) .. piece(count - 1); piece must stay alive until Join.
  void Start(size_t count, const std::function<void(size_t)>* piece) {
    piece_.store(piece, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    count_ = count;
    uint64_t batch = ((next_.load(std::memory_order_relaxed) >> kBatchShift) + 1) & kBatchMask;
    next_.store(batch << kBatchShift | static_cast<uint64_t>(count) << kCountShift);  // publishes the fields above
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> hold(lock_);
      wake_.notify_all();
    }
  }
  // Enters pieces here until none is left to start, then waits for the rest.
  void Join() {
    uint64_t batch = next_.load(std::memory_order_relaxed) >> kBatchShift;
    while (RunOne(batch)) {
    }
    for (int spins = 0; done_.load(std::memory_order_acquire) < count_; spins++) {
      if (spins < 4096)
        NPpause();
      else
        std::this_thread::yield();
    }
  }

 private:
  static void NPpause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Claims and enters one piece of the given batch; false when none is left.
  // The batch and its count travel with the index, so a helper late from
  // the last batch can claim nothing of the next.
  bool RunOne(uint64_t batch) {
    uint64_t v = next_.load(std::memory_order_acquire);
    for (;;) {
      if ((v >> kBatchShift) != batch) return false;
      size_t k = static_cast<size_t>(v & kIndexMask);
      if (k >= ((v >> kCountShift) & kIndexMask)) return false;
      if (next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) {
        (*piece_.load(std::memory_order_relaxed))(k);
        done_.fetch_add(1, std::memory_order_release);
        return true;
      }
    }
  }
  void Work() {
    uint64_t seen = 0;
    for (;;) {
      uint64_t batch = next_.load(std::memory_order_acquire) >> kBatchShift;
      if (batch != seen) {
        seen = batch;
        while (RunOne(batch)) {
        }
        continue;
      }
      if (stop_.load()) return;
      // A new run comes within a fraction of a millisecond while the load
      // goes on; after a longer wait the helper sleeps until the next.
      bool fresh = false;
      for (int spins = 0; spins < 20000 && !fresh; spins++) {
        NPpause();
        fresh = (next_.load(std::memory_order_acquire) >> kBatchShift) != seen || stop_.load(std::memory_order_relaxed);
      }
      if (fresh) continue;
      std::unique_lock<std::mutex> hold(lock_);
      sleepers_.fetch_add(1);
      wake_.wait(hold, [&] { return stop_.load() || (next_.load() >> kBatchShift) != seen; });
      sleepers_.fetch_sub(1);
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  NPpool pool_;
  // The batch number, its count of pieces and the next piece to hand out.
  static constexpr int kCountShift = 20, kBatchShift = 40;
  static constexpr uint64_t kIndexMask = (1u << 20) - 1, kBatchMask = (1u << 24) - 1;
  std::atomic<uint64_t> next_{0};
  std::atomic<const std::function<void(size_t)>*> piece_{nullptr};
  std::atomic<size_t> done_{0};
  size_t count_ = 0;  // the scene side's own copy
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
};

// Whether the planned tail from first on can be entered at once: every
// limit a row could hit is checked for the whole tail here, so that the
// rows of a scene near its limits are made one by one with their messages.
bool npAheadFits(const NPstagedRun& run, size_t first, const NPdata* data) {
  const NPmap& map = data->map;
  long long n = static_cast<long long>(run.count - first);
  return !run.cuts.empty() && run.cuts.front().first == first && map.nodeCount + n <= kNPnodeMax &&
         map.nodeRootCount + run.aheadRoots <= kNPnodeRootMax && npLastNodeID() + n <= kNPnodeIDMax;
}

// Enters rows [from, to) of a planned tail whose first row takes ID
// baseID + 1 and whose first root takes root-list index rootIndex.
void npEnterAheadPiece(NPstagedRun& run, size_t first, size_t from, size_t to, int baseID, int rootIndex,
                       NPdata* data) {
  for (size_t i = from; i < to; i++) {
    NPstagedRow& r = run.rows[i];
    NPnode* parent = r.parentRow < 0 ? nullptr : run.rows[static_cast<size_t>(r.parentRow)].prepared;
    int id = baseID + static_cast<int>(i - first) + 1;
    if (r.type == kNodePin) {
      npNodeEnterFilledAt(r.prepared, parent, id, parent ? 0 : rootIndex++, data);
      npApplyRow(r.prepared, r, true, data, true);
    } else {
      npNodeEnterLinkAt(r.link, parent, id, data);
      npApplyRow(r.link, r, false, data, true);
    }
  }
}

// Makes the nodes of a staged run in row order, with the row loop's output.
int npCreateRun(NPstagedRun& run, int kind, NPdata* data, NPentryPool* entry) {
  std::printf("File Version %d Contents: ", kind);
  std::printf("%s\n", run.head);
  std::printf("Processing Nodes...\n");
  int count = 0;
  bool lastNull = false;
  NPnode* last = nullptr;
  auto shown = [&count](const NPnode* node) {
    count++;
    if (count <= 3) {
      std::printf("node_id: %d  type: %d  level: %d  color_id: %d  record_id: %d\n", node->id,
                  node->type, node->branchLevel, node->colorIndex, node->recordID);
      if (count == 3) std::printf("... ");
    } else if (count % 1000 == 0) {
      std::printf("%d ", count);
    }
  };
  auto oneByOne = [&](size_t from, size_t to) {
    constexpr size_t kAhead = 4;
    for (size_t i = from; i < to; i++) {
      // The pins were made on other threads: their lines are fetched a few
      // rows ahead, and those of their pin records and tags once the node's
      // own lines are in.
      if (i + 2 * kAhead < run.count && run.rows[i + 2 * kAhead].prepared) {
        const NPnode* ahead = run.rows[i + 2 * kAhead].prepared;
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(&ahead->childCount, 1);
        __builtin_prefetch(&ahead->world, 1);
      }
      if (i + kAhead < run.count && run.rows[i + kAhead].prepared) {
        const NPnode* ahead = run.rows[i + kAhead].prepared;
        __builtin_prefetch(ahead->data, 1);
        if (ahead->tag) {
          __builtin_prefetch(ahead->tag, 1);
          __builtin_prefetch(ahead->tag->title, 1);
        }
      }
      NPstagedRow& r = run.rows[i];
      if (r.bad) {
        // Only the first few bad rows of a table print their line; the rest are counted.
        if (data->map.badRowsShown++ < 3) npPrintItem<kNPerr4257EndLineSize>(r.size);
        continue;
      }
      NPnode* filled = r.filled ? r.prepared : nullptr;
      NPnode* node = npMapNodeAddPrepared(r.id, r.type, r.branchLevel, r.parentID, r.prepared, data, r.filled);
      r.prepared = nullptr;
      if (!node) {
        std::printf("err 2440 - npLoadMapFile node is null\n");
        lastNull = true;
        continue;
      }
      if (node->type == kNodeCamera) data->map.camerasLoaded++;
      npApplyRow(node, r, node == filled, data);
      lastNull = false;
      last = node;
      shown(node);
    }
  };
  size_t serialEnd = run.aheadStart < run.count ? run.aheadStart : run.count;
  oneByOne(0, serialEnd);
  if (serialEnd < run.count && (!entry || !npAheadFits(run, serialEnd, data))) {
    oneByOne(serialEnd, run.count);
    serialEnd = run.count;
  }
  if (serialEnd < run.count) {
    NPmap& map = data->map;
    size_t first = serialEnd;
    int n = static_cast<int>(run.count - first);
    int baseID = npLastNodeID();
    int baseRoot = map.nodeRootCount;
    // Pieces of about equal rows, at cuts, a few per thread for balance.
    size_t want = std::min(4 * (entry->Helpers() + 1), run.cuts.size());
    std::vector<size_t> at;  // indices into cuts where a piece starts
    for (size_t t = 0, c = 0; t < want; t++) {
      size_t target = first + static_cast<size_t>(n) * t / want;
      while (c < run.cuts.size() && run.cuts[c].first < target) c++;
      if (c < run.cuts.size() && (at.empty() || at.back() != c)) at.push_back(c);
    }
    std::function<void(size_t)> piece = [&](size_t k) {
      const auto& cut = run.cuts[at[k]];
      size_t to = k + 1 < at.size() ? run.cuts[at[k + 1]].first : run.count;
      npEnterAheadPiece(run, first, cut.first, to, baseID, baseRoot + cut.second, data);
    };
    entry->Start(at.size(), &piece);
    // Meanwhile, in row order: the file ID lists and the output, from what
    // the plan knows, as the pieces write the nodes themselves.
    bool joined = false;
    NPnode* nullRoot = map.node[kNProotNull];
    int id = baseID;
    for (size_t i = first; i < run.count; i++) {
      // The rows were staged on other threads: fetched well ahead.
      if (i + 16 < run.count) __builtin_prefetch(&run.rows[i + 16]);
      NPstagedRow& r = run.rows[i];
      NPnode* node = r.type == kNodePin ? r.prepared : r.link;
      npMapSortAddEntered(r.id, r.parentID, node, ++id, r.type == kNodeLink, r.parentRow < 0 && !nullRoot, data);
      if (count < 3 && !joined) {
        entry->Join();
        joined = true;
      }
      lastNull = false;
      last = node;
      shown(node);
    }
    if (!joined) entry->Join();
    // A record's tag is looked up in the tag table, here.
    for (size_t i : run.records) {
      NPstagedRow& r = run.rows[i];
      npSetNodeTag(r.type == kNodePin ? r.prepared : r.link, data);
    }
    npClaimEntered(n, run.aheadRoots, data);
    map.sortCount += n;
  }
  // The rows of an entered tail were all taken.
  run.FreePrepared(serialEnd);
  run.owned = 0;
  if (lastNull) {
    npPostMsg("err 2350 - last node loaded from file is NULL", kNPmsgErr, data);
  } else if (count > 3 && last) {
    std::printf("\nnode_id: %d  type: %d  level: %d  color_id: %d  record_id: %d\n", last->id,
                last->type, last->branchLevel, last->colorIndex, last->recordID);
  }
  return count;
}

}  // namespace

NPnode* npCSVtoNode(const char* row, int kind, int* endFlag, const char** cursorOut, NPdata* dataRef) {
  (void)kind;
  NPdata* data = dataRef;
  NPstagedRow r{};
  const char* p = row;
  NPfieldsPool fields;
  npStageRow(&p, r, fields);
  if (cursorOut) *cursorOut = p;
  NPnode* filled = r.filled ? r.prepared : nullptr;
  NPnode* node = npMapNodeAddPrepared(r.id, r.type, r.branchLevel, r.parentID, r.prepared, dataRef, r.filled);
  if (!node) return nullptr;
  if (node->type == kNodeCamera) data->map.camerasLoaded++;
  if (npApplyRow(node, r, node == filled, data) && endFlag) *endFlag = 1;
  return node;
}

int npLoadMapFile(const char* block, int length, int kind, NPdata* dataRef) {
  if (!block || length <= 0) return 0;
  NPstagedRun run;
  // Staging marks line ends in place, so it works on its own copy.
  run.text.assign(block, static_cast<size_t>(length));
  run.line = 1;
  npStageRun(run.text.data(), length, run);
  return npCreateRun(run, kind, dataRef, nullptr);
}

//------------------------------------------------------------------------------
// Tag rows

NPrecordTag* npCSVtoTag(const char* cursor, int length, int* consumed, NPdata* dataRef) {
  if (consumed) *consumed = 0;
  if (!cursor || length <= 0) return nullptr;
  NPrecordTag* tag = npNewTag(dataRef);
  if (!tag) return nullptr;
  NPtags& tags = dataRef->io.gl.hud.tags;
  int before = tags.recordCount;
  npTagListAdd(tag, dataRef);
  if (tags.recordCount == before) {
    std::free(tag);  // the list is full; a tag no list holds would be lost
    return nullptr;
  }
  const char* p = cursor;
  tag->id = npCSVtoInt(&p);
  tag->recordID = npCSVtoInt(&p);
  tag->tableID = npCSVtoInt(&p);
  int used = static_cast<int>(p - cursor);
  int limit = length - used;
  if (limit > kNPtagTitleMax) limit = kNPtagTitleMax;
  if (limit < 0) limit = 0;
  tag->titleSize = npCSVtagText(tag->title, &p, limit);
  // A title longer than a tag holds loses the character the limit cut.
  if (tag->titleSize >= kNPtagTitleMax) {
    tag->titleSize = static_cast<int>(npUtf8Cut(tag->title, tag->titleSize + 1, tag->titleSize));
    tag->title[tag->titleSize] = '\0';
  }
  if (consumed) *consumed = static_cast<int>(p - cursor);
  return tag;
}

namespace {
int npLoadTagRows(const char* block, int length, NPdata* dataRef) {
  const char* p = block;
  const char* end = block + length;
  int count = 0;
  NPrecordTag* last = nullptr;
  while (p < end) {
    p = npSkipBlankLines(p, end);
    if (p >= end) break;
    int rest = static_cast<int>(end - p);
    int rowEnd = npRowEnd(p, rest);
    int rowLength = rowEnd < 0 ? rest : rowEnd + 1;
    int consumed = 0;
    NPrecordTag* tag = npCSVtoTag(p, rowLength, &consumed, dataRef);
    p += rowLength;
    if (!tag) {
      std::printf("err 2340 - record tag is null\n");
      continue;
    }
    count++;
    last = tag;
    if (count <= 3) {
      std::printf("id: %d  record_id: %d table_id: %d tag: %.12s \n", tag->id, tag->recordID,
                  tag->tableID, tag->title);
      if (count == 3) std::printf("... ");
    } else if (count % 1000 == 0) {
      std::printf("%d ", tag->id);
    }
  }
  if (count > 3 && last)
    std::printf("id: %d  record_id: %d table_id: %d tag: %.12s desc: %.8s\n", last->id,
                last->recordID, last->tableID, last->title, last->desc);
  std::printf("Tag Count: %d\n", count);
  return count;
}

// Models and textures rows go to their owners' row readers, one per line.
int npMediaRows(const char* block, int length, bool models, NPdata* dataRef) {
  const char* p = block;
  const char* end = block + length;
  if (models) std::printf("29387498234 npLoadModelCSV count : %d\n", 0);
  int rows = 0;
  while (p < end) {
    p = npSkipBlankLines(p, end);
    if (p >= end) break;
    if (models) {
      std::printf("756 npCSVtoModel\n");
      npModelNew(p, dataRef);
      std::printf("756 npCSVtoModel After\n");
    } else {
      npTextureNew(p, dataRef);
    }
    while (p < end && !npIsLineEnd(*p)) p++;
    if (++rows == 3) std::printf("... ");
  }
  return 0;
}
}  // namespace

//------------------------------------------------------------------------------
// Row runs

int npCSVtoC(NPcsvTable* table, const char* block, int length, NPdata* dataRef) {
  if (!table || !block || length <= 0) return 0;
  switch (table->kind) {
    case kNPmapNode:
      return npLoadMapFile(block, length, kNPmapNode, dataRef);
    case kNPmapTag: {
      int n = npLoadTagRows(block, length, dataRef);
      dataRef->map.tagCount = table->rowCount + n;
      return n;
    }
    case kNPmapModels:
      return npMediaRows(block, length, true, dataRef);
    case kNPmapTextures:
      std::printf("npCSVtoC \\ kNPmapTextures\n");
      return npMediaRows(block, length, false, dataRef);
    default:
      return 0;
  }
}

//------------------------------------------------------------------------------
// Block reading

namespace {
void npRunRows(NPcsvTable* table, char* rows, int length, NPdata* dataRef) {
  std::printf("6524 npCSVtoC\n");
  table->rowCount += npCSVtoC(table, rows, length, dataRef);
  std::printf("6524 npCSVtoC after\n");
}

// Reads a table in blocks of kNPfileBlockSize characters into one buffer:
// the whole rows of each read are handed on in place (with a NUL after
// them), and the incomplete row at the end moves to the front to be
// completed by the next read. A row longer than the buffer is dropped.
struct NPblockReader {
  FILE* file;
  char* buffer;
  int blockSize;
  bool quoted;  // rows may hold quoted line breaks (tag tables)
  long long total;
  NPdata* dataRef;
  long long size = 0;       // of the file, for the progress lines
  double reported = 0;      // when progress was last posted
  // When set, a run of whole rows keeps the buffer it was read into, and
  // reading goes on in a fresh buffer from here (or, when that gives none,
  // in the same one, the run getting no buffer to keep).
  std::function<char*()> fresh;
  long long firstLine = 1;  // file line of buffer[0]

  // Once a second on long loads: how far the reading is.
  void Progress() {
    double now = nposGetTime();
    if (reported == 0) reported = now;
    if (now - reported < 1.0) return;
    reported = now;
    npPostMsgf(kNPmsgStatus, dataRef, "Loading... %lld of %lld MB", total >> 20, size >> 20);
  }
};

// Finds where a dropped row ends, across reads: its first line end outside
// quotes. In a quoted field it notes the first line end, where reading
// starts again should the quote never close.
struct NPdropScan {
  bool inQuote = false;
  bool fieldStart = true;
  bool quoteSeen = false;       // a quote ended the last read inside a field
  long long resumeAt = -1;      // file offset after that first line end
  long long resumeLine = 0;

  // Index of the row's end in b[from, length), or -1; line counts the line
  // feeds passed.
  int Scan(const char* b, int from, int length, bool quoted, long long base, long long& line) {
    if (!quoted) {
      const char* end = npLineEnd(const_cast<char*>(b) + from, const_cast<char*>(b) + length);
      return end < b + length ? static_cast<int>(end - b) : -1;
    }
    for (int i = from; i < length; i++) {
      char c = b[i];
      if (inQuote) {
        if (quoteSeen) {
          quoteSeen = false;
          if (c == ',') {
            inQuote = false;
            fieldStart = true;
            continue;
          }
          if (npIsLineEnd(c)) {
            inQuote = false;
            return i;
          }
        }
        if (c == '"') {
          quoteSeen = true;
        } else if (c == '\n') {
          line++;
          if (resumeAt < 0) {
            resumeAt = base + i + 1;
            resumeLine = line;
          }
        }
        continue;
      }
      if (npIsLineEnd(c)) return i;
      if (quoted && fieldStart && c == '"') {
        inQuote = true;
        fieldStart = false;
        continue;
      }
      fieldStart = c == ',';
    }
    return -1;
  }
};

template <class Run>
void npForEachRowRun(NPblockReader& r, int length, int rowStart, Run run) {
  char* buf = r.buffer;
  long long base = 0;  // file offset of buf[0]
  long long line = r.firstLine + npCountLines(buf, buf + rowStart);
  int carry = 0;
  bool dropping = false;
  NPdropScan drop;
  long long dropLine = 0;
  int lastRead = length;
  // Moves buf[from, length) to the front.
  auto keep = [&](int from) {
    carry = length - from;
    std::memmove(buf, buf + from, static_cast<size_t>(carry));
    base += from;
  };
  auto hand = [&](int from, int to) {
    char* next = r.fresh ? r.fresh() : nullptr;
    if (!next) {
      char kept = buf[to];
      buf[to] = '\0';
      run(buf + from, to - from, line, nullptr);
      buf[to] = kept;
      line += npCountLines(buf + from, buf + to);
      return;
    }
    long long lines = npCountLines(buf + from, buf + to);
    // What follows the rows moves along, to where the reader expects it.
    std::memcpy(next + to, buf + to, static_cast<size_t>(length - to));
    char* rows = buf;
    r.buffer = buf = next;
    rows[to] = '\0';
    run(rows + from, to - from, line, rows);
    line += lines;
  };
  for (;;) {
    if (dropping) {
      int end = drop.Scan(buf, rowStart, length, r.quoted, base, line);
      if (end >= 0) {
        dropping = false;
        rowStart = end;
        npPostItem<kNPerr4986LongRow>(r.dataRef, dropLine, r.blockSize);
      } else {
        rowStart = length;
      }
    }
    if (dropping) {
      keep(length);
    } else {
      int last = npLastRowEnd(buf + rowStart, length - rowStart, r.quoted);
      if (last >= 0) {
        int rowsEnd = rowStart + last + 1;
        hand(rowStart, rowsEnd);
        rowStart = rowsEnd;
      }
      if (length - rowStart >= r.blockSize) {
        npPrintItem<kNPerr4986RowBuffer>(carry, lastRead);
        dropping = true;
        drop = NPdropScan{};
        dropLine = line;
        // The quotes of what fills the buffer; the row has no end in it.
        drop.Scan(buf, rowStart, length, r.quoted, base, line);
        keep(length);
      } else {
        keep(rowStart);
      }
    }
    size_t n = std::fread(buf + carry, 1, static_cast<size_t>(r.blockSize - carry), r.file);
    r.total += static_cast<long long>(n);
    r.Progress();
    if (n == 0) {
      if (dropping && drop.inQuote && drop.resumeAt >= 0 &&
          std::fseek(r.file, static_cast<long>(drop.resumeAt), SEEK_SET) == 0) {
        // The quote never closed: the rows after its first line end are
        // read after all.
        npPostItem<kNPerr4976UnclosedQuote>(r.dataRef, dropLine);
        r.total = drop.resumeAt;
        base = drop.resumeAt;
        line = drop.resumeLine;
        dropping = false;
        carry = 0;
        length = 0;
        rowStart = 0;
        continue;
      }
      if (dropping)
        npPostItem<kNPerr4986LongRow>(r.dataRef, dropLine, r.blockSize);
      // The end of the file ends its last row, line end or not; a quote
      // that never closed ends at its first line end.
      while (carry > 0 && !dropping) {
        buf[carry] = '\0';
        int cut = r.quoted ? npUnclosedQuoteEnd(buf, carry) : -1;
        if (cut < 0) {
          run(buf, carry, line, nullptr);
          break;
        }
        npPostItem<kNPerr4976UnclosedQuote>(r.dataRef, line);
        length = carry;
        line += npCountLines(buf, buf + cut + 1);
        keep(cut + 1);
        int last = npLastRowEnd(buf, carry, true);
        if (last >= 0) {
          length = carry;
          hand(0, last + 1);
          keep(last + 1);
        }
      }
      return;
    }
    lastRead = static_cast<int>(n);
    length = carry + lastRead;
    rowStart = 0;
  }
}

}  // namespace

// Opens a table for reading, or says why not. Opening never blocks: a FIFO
// or a device would hold the loader, and the window waiting for it, for
// good. Only regular files with something in them are read.
FILE* npOpenTable(const char* path, NPdata* dataRef) {
  if (!path) path = "";
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    npPostItem<kNPerr4988Open>(dataRef, path, std::strerror(err));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : "not a regular file";
    npPostMsgf(kNPmsgErr, dataRef, "err 4984 - cannot open file: %.200s is %s", path, what);
    return nullptr;
  }
  if (st.st_size == 0) {
    close(fd);
    npPostMsgf(kNPmsgWarn, dataRef, "warn 4983 - file is empty: %.200s", path);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    int err = errno;
    close(fd);
    npPostItem<kNPerr4988Open>(dataRef, path, std::strerror(err));
  }
  return file;
}

// Scene work handed from the loader thread to the opener, which runs it in
// order: the loader thread only reads and parses, so nodes, tags and the
// relinking are made on the opener's thread and never race with it. At most
// a few jobs wait (enough to keep every parse helper busy), which bounds the
// memory of a load.
struct NPloadJobs {
  std::mutex lock;
  std::condition_variable ready, roomy;
  std::deque<std::function<void()>> jobs;
  std::vector<NPstagedRun*> spare;  // staged runs back from the opener
  bool finished = false;
  size_t depth = 2;  // jobs that may wait
};

NPloadJobs* npNewLoadJobs() {
  NPloadJobs* jobs = new (std::nothrow) NPloadJobs;
  // A run is parsed in several times the time its nodes take to make, so
  // a run in flight per thread keeps the scene side busy; more only cost
  // memory.
  if (jobs) jobs->depth = static_cast<size_t>(std::clamp(npLoadThreads(), 2, 16));
  return jobs;
}

void npFreeLoadJobs(NPloadJobs* jobs) {
  if (!jobs) return;
  for (NPstagedRun* run : jobs->spare) delete run;
  delete jobs;
}

void npLoadJobsRun(NPloadJobs* jobs, NPdata* dataRef) {
  // A large table takes long to read; the window keeps showing the scene
  // and the progress lines meanwhile.
  // A frame of a large scene can itself take long (a software renderer
  // needs seconds for millions of nodes), so frames take at most a tenth of
  // the time the load runs.
  // The first frame waits a second: a load that ends sooner shows its
  // scene at once, where a frame of the half-made scene would cost it more
  // than the load itself.
  constexpr double kDrawPeriod = 0.25, kFirstDraw = 1.0;
  double due = nposGetTime() + kFirstDraw;
  auto drawIfDue = [&] {
    double start = nposGetTime();
    if (start < due) return;
    if (npHooks().drawBusy) npHooks().drawBusy(dataRef);
    double now = nposGetTime();
    due = now + std::max(kDrawPeriod, 9.0 * (now - start));
  };
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(jobs->lock);
      while (jobs->jobs.empty() && !jobs->finished) {
        if (jobs->ready.wait_for(hold, std::chrono::milliseconds(50)) == std::cv_status::timeout) {
          hold.unlock();
          drawIfDue();
          hold.lock();
        }
      }
      if (jobs->jobs.empty()) return;
      job = std::move(jobs->jobs.front());
      jobs->jobs.pop_front();
      jobs->roomy.notify_one();
    }
    job();
    drawIfDue();
  }
}

void npLoadJobsFinish(NPloadJobs* jobs) {
  std::lock_guard<std::mutex> hold(jobs->lock);
  jobs->finished = true;
  jobs->ready.notify_all();
}

namespace {

// Runs scene work: on the opener's thread when there is one, else here.
void npSceneJob(NPloadJobs* jobs, std::function<void()> job) {
  if (!jobs) {
    job();
    return;
  }
  std::unique_lock<std::mutex> hold(jobs->lock);
  jobs->roomy.wait(hold, [jobs] { return jobs->jobs.size() < jobs->depth; });
  jobs->jobs.push_back(std::move(job));
  jobs->ready.notify_one();
}

}  // namespace

void npLoadJobsPost(NPloadJobs* jobs, std::function<void()> job) { npSceneJob(jobs, std::move(job)); }

namespace {

NPstagedRun* npSpareRun(NPloadJobs* jobs) {
  if (jobs) {
    std::lock_guard<std::mutex> hold(jobs->lock);
    if (!jobs->spare.empty()) {
      NPstagedRun* run = jobs->spare.back();
      jobs->spare.pop_back();
      return run;
    }
  }
  return new NPstagedRun;
}

void npReturnRun(NPloadJobs* jobs, NPstagedRun* run) {
  if (!jobs) {
    delete run;
    return;
  }
  std::lock_guard<std::mutex> hold(jobs->lock);
  jobs->spare.push_back(run);
}

// Threads that parse whole runs while the reader goes on; a run's scene job
// waits for its own run, so nodes are still made in file order. Shared with
// the jobs, so it lives until the last of them is done.
class NPparsePool {
 public:
  // Fewer helpers than asked; with none, runs are parsed where they are
  // handed in.
  explicit NPparsePool(int threads) { npPoolStart(pool_, threads, [this](int) { Work(); }); }
  ~NPparsePool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      work_.notify_all();
    }
    npPoolJoin(pool_);
    for (char* block : blocks_) std::free(block);
    if (fd_ >= 0) close(fd_);
  }
  // The table runs with an offset are read from; the pool keeps its own
  // descriptor, as its reads may outlast the reader's.
  bool UseFile(int fd) {
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd_ >= 0;
  }
  void Submit(NPstagedRun* run) {
    if (npPoolSize(pool_) == 0) {
      Stage(run);
      run->staged = true;
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    todo_.push_back(run);
    work_.notify_one();
  }
  void Wait(NPstagedRun* run) {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [run] { return run->staged; });
  }
  // A read buffer of size characters for the reader to go on in, or null.
  char* Block(size_t size) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!blocks_.empty()) {
        char* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return static_cast<char*>(std::malloc(size));
  }

 private:
  void Work() {
    for (;;) {
      NPstagedRun* run;
      {
        std::unique_lock<std::mutex> hold(lock_);
        work_.wait(hold, [this] { return stop_ || !todo_.empty(); });
        if (todo_.empty()) return;
        run = todo_.front();
        todo_.pop_front();
      }
      Stage(run);
      std::lock_guard<std::mutex> hold(lock_);
      run->staged = true;
      done_.notify_all();
    }
  }
  void Stage(NPstagedRun* run) {
    if (run->offset >= 0) {
      StageFromFile(run);
      return;
    }
    if (!run->block) {
      npStageRun(run->text.data(), static_cast<int>(run->text.size()), *run);
      return;
    }
    npStageRun(run->blockRows, run->blockLength, *run);
    // Staged rows keep nothing of their text.
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.push_back(run->block);
    run->block = nullptr;
  }
  // A thread's malloc heap grows a page at a time, with an mprotect call
  // each, and those calls queue on the process's memory map lock: staged on
  // ten threads at once, a million rows took three times as long as on one.
  // Medium blocks taken and given back first grow the heap in a few calls;
  // it keeps the room when it trims them, and the run's nodes then fit.
  static void npGrowHeapFor(size_t bytes) {
    constexpr size_t kBlock = 64 << 10;  // below any mmap threshold
    constexpr size_t kMax = 256;
    void* held[kMax];
    size_t n = 0;
    for (size_t got = 0; got < bytes && n < kMax; got += kBlock) {
      held[n] = std::malloc(kBlock);
      if (!held[n]) break;
      n++;
    }
    while (n > 0) std::free(held[--n]);
  }
  // Reads a run's rows into a free read buffer, in parallel with the other
  // runs, and stages them there.
  void StageFromFile(NPstagedRun* run) {
    // A row of text makes about as many bytes of nodes, tags and records,
    // and short rows more.
    npGrowHeapFor(std::min<size_t>(16u << 20, 2 * static_cast<size_t>(run->readLength)));
    char* block = Block(static_cast<size_t>(kNPfileBlockSize) + 1);
    size_t got = 0;
    run->readError = block ? 0 : ENOMEM;
    if (block) {
      size_t want = static_cast<size_t>(run->readLength);
      while (got < want) {
        ssize_t n = pread(fd_, block + got, want - got, static_cast<off_t>(run->offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // A file cut short since the run was planned ends early too.
          run->readError = n < 0 ? errno : EIO;
          break;
        }
        got += static_cast<size_t>(n);
      }
    }
    // Nothing of a run read only in part is made: its rows would be cut.
    char none = '\0';
    char* text = run->readError ? &none : block;
    if (!run->readError) text[got] = '\0';
    run->line = 0;
    npStageRun(text, run->readError ? 0 : static_cast<int>(got), *run);
    run->lines = run->readError ? 0 : npCountLines(text, text + got);
    if (!block) return;
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.push_back(block);
  }
  int fd_ = -1;
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::deque<NPstagedRun*> todo_;
  NPpool pool_;
  std::vector<char*> blocks_;  // read buffers free again
  bool stop_ = false;
};

}  // namespace

int npLoadThreads() { return npPoolThreads(); }

namespace {

// Helpers that enter planned rows with the scene side; none on two threads
// or fewer. They spin between runs, so more than two take cores from the
// parsing for little: entering is a small part of a load.
int npEntryThreads() {
  int n = npLoadThreads();
  return n <= 2 ? 0 : (n < 8 ? 1 : 2);
}

// Parse helpers beside the reader and the scene side, which keep a core each.
int npParseThreads() {
  int n = npLoadThreads();
  return n <= 2 ? (n == 2 ? 1 : 0) : n - 2;
}

// A node table: rows are parsed away from the scene, and the nodes made from
// them by the scene side, in file order.
bool npLoadNodeRuns(NPblockReader& reader, int length, int rowStart, NPcsvTable* table,
                    NPdata* data, NPloadJobs* jobs) {
  try {
    std::shared_ptr<NPparsePool> pool;
    if (jobs) pool = std::make_shared<NPparsePool>(npParseThreads());
    std::shared_ptr<NPentryPool> entry;
    if (jobs && npEntryThreads() > 0) entry = std::make_shared<NPentryPool>(npEntryThreads());
    if (pool) {
      size_t size = static_cast<size_t>(reader.blockSize) + 1;
      reader.fresh = [pool, size] { return pool->Block(size); };
    }
    // Without entry helpers a plan gains nothing.
    bool ahead = entry != nullptr;
    // The line of each run's first character, for runs the pool read itself.
    auto nextLine = std::make_shared<long long>(0);
    auto post = [&](NPstagedRun* run) {
      npSceneJob(jobs, [table, run, data, jobs, pool, entry, nextLine] {
        if (pool) pool->Wait(run);
        if (run->offset >= 0) {
          run->line = *nextLine;
          run->badLine += run->line;
          *nextLine += run->lines;
          if (run->readError && !table->readError) {
            table->readError = true;
            if (run->readError == ENOMEM)
              npPostItem<kNPerr4985NodeTableMemory>(data);
            else
              npPostItem<kNPerr4988Read>(data, run->line, std::strerror(run->readError));
          }
        }
        std::printf("6524 npCSVtoC\n");
        table->rowCount += npCreateRun(*run, kNPmapNode, data, entry.get());
        if (run->bad && table->skipped == 0) table->skippedLine = run->badLine;
        table->skipped += run->bad;
        std::printf("6524 npCSVtoC after\n");
        npReturnRun(jobs, run);
      });
    };
    auto inBlocks = [&](char* rows, int n, long long line, char* block) {
      NPstagedRun* run = npSpareRun(jobs);
      run->line = line;
      run->ahead = ahead;
      run->offset = -1;
      if (pool) {
        run->staged = false;
        run->block = block;
        if (block) {
          run->blockRows = rows;
          run->blockLength = n;
        } else {
          run->text.assign(rows, static_cast<size_t>(n));
        }
        pool->Submit(run);
      } else {
        npStageRun(rows, n, *run);
      }
      post(run);
    };
    if (!pool || reader.size <= 0 || !pool->UseFile(fileno(reader.file))) {
      npForEachRowRun(reader, length, rowStart, inBlocks);
    } else {
      // Runs cut at line ends found by a short look at each cut, so that the
      // pool reads the table itself, in parallel. A row too long for that
      // look leaves the rest of the table to the block reader, whose limits
      // and messages it keeps.
      constexpr long long kLook = kNPrunLook;
      constexpr long long span = kNPrunSpan;
      *nextLine = 1 + npCountLines(reader.buffer, reader.buffer + rowStart);
      std::vector<char> look(static_cast<size_t>(kLook));
      int fd = fileno(reader.file);
      long long at = rowStart;
      while (at < reader.size) {
        long long cut = reader.size;
        if (reader.size - at > span) {
          long long from = at + span - 1;
          ssize_t got = 0;
          do got = pread(fd, look.data(), look.size(), static_cast<off_t>(from));
          while (got < 0 && errno == EINTR);
          const char* end = got > 0 ? npLineEnd(look.data(), look.data() + got) : nullptr;
          if (end && end < look.data() + got) {
            cut = from + (end - look.data()) + 1;
          } else if (got <= 0 || from + got < reader.size) {
            break;
          }
        }
        NPstagedRun* run = npSpareRun(jobs);
        run->ahead = ahead;
        run->staged = false;
        run->block = nullptr;
        run->offset = at;
        run->readLength = static_cast<int>(cut - at);
        pool->Submit(run);
        post(run);
        at = cut;
        reader.total = at;
        reader.Progress();
      }
      if (at < reader.size) {
        long long line = 1;
        for (long long from = 0; from < at;) {
          ssize_t got = pread(fd, look.data(), static_cast<size_t>(std::min<long long>(kLook, at - from)), from);
          if (got <= 0) break;
          line += npCountLines(look.data(), look.data() + got);
          from += got;
        }
        if (std::fseek(reader.file, static_cast<long>(at), SEEK_SET) == 0) {
          size_t n = std::fread(reader.buffer, 1, static_cast<size_t>(reader.blockSize), reader.file);
          reader.total += static_cast<long long>(n);
          reader.firstLine = line;
          if (n > 0) npForEachRowRun(reader, static_cast<int>(n), 0, inBlocks);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr4985NodeTableMemory>(data);
    return false;
  }
  return true;
}

// Other tables: each run of rows is copied for the scene side to read.
bool npLoadOtherRuns(NPblockReader& reader, int length, int rowStart, NPcsvTable* table,
                     NPdata* data, NPloadJobs* jobs) {
  try {
    npForEachRowRun(reader, length, rowStart, [&](char* rows, int n, long long, char*) {
      if (!jobs) {
        npRunRows(table, rows, n, data);
        return;
      }
      auto text = std::make_shared<std::string>(rows, static_cast<size_t>(n));
      npSceneJob(jobs, [table, text, data] {
        npRunRows(table, text->data(), static_cast<int>(text->size()), data);
      });
    });
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr4985TableMemory>(data);
    return false;
  }
  return true;
}

}  // namespace

void npLoadTableFile(const char* path, NPdata* dataRef, NPloadJobs* jobs) {
  NPdata* data = dataRef;
  double start = nposGetTime();
  const int blockSize = kNPfileBlockSize;
  char* buffer = static_cast<char*>(npMalloc(kNPmallocFileBlock, blockSize + 1LL, dataRef));
  if (!buffer) return;

  npPostMsgf(kNPmsgStatus, dataRef, "File Open: %.230s", path ? path : "");
  FILE* file = npOpenTable(path, dataRef);
  if (!file) {
    std::free(buffer);
    return;
  }

  // Shared with the scene jobs, which may run after this returns.
  auto table = std::make_shared<NPcsvTable>(NPcsvTable{0, 0});
  NPblockReader reader{file, buffer, blockSize, false, 0, dataRef, 0, 0, {}};
  struct stat st {};
  if (fstat(fileno(file), &st) == 0) reader.size = st.st_size;
  size_t n = std::fread(buffer, 1, static_cast<size_t>(blockSize), file);
  reader.total = static_cast<long long>(n);
  bool loadRows = n > 0;
  if (loadRows) {
    int length = static_cast<int>(n);
    int headerEnd = 0;
    // A file too short for any Kelp kind may still be a small data table.
    bool shortTable = length < 40 && npImportLooksLikeTable(buffer, length);
    table->kind = shortTable ? 0 : npCSVHeaderKind(buffer, length, &headerEnd);
    reader.quoted = table->kind == kNPmapTag;
    if (table->kind != 0 && n < static_cast<size_t>(blockSize) &&
        !npSkipWhite(buffer + headerEnd, length - headerEnd))
      npPostMsgf(kNPmsgWarn, dataRef, "warn 4982 - table has a header and no rows: %.200s", path);
    switch (table->kind) {
      case 0:
        // Not a Kelp table: a user's own data, imported by column names.
        if (npImportLooksLikeTable(buffer, length)) {
          std::fclose(file);
          std::free(buffer);
          npImportFile(path, dataRef, jobs);
          return;
        }
        npPostMsg("err 4977 - unknown data type", kNPmsgErr, dataRef);
        loadRows = false;
        break;
      case kNPmapGlobals: {
        // Settings change on the opener's thread, between frames.
        std::fclose(file);
        std::free(buffer);
        std::string globals = path;
        npSceneJob(jobs, [globals, data] { npLoadMapCSV(globals.c_str(), data); });
        return;
      }
      case kNPmapChMap:
      case kNPmapTrack: {
        // The channel layer reads these itself, on the opener's thread.
        std::fclose(file);
        std::free(buffer);
        std::string name(path);
        int kind = table->kind;
        npSceneJob(jobs, [name, kind, data] {
          if (kind == kNPmapChMap)
            npLoadChMap(name.c_str(), data);
          else
            npChOpenTracks(name.c_str(), data);
          npChSubscribeAll(data);
        });
        return;
      }
      case kNPmapNode:
        npSceneJob(jobs, [data] {
          npMapSortClear(data);
          data->map.badRowsShown = 0;
        });
        loadRows = npLoadNodeRuns(reader, length, headerEnd, table.get(), data, jobs);
        break;
      default:
        loadRows = npLoadOtherRuns(reader, length, headerEnd, table.get(), data, jobs);
        break;
    }
  }
  std::fclose(file);
  std::free(reader.buffer);  // the one reading ended in
  long long total = reader.total;

  npSceneJob(jobs, [table, total, start, loadRows, data] {
    std::printf("\nTotal Bytes: %lld\n", total);
    if (table->skipped)
      npPostMsgf(kNPmsgWarn, data, "warn 4258 - %d rows with a wrong field count skipped, the first on line %lld",
                 table->skipped, table->skippedLine);
    if (table->kind == kNPmapNode)
      std::printf("Total Nodes: %d\n", table->rowCount);
    else if (table->kind == kNPmapTag)
      std::printf("Total Tags: %d\n", table->rowCount);
    else
      std::printf("Total Rows: %d\n", table->rowCount);
    char msg[kNPmsgLengthMax];
    std::snprintf(msg, sizeof msg, "load time: %f secs", nposGetTime() - start);
    npPostMsg(msg, kNPmsgStatus, data);
    if (!loadRows) return;
    double syncStart = nposGetTime();
    npMapSyncAfterLoad(table->kind, data);
    std::snprintf(msg, sizeof msg, "sync time: %f secs", nposGetTime() - syncStart);
    npPostMsg(msg, kNPmsgStatus, data);
    npShowTool(nullptr, data);
  });
}

//------------------------------------------------------------------------------
// Post-load synchronisation

namespace {
void npTagSync(NPdata* data, int labelledFrom) {
  std::printf("Sort Tags... ");
  if (data->map.nodesReady) {
    std::printf("Sync Tags...\n");
    npSyncTags(data, npLoadThreads(), labelledFrom);
    npPostMsg("Sync Done!", kNPmsgStatus, data);
  } else {
    data->map.tagsReady = 1;
  }
}
}  // namespace

void npMapSyncAfterLoad(int kind, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmap& map = data->map;
  if (kind == kNPmapNode) {
    if (map.nodeRootCount > 0) npSelectNode(map.node[map.nodeRootCount - 1], dataRef);
    std::printf("Map Sort...\n");
    npMapRelink(dataRef, npLoadThreads());
    // The loading flag stays set until the loader is done with the scene:
    // the opener resumes only after the tag sync below.
    bool userRoot = map.nodeRootCount > kNProotFixedCount;
    npSelectNode(userRoot ? map.node[kNProotFixedCount] : map.currentCam, dataRef);
    npHoldCameraView(dataRef);
    map.nodeTablesLoaded++;
    map.nodesReady = 1;
    std::printf("Sync Channel Map...\n");
    npChSubscribeAll(dataRef, npLoadThreads());
    // The nodes of this load were labelled as they were made.
    int labelled = npTagsLoadLabelled(dataRef);
    if (map.tagsReady) {
      std::printf("Tags are READY before nodes...\n");
      npTagSync(data, labelled);
    }
  } else if (kind == kNPmapTag) {
    map.tagsReady = 1;
    if (map.nodesReady) npTagSync(data, 0);
  }
}
