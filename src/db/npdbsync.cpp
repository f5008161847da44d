// AUTO and SYNC of a shared scene.
//
// Side tables in the scene's database:
//   kelp_log   one row per node change: an ever-growing seq, the stored node
//              id, the writer (a random number per AUTO) and its write
//              number, and whether the node went. Readers take what is past
//              their last read; writers find out from it whether a commit
//              whose answer was lost went in.
//   kelp_node  per stored node id, a version counted up by every write of
//              it: the row two writers of one node both touch, so a cluster
//              refuses one of them, which makes the versions of a node follow
//              the commit order (the log's seqs do not across members). It
//              tells a reader which row is later and a refused writer what
//              changed meanwhile.
//   kelp_seq   the next free stored node id: writers take blocks of ids
//              from it, so two Kelps never make the same id.
//
// Sections: types, module state, scene side (stamps, scan, apply),
// connections, the writer, the reader, commands.
#include "db/npdbsync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/nppool.h"
#include "db/npdb.h"
#include "db/npdbint.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "platform/npos.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Types

namespace {

constexpr char kNPnodeTable[] = "node_tbl";
constexpr char kNPtagTable[] = "tag_tbl";
constexpr int kNPdbIdColumns = 9;   // id .. child_count: ids and places in the tree
constexpr int kNPdbRecordColumn = 92;  // record_id
constexpr int kNPdbIdBlock = 256;   // stored ids taken from kelp_seq at once
constexpr int kNPdbInClause = 1000; // ids per IN (...) list
constexpr unsigned kNPdbWorkerTimeout = 5;  // seconds a member may stay silent
constexpr double kNPdbSettleSeconds = 10.0;  // a commit's seq is seen within this
constexpr int kNPdbWriteTries = 6;
constexpr double kNPdbWriteSeconds = 30;

// One changed node as AUTO writes it. Ids are stored ids, or -local for a
// node that gets its stored id in this write.
struct NPdbChange {
  int local = 0;
  int cols[kNPdbIdColumns] = {};
  std::string rest;  // the row from ch_input_id on, as the node table file has it
  bool gone = false;
  bool tagged = false;  // the tag row is written too
  int recordID = 0, tableID = 0;
  std::string title, desc;
  long long base = 0;  // version of the node this Kelp knew when it was edited
};

struct NPdbBatch {
  long long wseq = 0;
  std::vector<NPdbChange> changes;
};

// What a write brought back to the window thread.
struct NPdbWriteResult {
  long long wseq = 0;
  int err = 0;
  std::vector<std::pair<int, int>> made;         // local -> stored of new nodes
  std::vector<std::pair<int, long long>> vers;   // stored -> version the write made
  std::vector<int> overtaken;                    // locals whose edit lost
  int retried = 0;
};

// A row of another writer as SYNC read it.
struct NPdbIncoming {
  int stored = 0;
  long long ver = 0;  // of kelp_node, read with the row
  bool gone = false;
  int cols[kNPdbIdColumns] = {};
  std::string rest;
  bool hasTag = false;
  std::string title, desc;
};

// A worker's own connection to the host's address list.
struct NPdbLink {
  NPdbHost host{};  // a copy of the scene host's settings, never shared
  std::string database;
  bool ready = false;
};

}  // namespace

struct NPdbSync {
  NPdata* data = nullptr;
  std::string name;
  NPdbHost* source = nullptr;
  uint64_t writer = 0;
  // Window thread: the id map between this scene and the database.
  std::vector<int> toStored;            // by local id, -1 for none
  std::unordered_map<int, int> toLocal;  // stored -> local
  std::vector<uint64_t> stamp;           // by local id: what was last written or read, 0 for none
  std::vector<long long> known;          // by local id: version of the last change known
  NPdbSyncCounts counts{};
  double lastWrite = 0;
  bool awaitingSave = false;  // the first AUTO's full save still runs
  std::unordered_set<int> inFlight;     // locals of the write that is out
  std::vector<NPdbIncoming> deferred;   // rows read for them meanwhile
  long long wseq = 0;

  // AUTO worker
  double autoRate = 0;
  std::thread autoThread;
  std::mutex autoLock;
  std::condition_variable autoWake;
  bool autoStop = false;
  std::unique_ptr<NPdbBatch> handed;  // under autoLock
  bool tickQueued = false;            // under autoLock
  NPdbLink autoLink;
  std::vector<int> idPool;  // worker: stored ids taken and not yet used

  // SYNC worker
  double syncRate = 0;
  std::thread syncThread;
  std::mutex syncLock;
  std::condition_variable syncWake;
  bool syncStop = false;
  bool syncNow = false;  // under syncLock
  NPdbLink syncLink;
  long long low = 0;  // worker: every seq up to here was read
  std::unordered_map<long long, double> seen;  // worker: seqs past low and when read
};

//------------------------------------------------------------------------------
// Module state

namespace {

void npdbAutoHalt(NPdata* dataRef, bool flush);
void npdbShowStatus(NPdata* data);

// Records alive, so a mailbox job of one that is gone does nothing (window thread).
std::unordered_set<NPdbSync*>& npdbLiveSyncs() {
  static std::unordered_set<NPdbSync*> live;
  return live;
}

template <class Job>
void npdbPostTo(NPdbSync* sync, Job job) {
  npMailboxPost([sync, job](NPdata*) {
    if (npdbLiveSyncs().count(sync)) job(sync);
  });
}

std::string npdbQuotedText(NPdbHost* host, const std::string& text) {
  std::string out(2 * text.size() + 1, '\0');
  long n = npdbEscape(host, out.data(), text.data(), static_cast<unsigned long>(text.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return "'" + out + "'";
}

std::string npdbJoin(const std::vector<long long>& values, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; i++) {
    if (i > from) out += ',';
    out += std::to_string(values[i]);
  }
  return out;
}

//------------------------------------------------------------------------------
// Scene side: stamps

uint64_t npdbMix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

uint64_t npdbMixBytes(uint64_t h, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    h = npdbMix(h, v);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  return npdbMix(h, tail ^ n);
}

// The nodes AUTO writes: what a save stores, except cameras and the fixed trees.
bool npdbSyncedNode(const NPnode* node, NPdata* data) {
  if (!node || node->type == kNodeCamera || node->type == kNodeHUD) return false;
  return !npInFixedTree(node, data);
}

// A fingerprint of what a node's row and tag hold, selection aside (it is
// each user's own); never 0.
uint64_t npdbNodeStamp(const NPnode* node) {
  const NPnode* farEnd = node->type == kNodeLink ? npNodeChild(node, 0) : nullptr;
  uint64_t h = npdbMix(0x51ed27, static_cast<uint64_t>(node->type));
  h = npdbMix(h, static_cast<uint64_t>(node->parent ? node->parent->id : 0));
  h = npdbMix(h, static_cast<uint64_t>(farEnd ? farEnd->id : 0));
  h = npdbMix(h, static_cast<uint64_t>(node->branchLevel) << 32 | static_cast<uint32_t>(node->childIndex));
  h = npdbMix(h, static_cast<uint64_t>(node->childCount));
  // The saved fields from ch_input_id to record_id lie side by side.
  const char* first = reinterpret_cast<const char*>(&node->chInputID);
  const char* end = reinterpret_cast<const char*>(&node->recordID) + sizeof node->recordID;
  h = npdbMixBytes(h, first, static_cast<size_t>(end - first));
  if (node->tag && node->tag->title) {
    h = npdbMixBytes(h, node->tag->title, std::strlen(node->tag->title));
    h = npdbMixBytes(h, node->tag->desc, strnlen(node->tag->desc, kNPtagDescMax));
  }
  return h ? h : 1;
}

void npdbGrow(NPdbSync* sync) {
  size_t want = static_cast<size_t>(std::min(npLastNodeID() + 1, kNPnodeMax));
  if (sync->stamp.size() >= want) return;
  sync->stamp.resize(want, 0);
  sync->known.resize(want, 0);
  sync->toStored.resize(want, -1);
}

void npdbMap(NPdbSync* sync, int local, int stored) {
  npdbGrow(sync);
  if (local <= 0 || local >= static_cast<int>(sync->toStored.size())) return;
  sync->toStored[local] = stored;
  sync->toLocal[stored] = local;
}

int npdbStoredOf(NPdbSync* sync, const NPnode* node) {
  if (!node || node->id <= 0 || node->id >= static_cast<int>(sync->toStored.size())) return 0;
  int stored = sync->toStored[node->id];
  return stored >= 0 ? stored : -node->id;
}

int npdbThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// The current stamp of every synced node (0 where none), over the pool.
std::vector<uint64_t> npdbStampScene(NPdata* data) {
  int last = std::min(npLastNodeID(), kNPnodeMax - 1);
  std::vector<uint64_t> now(static_cast<size_t>(last + 1), 0);
  npForIdChunks(1, last + 1, 1 << 15, npdbThreads(), [&](int, int from, int to) {
    for (int id = from; id < to; id++) {
      NPnode* node = data->map.nodeID[id];
      if (npdbSyncedNode(node, data)) now[static_cast<size_t>(id)] = npdbNodeStamp(node);
    }
  });
  return now;
}

// The row of a node with stored ids in its id columns.
NPdbChange npdbChangeOf(NPdbSync* sync, NPnode* node, NPdata* data) {
  NPdbChange c;
  c.local = node->id;
  char row[kNPnodeRowMax];
  int saved = data->io.bytesWritten;
  int length = npWriteNodeRow(row, node, data);
  data->io.bytesWritten = saved;
  if (length > 0 && row[length - 1] == '\n') length--;
  int commas = 0, at = 0;
  while (at < length && commas < kNPdbIdColumns)
    if (row[at++] == ',') commas++;
  c.rest.assign(row + at, static_cast<size_t>(length - at));
  NPnode* farEnd = node->type == kNodeLink ? npNodeChild(node, 0) : nullptr;
  int self = npdbStoredOf(sync, node);
  c.cols[0] = self;
  c.cols[1] = node->type;
  c.cols[2] = self;
  c.cols[3] = node->selected;
  c.cols[4] = node->parent && node->parent != data->map.node[kNProotNull] ? npdbStoredOf(sync, node->parent) : 0;
  c.cols[5] = node->branchLevel;
  c.cols[6] = farEnd ? npdbStoredOf(sync, farEnd) : 0;
  c.cols[7] = node->childIndex;
  c.cols[8] = node->childCount;
  if (node->tag && node->tag->title && node->recordID != 0) {
    c.tagged = true;
    c.recordID = node->recordID;
    c.tableID = node->tableID;
    c.title.assign(node->tag->title, strnlen(node->tag->title, 250));
    c.desc.assign(node->tag->desc, strnlen(node->tag->desc, kNPtagDescMax));
  }
  return c;
}

//------------------------------------------------------------------------------
// Scene side: scan

// The nodes whose stamp differs from the last written one; their stamps
// become the new last written ones.
std::unique_ptr<NPdbBatch> npdbScan(NPdbSync* sync, NPdata* data) {
  npdbGrow(sync);
  std::vector<uint64_t> now = npdbStampScene(data);
  auto batch = std::make_unique<NPdbBatch>();
  size_t ids = std::max(now.size(), sync->stamp.size());
  for (size_t id = 1; id < ids; id++) {
    uint64_t was = id < sync->stamp.size() ? sync->stamp[id] : 0;
    uint64_t is = id < now.size() ? now[id] : 0;
    if (was == is) continue;
    if (is == 0) {
      NPdbChange c;
      c.local = static_cast<int>(id);
      c.gone = true;
      c.cols[0] = sync->toStored[id];
      c.base = sync->known[id];
      if (c.cols[0] >= 0) batch->changes.push_back(std::move(c));
    } else {
      NPdbChange c = npdbChangeOf(sync, data->map.nodeID[id], data);
      c.base = sync->known[id];
      batch->changes.push_back(std::move(c));
    }
    sync->stamp[id] = is;
  }
  if (batch->changes.empty()) return nullptr;
  batch->wseq = ++sync->wseq;
  return batch;
}

// Every synced node of the scene counts as written: after a full save, or a
// load of the database (the load's id map names their stored ids).
void npdbTakeScene(NPdbSync* sync, bool identity, NPdata* data) {
  sync->toLocal.clear();
  sync->stamp.assign(0, 0);
  sync->toStored.assign(0, -1);
  sync->known.assign(0, 0);
  npdbGrow(sync);
  std::vector<uint64_t> now = npdbStampScene(data);
  const int* idMap = data->io.db.idMap;
  if (!identity && idMap) {
    for (int stored = 0; stored < kNPnodeMax; stored++)
      if (idMap[stored] > 0) npdbMap(sync, idMap[stored], stored);
  }
  for (size_t id = 1; id < now.size(); id++) {
    if (!now[id]) continue;
    if (identity) npdbMap(sync, static_cast<int>(id), static_cast<int>(id));
    if (sync->toStored[id] >= 0) sync->stamp[id] = now[id];
  }
}

//------------------------------------------------------------------------------
// Scene side: apply

void npdbSetTag(NPnode* node, const NPdbIncoming& in) {
  if (!in.hasTag || !node->tag) return;
  npTagSetTitle(node->tag, in.title.c_str());
  std::snprintf(node->tag->desc, sizeof node->tag->desc, "%s", in.desc.c_str());
  npUpdateTagText(node->tag);
}

NPnode* npdbLocalOf(NPdbSync* sync, int stored, NPdata* data) {
  auto it = sync->toLocal.find(stored);
  if (it == sync->toLocal.end()) return nullptr;
  return it->second > 0 && it->second < kNPnodeMax ? data->map.nodeID[it->second] : nullptr;
}

// Rows of other writers, in the order they committed. A node with a local
// edit AUTO has not yet written keeps it: that write commits later and wins.
// A node AUTO is writing now waits for the write's seq to tell which is later,
// and a node being dragged for the drag's end.
void npdbApply(NPdbSync* sync, std::vector<NPdbIncoming>& rows) {
  NPdata* data = sync->data;
  npdbGrow(sync);
  std::vector<NPnode*> touched;
  bool autoOn = sync->counts.autoOn;
  // Held rows are older than these, so they go first.
  bool dragging = data->io.mouse.buttonL || data->io.mouse.buttonR;
  std::vector<NPdbIncoming> held;
  if (!sync->counts.writing && !dragging) held.swap(sync->deferred);
  std::vector<NPdbIncoming*> waiting;
  for (NPdbIncoming& in : held) waiting.push_back(&in);
  for (NPdbIncoming& in : rows) waiting.push_back(&in);
  // Children made with their parent come in any order: rounds until none is left.
  for (bool last = false; !waiting.empty();) {
    std::vector<NPdbIncoming*> later;
    for (NPdbIncoming* row : waiting) {
      NPdbIncoming& in = *row;
      NPnode* node = npdbLocalOf(sync, in.stored, data);
      int local = node ? node->id : 0;
      // A node the user drags stays under the pointer until the drag ends.
      if (node && (sync->inFlight.count(local) || (dragging && node->selected))) {
        sync->deferred.push_back(std::move(in));
        continue;
      }
      if (node && sync->known[local] >= in.ver) continue;
      if (node && autoOn && sync->stamp[local] && npdbNodeStamp(node) != sync->stamp[local]) {
        sync->known[local] = in.ver;
        continue;
      }
      if (in.gone) {
        if (!node) continue;
        npNodeDelete(node, data);
        sync->toLocal.erase(in.stored);
        sync->toStored[local] = -1;
        sync->stamp[local] = 0;
        sync->counts.applied++;
        continue;
      }
      if (!node) {
        NPnode* parent = in.cols[4] ? npdbLocalOf(sync, in.cols[4], data) : nullptr;
        NPnode* farEnd = in.cols[1] == kNodeLink ? npdbLocalOf(sync, in.cols[6], data) : nullptr;
        if (!last && ((in.cols[4] && !parent) || (in.cols[1] == kNodeLink && !farEnd))) {
          later.push_back(row);
          continue;
        }
        if (in.cols[1] == kNodeLink)
          node = parent && farEnd ? npNodeNewLink(parent, farEnd, data) : nullptr;
        else if (in.cols[1] != kNodeCamera && in.cols[1] != kNodeHUD)
          node = npNodeNew(in.cols[1], parent, data);
        if (!node) continue;
        npdbMap(sync, node->id, in.stored);
      }
      npdbSetNodeFields(in.rest.c_str(), in.cols[7], node, data);
      npdbSetTag(node, in);
      sync->known[node->id] = in.ver;
      touched.push_back(node);
      if (node->parent) touched.push_back(node->parent);
      sync->counts.applied++;
    }
    last = later.size() == waiting.size();
    waiting.swap(later);
  }
  // What was read counts as written: AUTO does not send it back.
  npdbGrow(sync);
  for (NPnode* node : touched)
    if (data->map.nodeID[node->id] == node && sync->toStored[node->id] >= 0 && npdbSyncedNode(node, data))
      sync->stamp[node->id] = npdbNodeStamp(node);
}

//------------------------------------------------------------------------------
// Connections

bool npdbLinkLost(NPdbHost* host) {
  if (!host->conn) return true;
  unsigned err = host->funcSet->errNo(host->conn);
  return err >= 2000 && err < 3000;
}

std::string npdbMemberName(NPdbHost* host) {
  char address[kNPdbAddressMax];
  unsigned port = 0;
  npdbMemberAddress(host, host->member, address, sizeof address, &port);
  return std::string(address) + ":" + std::to_string(port);
}

// Creates what the side tables need; safe to run again and from several Kelps.
int npdbEnsureTables(NPdbHost* host) {
  static const char* const kStatements[] = {
      "CREATE TABLE IF NOT EXISTS kelp_log (seq BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, node INT NOT NULL, "
      "writer BIGINT UNSIGNED NOT NULL, wseq BIGINT NOT NULL, gone TINYINT NOT NULL, KEY kelp_write (writer, wseq)) "
      "ENGINE=InnoDB",
      "CREATE TABLE IF NOT EXISTS kelp_node (id INT NOT NULL PRIMARY KEY, seq BIGINT NOT NULL, ver BIGINT NOT NULL) "
      "ENGINE=InnoDB",
      "CREATE TABLE IF NOT EXISTS kelp_seq (name VARCHAR(16) NOT NULL PRIMARY KEY, next BIGINT NOT NULL) "
      "ENGINE=InnoDB",
      "CREATE INDEX IF NOT EXISTS kelp_id ON node_tbl (id)",
      "CREATE INDEX IF NOT EXISTS kelp_record ON tag_tbl (record_id)",
      "INSERT IGNORE INTO kelp_seq VALUES ('node', 1)",
      "UPDATE kelp_seq SET next = GREATEST(next, (SELECT COALESCE(MAX(id), 0) + 1 FROM node_tbl)) "
      "WHERE name = 'node'"};
  for (const char* statement : kStatements) {
    int err = 0;
    // Two Kelps bumping the id counter at once: the cluster refuses one, which tries again.
    for (int attempt = 0; attempt < 5; attempt++) {
      err = npdbExec(host, statement, static_cast<unsigned long>(std::strlen(statement)));
      if (!err || !host->conn || host->funcSet->errNo(host->conn) != 1213) break;
    }
    if (err) return err;
  }
  return 0;
}

// Connects the worker's link (moving along the address list from the member
// after a failed one), selects the database and makes the side tables.
bool npdbLinkUp(NPdbSync* sync, NPdbLink* link, bool moveOn, const char* who) {
  NPdbHost* host = &link->host;
  if (link->ready && !moveOn) return true;
  std::string before = host->conn ? npdbMemberName(host) : "";
  link->ready = false;
  if (moveOn) host->member++;
  if (npdbConnect(host) != 0) return false;
  if (!before.empty() && npdbMemberName(host) != before) {
    std::string text = std::string(who) + ": lost DB host " + before + ", moved to " + npdbMemberName(host);
    npdbPostTo(sync, [text](NPdbSync* s) {
      s->counts.moves++;
      npPostMsg(text.c_str(), kNPmsgWarn, s->data);
    });
  }
  if (npdbUseLocked(host, link->database.c_str()) != 0 || npdbEnsureTables(host) != 0) return false;
  link->ready = true;
  return true;
}

void npdbLinkInit(NPdbLink* link, NPdbHost* source, const std::string& database) {
  link->host.type[0] = '\0';
  std::snprintf(link->host.type, sizeof link->host.type, "%s", source->type);
  std::snprintf(link->host.ip, sizeof link->host.ip, "%s", source->ip);
  std::snprintf(link->host.user, sizeof link->host.user, "%s", source->user);
  std::snprintf(link->host.password, sizeof link->host.password, "%s", source->password);
  link->host.port = source->port;
  {
    std::lock_guard<std::mutex> guard(source->lock);
    link->host.member = source->member;
  }
  link->host.funcSet = source->funcSet;
  link->host.plainWarned = 1;
  link->host.readTimeout = kNPdbWorkerTimeout;
  link->database = database;
}

void npdbLinkClose(NPdbLink* link) {
  if (link->host.conn && link->host.funcSet) link->host.funcSet->close(link->host.conn);
  link->host.conn = nullptr;
  link->ready = false;
}

// The first column of each row of a statement, as numbers.
bool npdbNumbers(NPdbHost* host, const std::string& statement, std::vector<long long>* out) {
  return npdbEachResultRow(host, statement, 0, [out](char** row, unsigned long*) {
           out->push_back(row[0] ? std::atoll(row[0]) : 0);
           return true;
         }) >= 0;
}

//------------------------------------------------------------------------------
// The writer

// Stored ids for the new nodes of a batch, from the worker's pool, which
// takes blocks from kelp_seq.
bool npdbTakeIds(NPdbSync* sync, NPdbHost* host, size_t count, std::vector<int>* ids) {
  while (sync->idPool.size() < count) {
    int block = std::max<int>(kNPdbIdBlock, static_cast<int>(count - sync->idPool.size()));
    std::vector<long long> next;
    if (npdbExec(host, "UPDATE kelp_seq SET next = LAST_INSERT_ID(next + " + std::to_string(block) +
                           ") WHERE name = 'node'") != 0 ||
        !npdbNumbers(host, "SELECT LAST_INSERT_ID()", &next) || next.empty())
      return false;
    for (long long id = next[0] - block; id < next[0]; id++) sync->idPool.push_back(static_cast<int>(id));
  }
  ids->assign(sync->idPool.end() - static_cast<long>(count), sync->idPool.end());
  sync->idPool.resize(sync->idPool.size() - count);
  return true;
}

// Whether the write of (writer, wseq) is in the database.
int npdbCommitted(NPdbSync* sync, NPdbHost* host, long long wseq) {
  std::vector<long long> n;
  if (!npdbNumbers(host, "SELECT COUNT(*) FROM kelp_log WHERE writer = " + std::to_string(sync->writer) +
                             " AND wseq = " + std::to_string(wseq), &n) || n.empty())
    return -1;
  return n[0] > 0 ? 1 : 0;
}

// Many-row statements kept well under the server's packet limit.
struct NPdbRows {
  std::string head;
  std::vector<std::string> statements;
  void Add(const std::string& row) {
    if (statements.empty() || statements.back().size() > (1u << 20)) statements.push_back(head);
    else statements.back() += ',';
    statements.back() += row;
  }
};

// The statements of one write, in one transaction.
std::vector<std::string> npdbWriteStatements(NPdbSync* sync, NPdbHost* host, const NPdbBatch& batch,
                                             const std::unordered_map<int, int>& made) {
  auto stored = [&](int id) {
    if (id >= 0) return id;
    auto it = made.find(-id);
    return it == made.end() ? 0 : it->second;
  };
  NPdbRows log{"INSERT INTO kelp_log (node, writer, wseq, gone) VALUES ", {}};
  NPdbRows rows{"INSERT INTO " + npdbQuoted(kNPnodeTable) + " VALUES ", {}};
  NPdbRows tags{"INSERT INTO " + npdbQuoted(kNPtagTable) + " VALUES ", {}};
  std::vector<long long> ids, records;
  std::string who = std::to_string(sync->writer) + "," + std::to_string(batch.wseq);
  std::string row;
  for (const NPdbChange& c : batch.changes) {
    int self = stored(c.cols[0]);
    ids.push_back(self);
    log.Add("(" + std::to_string(self) + "," + who + "," + (c.gone ? "1)" : "0)"));
    if (c.gone) continue;
    row = '(';
    for (int i = 0; i < kNPdbIdColumns; i++) {
      bool isId = i == 0 || i == 2 || i == 4 || i == 6;
      row += std::to_string(isId ? stored(c.cols[i]) : c.cols[i]) + ",";
    }
    rows.Add(row + c.rest + ")");
    if (c.tagged) {
      records.push_back(c.recordID);
      tags.Add("(" + std::to_string(self) + "," + std::to_string(c.recordID) + "," + std::to_string(c.tableID) +
               "," + npdbQuotedText(host, c.title) + "," + npdbQuotedText(host, c.desc) + ")");
    }
  }
  std::vector<std::string> out = {"START TRANSACTION"};
  out.insert(out.end(), log.statements.begin(), log.statements.end());
  for (size_t i = 0; i < ids.size(); i += kNPdbInClause)
    out.push_back("DELETE FROM " + npdbQuoted(kNPnodeTable) + " WHERE id IN (" +
                  npdbJoin(ids, i, std::min(ids.size(), i + kNPdbInClause)) + ")");
  for (size_t i = 0; i < records.size(); i += kNPdbInClause)
    out.push_back("DELETE FROM " + npdbQuoted(kNPtagTable) + " WHERE record_id IN (" +
                  npdbJoin(records, i, std::min(records.size(), i + kNPdbInClause)) + ")");
  out.insert(out.end(), rows.statements.begin(), rows.statements.end());
  out.insert(out.end(), tags.statements.begin(), tags.statements.end());
  out.push_back("INSERT INTO kelp_node (id, seq, ver) SELECT node, seq, 1 FROM kelp_log WHERE writer = " +
                std::to_string(sync->writer) + " AND wseq = " + std::to_string(batch.wseq) +
                " ON DUPLICATE KEY UPDATE seq = VALUES(seq), ver = ver + 1");
  return out;
}

// The versions kelp_node holds for ids (the caller's snapshot).
bool npdbVersions(NPdbHost* host, const std::vector<long long>& ids, std::vector<std::pair<int, long long>>* out) {
  for (size_t i = 0; i < ids.size(); i += kNPdbInClause) {
    std::string sql = "SELECT id, ver FROM kelp_node WHERE id IN (" +
                      npdbJoin(ids, i, std::min(ids.size(), i + kNPdbInClause)) + ")";
    if (npdbEachResultRow(host, sql, 2, [out](char** row, unsigned long*) {
          out->emplace_back(std::atoi(row[0]), std::atoll(row[1]));
          return true;
        }) < 0)
      return false;
  }
  return true;
}

std::vector<long long> npdbBatchIds(const NPdbBatch& batch, const std::unordered_map<int, int>& made) {
  std::vector<long long> ids;
  for (const NPdbChange& c : batch.changes) {
    auto it = made.find(c.local);
    ids.push_back(c.cols[0] >= 0 ? c.cols[0] : it == made.end() ? 0 : it->second);
  }
  return ids;
}

// After a refusal: the changes of nodes another writer committed since this
// Kelp knew them are dropped (their value stands); the rest go again.
bool npdbDropOvertaken(NPdbSync* sync, NPdbHost* host, NPdbBatch* batch, NPdbWriteResult* result) {
  std::vector<long long> ids;
  for (const NPdbChange& c : batch->changes)
    if (c.cols[0] >= 0) ids.push_back(c.cols[0]);
  std::vector<std::pair<int, long long>> vers;
  if (!npdbVersions(host, ids, &vers)) return false;
  std::unordered_map<int, long long> now(vers.begin(), vers.end());
  auto& changes = batch->changes;
  changes.erase(std::remove_if(changes.begin(), changes.end(),
                               [&](const NPdbChange& c) {
                                 auto it = c.cols[0] >= 0 ? now.find(c.cols[0]) : now.end();
                                 bool lost = it != now.end() && it->second != c.base;
                                 if (lost) result->overtaken.push_back(c.local);
                                 return lost;
                               }),
                changes.end());
  (void)sync;
  return true;
}

// Sends one batch until it is in: a lost connection moves along the address
// list and asks whether the commit went in before sending it again.
NPdbWriteResult npdbWrite(NPdbSync* sync, NPdbBatch& batch) {
  NPdbWriteResult result;
  result.wseq = batch.wseq;
  NPdbLink* link = &sync->autoLink;
  NPdbHost* host = &link->host;
  std::unordered_map<int, int> made;
  bool moveOn = false, unsure = false, sent = false;
  // Past the deadline the changes wait for the next tick, so AUTO off and
  // shutdown never hang on a cluster that is gone.
  double deadline = nposGetTime() + kNPdbWriteSeconds;
  for (int attempt = 0; attempt < kNPdbWriteTries * 4 && nposGetTime() < deadline; attempt++) {
    if (attempt && !moveOn) std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    if (!npdbLinkUp(sync, link, moveOn, "AUTO")) {
      moveOn = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    moveOn = false;
    if (unsure) {
      int in = npdbCommitted(sync, host, batch.wseq);
      if (in < 0) {
        moveOn = npdbLinkLost(host);
        continue;
      }
      unsure = false;
      if ((sent = in == 1)) break;
      result.retried++;
    }
    std::vector<int> news;
    for (const NPdbChange& c : batch.changes)
      if (c.cols[0] < 0 && !made.count(c.local)) news.push_back(c.local);
    std::vector<int> ids;
    if (!npdbTakeIds(sync, host, news.size(), &ids)) {
      moveOn = npdbLinkLost(host);
      continue;
    }
    for (size_t i = 0; i < news.size(); i++) made[news[i]] = ids[i];
    if ((sent = batch.changes.empty())) break;
    std::vector<std::string> statements = npdbWriteStatements(sync, host, batch, made);
    int err = 0;
    size_t i = 0;
    for (; i < statements.size() && !err; i++) err = npdbExec(host, statements[i]);
    // The versions this write gives its nodes, read before it commits.
    result.vers.clear();
    if (!err && !npdbVersions(host, npdbBatchIds(batch, made), &result.vers)) err = 5593;
    i++;
    if (!err) err = npdbExec(host, "COMMIT");
    if ((sent = !err)) break;
    unsigned code = host->conn ? host->funcSet->errNo(host->conn) : 2006;
    if (npdbLinkLost(host)) {
      // Only a COMMIT that got no answer may have gone in.
      unsure = i > statements.size();
      moveOn = true;
      continue;
    }
    static const char kRollback[] = "ROLLBACK";
    host->funcSet->realQuery(host->conn, kRollback, sizeof kRollback - 1);
    // 1213: refused by the cluster's certification or a deadlock.
    if (code == 1213 || code == 1205) {
      result.retried++;
      if (!npdbDropOvertaken(sync, host, &batch, &result)) moveOn = npdbLinkLost(host);
      continue;
    }
    result.err = static_cast<int>(code ? code : 5576);
    for (auto& m : made) result.made.push_back(m);
    return result;
  }
  // Ids taken stay the nodes' ids, also for a write sent again later.
  for (auto& m : made) result.made.push_back(m);
  if (!sent) {
    result.err = 5583;
    return result;
  }
  return result;
}

// Window thread: a write came back.
void npdbWritten(NPdbSync* sync, NPdbWriteResult& result, const NPdbBatch& batch) {
  sync->counts.writing = false;
  sync->inFlight.clear();
  npdbGrow(sync);
  for (auto& [local, stored] : result.made) npdbMap(sync, local, stored);
  if (result.err) {
    // What did not go in is found by the next scan again.
    for (const NPdbChange& c : batch.changes) sync->stamp[c.local] = c.gone ? 1 : 0;
    npPostMsgf(kNPmsgErr, sync->data, "err 5630 - AUTO write to %.64s failed, code %d: kept for the next one",
               sync->name.c_str(), result.err);
  } else {
    std::unordered_map<int, int> localOf;
    for (const NPdbChange& c : batch.changes) {
      int stored = c.cols[0] >= 0 ? c.cols[0] : sync->toStored[c.local];
      localOf[stored] = c.local;
      if (c.gone) {
        sync->toLocal.erase(stored);
        sync->toStored[c.local] = -1;
      }
    }
    for (auto& [stored, ver] : result.vers) {
      auto it = localOf.find(stored);
      if (it != localOf.end()) sync->known[it->second] = ver;
    }
    sync->counts.written += static_cast<long long>(batch.changes.size());
    sync->counts.writes++;
    sync->counts.retried += result.retried;
    if (!result.overtaken.empty()) {
      sync->counts.overtaken += static_cast<long long>(result.overtaken.size());
      npPostMsgf(kNPmsgWarn, sync->data, "AUTO: %zu local edits overtaken by other writers (%lld in all)",
                 result.overtaken.size(), sync->counts.overtaken);
      // The winner's value shows at the next SYNC.
      for (int local : result.overtaken) sync->known[local] = 0;
      npdbShowStatus(sync->data);
    }
    sync->lastWrite = nposGetTime();
    sync->data->io.db.syncWriteTime = sync->lastWrite;
  }
  if (!sync->deferred.empty()) {
    std::vector<NPdbIncoming> rows;
    rows.swap(sync->deferred);
    npdbApply(sync, rows);
  }
}

void npdbHandOver(NPdbSync* sync, std::unique_ptr<NPdbBatch> batch) {
  if (!batch) return;
  sync->counts.writing = true;
  for (const NPdbChange& c : batch->changes) sync->inFlight.insert(c.local);
  std::lock_guard<std::mutex> hold(sync->autoLock);
  sync->handed = std::move(batch);
  sync->autoWake.notify_all();
}

// Window thread: the AUTO tick. Scans once the first save is in, and hands
// the changes to the worker; a write that is out makes the next tick wait.
void npdbAutoTick(NPdbSync* sync) {
  NPdata* data = sync->data;
  {
    std::lock_guard<std::mutex> hold(sync->autoLock);
    sync->tickQueued = false;
  }
  if (sync->awaitingSave) {
    if (data->io.db.saveJob) return;
    sync->awaitingSave = false;
    if (std::strcmp(data->io.db.activeName, sync->name.c_str()) != 0) {
      npPostMsgf(kNPmsgErr, data, "err 5631 - AUTO off: the first save of %.64s failed", sync->name.c_str());
      npdbAutoHalt(data, false);
      return;
    }
  }
  if (sync->counts.writing || !sync->counts.autoOn) return;
  npdbHandOver(sync, npdbScan(sync, data));
}

void npdbAutoLoop(NPdbSync* sync) {
  using Clock = std::chrono::steady_clock;
  auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sync->autoRate));
  auto next = Clock::now() + period;
  std::unique_lock<std::mutex> hold(sync->autoLock);
  for (;;) {
    sync->autoWake.wait_until(hold, next, [&] { return sync->autoStop || sync->handed; });
    if (sync->handed) {
      std::shared_ptr<NPdbBatch> batch(sync->handed.release());
      hold.unlock();
      auto result = std::make_shared<NPdbWriteResult>(npdbWrite(sync, *batch));
      npdbPostTo(sync, [result, batch](NPdbSync* s) { npdbWritten(s, *result, *batch); });
      hold.lock();
      continue;
    }
    if (sync->autoStop) break;
    if (Clock::now() >= next) {
      next += period;
      if (next < Clock::now()) next = Clock::now() + period;
      if (!sync->tickQueued) {
        sync->tickQueued = true;
        npdbPostTo(sync, npdbAutoTick);
      }
    }
  }
}

//------------------------------------------------------------------------------
// The reader

// The rows, versions and tags of stored ids (the caller's snapshot); an id
// without a row is gone.
bool npdbReadRows(NPdbHost* host, const std::vector<long long>& ids, std::unordered_map<int, NPdbIncoming>* rows,
                  std::unordered_map<int, long long>* vers) {
  std::unordered_map<long long, int> byRecord;
  for (size_t i = 0; i < ids.size(); i += kNPdbInClause) {
    std::string where = " WHERE id IN (" + npdbJoin(ids, i, std::min(ids.size(), i + kNPdbInClause)) + ")";
    if (npdbEachNodeRowWhere(host, kNPnodeTable, where, [&](char** row, unsigned long* lengths) {
          NPdbIncoming in;
          for (int c = 0; c < kNPdbIdColumns; c++) in.cols[c] = row[c] ? std::atoi(row[c]) : 0;
          for (int c = kNPdbIdColumns; c <= kNPdbRecordColumn + 1; c++) {
            if (c > kNPdbIdColumns) in.rest += ',';
            if (row[c]) in.rest.append(row[c], lengths[c]);
          }
          in.rest += '\n';
          in.stored = in.cols[0];
          int record = row[kNPdbRecordColumn] ? std::atoi(row[kNPdbRecordColumn]) : 0;
          if (record) byRecord[record] = in.stored;
          (*rows)[in.stored] = std::move(in);
          return true;
        }) < 0)
      return false;
  }
  std::vector<std::pair<int, long long>> pairs;
  if (!npdbVersions(host, ids, &pairs)) return false;
  vers->insert(pairs.begin(), pairs.end());
  std::vector<long long> records;
  for (auto& [record, stored] : byRecord) records.push_back(record);
  for (size_t i = 0; i < records.size(); i += kNPdbInClause) {
    std::string sql = "SELECT record_id, title, description FROM " + npdbQuoted(kNPtagTable) +
                      " WHERE record_id IN (" + npdbJoin(records, i, std::min(records.size(), i + kNPdbInClause)) + ")";
    if (npdbEachResultRow(host, sql, 3, [&](char** row, unsigned long* lengths) {
          auto it = byRecord.find(std::atoll(row[0]));
          if (it == byRecord.end()) return true;
          NPdbIncoming& in = (*rows)[it->second];
          in.hasTag = true;
          in.title.assign(row[1] ? row[1] : "", row[1] ? lengths[1] : 0);
          in.desc.assign(row[2] ? row[2] : "", row[2] ? lengths[2] : 0);
          return true;
        }) < 0)
      return false;
  }
  return true;
}

// The nodes other writers changed past the last read, as their rows are now.
bool npdbRead(NPdbSync* sync, std::vector<NPdbIncoming>* out) {
  NPdbHost* host = &sync->syncLink.host;
  double now = nposGetTime();
  std::vector<long long> fresh;
  // Each node once, in the order of its latest change.
  std::unordered_map<int, long long> latest;
  if (npdbEachResultRow(host,
                        "SELECT seq, node, writer FROM kelp_log WHERE seq > " + std::to_string(sync->low) +
                            " ORDER BY seq",
                        3, [&](char** row, unsigned long*) {
                          long long seq = std::atoll(row[0]);
                          if (sync->seen.count(seq)) return true;
                          fresh.push_back(seq);
                          if (std::strtoull(row[2], nullptr, 10) != sync->writer) latest[std::atoi(row[1])] = seq;
                          return true;
                        }) < 0)
    return false;
  std::vector<std::pair<long long, int>> order;
  for (auto& [node, seq] : latest) order.emplace_back(seq, node);
  std::sort(order.begin(), order.end());
  std::vector<long long> ids;
  for (auto& [seq, node] : order) ids.push_back(node);
  std::unordered_map<int, NPdbIncoming> rows;
  std::unordered_map<int, long long> vers;
  if (!ids.empty()) {
    // Rows, versions and tags of one moment: a commit between them would pair
    // a row with another write's version.
    if (npdbExec(host, "START TRANSACTION WITH CONSISTENT SNAPSHOT") != 0) return false;
    bool read = npdbReadRows(host, ids, &rows, &vers);
    static const char kEnd[] = "COMMIT";
    host->funcSet->realQuery(host->conn, kEnd, sizeof kEnd - 1);
    if (!read) return false;
  }
  for (long long id : ids) {
    auto it = rows.find(static_cast<int>(id));
    NPdbIncoming in = it == rows.end() ? NPdbIncoming{} : std::move(it->second);
    in.gone = it == rows.end();
    in.stored = static_cast<int>(id);
    auto ver = vers.find(static_cast<int>(id));
    in.ver = ver == vers.end() ? 0 : ver->second;
    out->push_back(std::move(in));
  }
  // Seqs of commits still on their way may lie below ones read already:
  // the low mark stays behind for a while.
  for (long long seq : fresh) sync->seen[seq] = now;
  long long settled = sync->low;
  for (auto& [seq, at] : sync->seen)
    if (now - at > kNPdbSettleSeconds) settled = std::max(settled, seq);
  for (auto it = sync->seen.begin(); it != sync->seen.end();)
    it = it->first <= settled ? sync->seen.erase(it) : std::next(it);
  sync->low = settled;
  return true;
}

void npdbSyncLoop(NPdbSync* sync) {
  auto period = std::chrono::duration<double>(sync->syncRate);
  std::unique_lock<std::mutex> hold(sync->syncLock);
  bool moveOn = false, failed = false;
  while (!sync->syncStop) {
    // A failed read tries again soon, not a whole RATE later.
    auto wait = failed ? std::min(period, std::chrono::duration<double>(0.5)) : period;
    sync->syncWake.wait_for(hold, wait, [&] { return sync->syncStop || sync->syncNow; });
    if (sync->syncStop) break;
    sync->syncNow = false;
    hold.unlock();
    auto rows = std::make_shared<std::vector<NPdbIncoming>>();
    bool ok = npdbLinkUp(sync, &sync->syncLink, moveOn, "SYNC") && npdbRead(sync, rows.get());
    moveOn = !ok && npdbLinkLost(&sync->syncLink.host);
    failed = !ok;
    if (!ok && !moveOn) sync->syncLink.ready = false;
    // Also without rows: rows held back during a drag go in once it ends.
    if (ok) npdbPostTo(sync, [rows](NPdbSync* s) { npdbApply(s, *rows); });
    hold.lock();
  }
}

//------------------------------------------------------------------------------
// Commands

NPdbSync* npdbSyncRecord(NPdata* data, const char* name, NPdbHost* host) {
  NPdbs& dbs = data->io.db;
  if (dbs.sync && dbs.sync->name != name) {
    if (dbs.sync->counts.autoOn || dbs.sync->counts.syncOn) {
      npPostMsgf(kNPmsgConsole, data, "AUTO and SYNC run on %.64s: turn them off first", dbs.sync->name.c_str());
      return nullptr;
    }
    npdbSyncClose(data);
  }
  if (!dbs.sync) {
    auto* sync = new NPdbSync;
    sync->data = data;
    sync->name = name;
    sync->source = host;
    std::random_device random;
    sync->writer = (static_cast<uint64_t>(random()) << 32 | random()) & 0x7fffffffffffffffull;
    npdbLiveSyncs().insert(sync);
    dbs.sync = sync;
  }
  return dbs.sync;
}

void npdbShowStatus(NPdata* data) {
  NPdbs& dbs = data->io.db;
  NPdbSync* sync = dbs.sync;
  dbs.syncStatus[0] = '\0';
  if (!sync || (!sync->counts.autoOn && !sync->counts.syncOn)) return;
  int n = std::snprintf(dbs.syncStatus, sizeof dbs.syncStatus, "%s%s%s %.40s", sync->counts.autoOn ? "AUTO" : "",
                        sync->counts.autoOn && sync->counts.syncOn ? "+" : "", sync->counts.syncOn ? "SYNC" : "",
                        sync->name.c_str());
  if (sync->counts.overtaken > 0 && n > 0 && n < kNPdbSyncStatusMax)
    std::snprintf(dbs.syncStatus + n, sizeof dbs.syncStatus - static_cast<size_t>(n), ", %lld edits overtaken",
                  sync->counts.overtaken);
}

// Whether this Kelp's scene is the database's: it loaded or saved it.
bool npdbOwnScene(const char* name, NPdata* data) {
  NPdbs& dbs = data->io.db;
  return dbs.activeDB && dbs.idMap && std::strcmp(dbs.activeName, name) == 0;
}

bool npdbRateAllowed(double rate, NPdata* data) {
  if (rate >= 0.2 && rate <= 3600) return true;
  npPostMsg("RATE is 0.2 to 3600 seconds (0 turns it off)", kNPmsgConsole, data);
  return false;
}

// Parses "name RATE secs [force]" / "name secs [force]" / "off".
bool npdbParseArgs(const char* args, std::string* name, double* rate, bool* force) {
  std::vector<std::string> words;
  for (const char* p = args ? args : ""; *p;) {
    while (*p == ' ') p++;
    const char* start = p;
    while (*p && *p != ' ') p++;
    if (p > start) words.emplace_back(start, p);
  }
  *force = !words.empty() && (words.back() == "force" || words.back() == "FORCE");
  if (*force) words.pop_back();
  if (words.size() == 1 && (words[0] == "off" || words[0] == "OFF")) {
    name->clear();
    *rate = 0;
    return true;
  }
  if (words.size() == 3 && (words[1] == "RATE" || words[1] == "rate")) words.erase(words.begin() + 1);
  if (words.size() != 2) return false;
  char* end = nullptr;
  *rate = std::strtod(words[1].c_str(), &end);
  *name = words[0];
  return end && *end == '\0';
}

}  // namespace

bool npdbAutoStart(const char* name, double rate, bool force, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbs& dbs = data->io.db;
  if (rate == 0) {
    npdbAutoStop(dataRef);
    return true;
  }
  if (!npdbRateAllowed(rate, data)) return false;
  NPdbHost* host = npdbFindConnectedHost(&dbs);
  if (!host || !name || !name[0]) {
    npPostMsg("err 5632 - AUTO needs a database name and a connected host", kNPmsgErr, dataRef);
    return false;
  }
  if (npdbIsProtected(name) || npdbBusy(dataRef)) return false;
  bool own = npdbOwnScene(name, data);
  NPdbItem* item = own ? dbs.activeDB : npdbFindByName(name, dataRef);
  if (item && !own) {
    if (npdbSetTables(item) == 0 && item->tableCount > 0 && !force) {
      npPostMsgf(kNPmsgConsole, dataRef, "%.64s holds another scene: AUTO %.64s RATE %g force overwrites it", name,
                 name, rate);
      return false;
    }
    if (npdbDrop(item, dataRef) != 0) return false;
  }
  NPdbSync* sync = npdbSyncRecord(data, name, host);
  if (!sync) return false;
  if (sync->counts.autoOn) npdbAutoStop(dataRef);
  if (!own) {
    // The first AUTO of a scene is a full save; AUTO writes changes once it is in.
    if (!npdbSaveAsInBackground(name, host, dataRef)) return false;
    sync->awaitingSave = dbs.saveJob != nullptr;
  }
  // A running SYNC keeps the ids of the nodes it made.
  if (!own || !sync->counts.syncOn) npdbTakeScene(sync, !own, data);
  sync->source = host;
  npdbLinkInit(&sync->autoLink, host, name);
  sync->autoRate = rate;
  sync->autoStop = false;
  sync->counts.autoOn = true;
  sync->autoThread = std::thread(npdbAutoLoop, sync);
  npdbShowStatus(data);
  npPostMsgf(kNPmsgConsole, dataRef, "AUTO saves changes to %.64s every %g s", name, rate);
  return true;
}

void npdbAutoStop(NPdata* dataRef) { npdbAutoHalt(dataRef, true); }

namespace {

void npdbAutoHalt(NPdata* dataRef, bool flush) {
  NPdbSync* sync = dataRef->io.db.sync;
  if (!sync || !sync->counts.autoOn) return;
  // What is still unwritten goes first: a write out, then the last changes.
  for (int round = 0; round < 2; round++) {
    while (sync->counts.writing) {
      npMailboxDrain(dataRef);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (round == 0 && flush && !sync->awaitingSave) npdbHandOver(sync, npdbScan(sync, dataRef));
  }
  {
    std::lock_guard<std::mutex> hold(sync->autoLock);
    sync->autoStop = true;
    sync->autoWake.notify_all();
  }
  if (sync->autoThread.joinable()) sync->autoThread.join();
  npdbLinkClose(&sync->autoLink);
  sync->counts.autoOn = false;
  npdbShowStatus(dataRef);
  npPostMsgf(kNPmsgConsole, dataRef, "AUTO off: %.64s", sync->name.c_str());
}

}  // namespace

bool npdbSyncStart(const char* name, double rate, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (rate == 0) {
    npdbSyncStop(dataRef);
    return true;
  }
  if (!npdbRateAllowed(rate, data)) return false;
  NPdbItem* item = name ? npdbFindByName(name, dataRef) : nullptr;
  if (!item) {
    npPostMsg("database item name not found", kNPmsgConsole, dataRef);
    return false;
  }
  if (npdbCheckItem(item) != 0 || npdbBusy(dataRef)) return false;
  NPdbHost* host = item->host;
  // Changes past this mark are read; the scene holds the ones before it.
  long long start = 0;
  {
    std::lock_guard<std::mutex> guard(host->lock);
    std::vector<long long> top;
    auto any = [](char**, unsigned long*) { return true; };
    // A database no AUTO wrote to yet has no change log.
    std::string sql = "SELECT COALESCE(MAX(seq), 0) FROM " + npdbQuoted(name) + ".kelp_log";
    if (npdbEachResultRow(host, "SHOW TABLES FROM " + npdbQuoted(name) + " LIKE 'kelp_log'", 1, any) > 0 &&
        npdbNumbers(host, sql, &top) && !top.empty())
      start = top[0];
  }
  bool own = npdbOwnScene(name, data);
  if (!own && npdbLoad(item, dataRef) != 0) return false;
  NPdbSync* sync = npdbSyncRecord(data, name, host);
  if (!sync) return false;
  if (sync->counts.syncOn) npdbSyncStop(dataRef);
  if (!sync->counts.autoOn) npdbTakeScene(sync, false, data);
  npdbLinkInit(&sync->syncLink, host, name);
  sync->low = start;
  sync->seen.clear();
  sync->syncRate = rate;
  sync->syncStop = false;
  sync->counts.syncOn = true;
  sync->syncThread = std::thread(npdbSyncLoop, sync);
  npdbShowStatus(data);
  npPostMsgf(kNPmsgConsole, dataRef, "SYNC reads changes of %.64s every %g s", name, rate);
  return true;
}

void npdbSyncStop(NPdata* dataRef) {
  NPdbSync* sync = dataRef->io.db.sync;
  if (!sync || !sync->counts.syncOn) return;
  {
    std::lock_guard<std::mutex> hold(sync->syncLock);
    sync->syncStop = true;
    sync->syncWake.notify_all();
  }
  if (sync->syncThread.joinable()) sync->syncThread.join();
  npdbLinkClose(&sync->syncLink);
  sync->counts.syncOn = false;
  npdbShowStatus(dataRef);
  npPostMsgf(kNPmsgConsole, dataRef, "SYNC off: %.64s", sync->name.c_str());
}

void npdbSyncClose(NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  if (!dbs.sync) return;
  npdbAutoStop(dataRef);
  npdbSyncStop(dataRef);
  npdbLiveSyncs().erase(dbs.sync);
  delete dbs.sync;
  dbs.sync = nullptr;
  dbs.syncStatus[0] = '\0';
}

bool npdbAutoNow(NPdata* dataRef) {
  NPdbSync* sync = dataRef->io.db.sync;
  if (!sync || !sync->counts.autoOn || sync->counts.writing || sync->awaitingSave) return false;
  std::unique_ptr<NPdbBatch> batch = npdbScan(sync, dataRef);
  if (!batch) return false;
  npdbHandOver(sync, std::move(batch));
  return true;
}

bool npdbSyncNow(NPdata* dataRef) {
  NPdbSync* sync = dataRef->io.db.sync;
  if (!sync || !sync->counts.syncOn) return false;
  std::lock_guard<std::mutex> hold(sync->syncLock);
  sync->syncNow = true;
  sync->syncWake.notify_all();
  return true;
}

NPdbSyncCounts npdbSyncCounts(NPdata* dataRef) {
  NPdbSync* sync = dataRef->io.db.sync;
  return sync ? sync->counts : NPdbSyncCounts{};
}

int npdbSyncStoredId(int localId, NPdata* dataRef) {
  NPdbSync* sync = dataRef->io.db.sync;
  if (!sync || localId <= 0 || localId >= static_cast<int>(sync->toStored.size())) return -1;
  return sync->toStored[localId];
}

void npdbAutoCommand(const char* args, NPdata* dataRef) {
  std::string name;
  double rate = 0;
  bool force = false;
  if (!npdbParseArgs(args, &name, &rate, &force)) {
    npPostMsg("AUTO name RATE secs, AUTO name secs or AUTO off", kNPmsgConsole, dataRef);
    return;
  }
  if (name.empty()) {
    npdbAutoStop(dataRef);
    return;
  }
  npdbAutoStart(name.c_str(), rate, force, dataRef);
}

void npdbSyncCommand(const char* args, NPdata* dataRef) {
  std::string name;
  double rate = 0;
  bool force = false;
  if (!npdbParseArgs(args, &name, &rate, &force) || force) {
    npPostMsg("SYNC name RATE secs, SYNC name secs or SYNC off", kNPmsgConsole, dataRef);
    return;
  }
  if (name.empty()) {
    npdbSyncStop(dataRef);
    return;
  }
  npdbSyncStart(name.c_str(), rate, dataRef);
}
