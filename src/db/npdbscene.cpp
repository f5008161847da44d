// Scenes stored in database tables: save as new or as an update, load,
// load update, export to CSV, drop, the user's clauses and the menu.
//
// Sections: rows and chunks, reading results, save, load, load update,
// export, drop and clauses, menu, commands.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "db/npdb.h"
#include "db/npdbint.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "platform/npos.h"
#include "scene/nprelink.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "scene/npundo.h"

namespace {

constexpr char kNPnodeTable[] = "node_tbl";
constexpr char kNPtagTable[] = "tag_tbl";
constexpr char kNPchMapTable[] = "chMap_tbl";
constexpr int kNPdbNodeColumns = 94;
constexpr int kNPdbProgressRows = 10000;

//------------------------------------------------------------------------------
// Rows and chunks

// The rows of one table for a save, each a line of the text a VALUES list
// holds between its parentheses (numbers, and texts escaped on the
// connection and quoted): a LOAD DATA reads the lines as they stand, and
// the INSERT fallback wraps them.
struct NPdbRows {
  std::string text;
  long long rows = 0;
  void Add(const char* row, size_t length) {
    text.append(row, length);
    text += '\n';
    rows++;
  }
};

// Many-row INSERTs of one table's rows: rows are gathered until the next
// would take the row text past 65535 characters, then the statement is
// closed; each statement goes to send as soon as it is whole, so the rows
// are never held twice.
template <class Send>
int npdbInsertRows(const char* table, const char* p, const char* end, std::atomic<long long>* sent, Send&& send) {
  std::string head = "INSERT INTO " + npdbQuoted(table) + " VALUES ";
  std::string statement;
  statement.reserve(kNPdbChunkMax + 4096);
  long long rowText = 0;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) nl = end;
    long long length = nl - p;
    if (!statement.empty() && rowText + length > kNPdbChunkMax) {
      if (int err = send(statement)) return err;
      statement.clear();
      rowText = 0;
    }
    statement += statement.empty() ? head : std::string(",");
    statement += '(';
    statement.append(p, static_cast<size_t>(length));
    statement += ')';
    rowText += length;
    p = nl + 1;
    if (sent) sent->fetch_add(length + 1, std::memory_order_relaxed);
  }
  return statement.empty() ? 0 : send(statement);
}

// How much one transaction may write: a Galera cluster refuses a write set
// past wsrep_max_ws_size bytes or wsrep_max_ws_rows rows (0 for no limit);
// a lone server takes any size (both 0).
struct NPdbWriteLimit {
  long long bytes = 0;
  long long rows = 0;
};

}  // namespace

// A save, as rows built from the scene on the window thread and sent in one
// transaction, on a worker thread while the window goes on drawing, or
// right away.
struct NPdbSaveJob {
  NPdbHost* host = nullptr;
  std::string name;
  bool isNew = false;
  NPdbRows tagRows, nodeRows, chMapRows;
  std::vector<int> ids;
  std::atomic<long long> sent{0};  // bytes of node rows sent
  std::atomic<bool> done{false};
  int err = 0;
  std::thread thread;
  double start = 0, lastProgress = 0;
  std::string doneText, failText;  // posted when it ends
  NPdbWriteLimit writeLimit;        // a cluster's, when the save is larger
  int transactions = 1;
  bool infileRefused = false;       // the server refused LOAD DATA: said at the end
  int doneKind = kNPmsgDB;
  bool clearFailed = false;  // the old rows could not be removed
  bool handsBack = false;    // runs on a worker: progress and end go to the mailbox
};

namespace {

// The node rows as the node table file writes them, and the stored ids.
// Rows are formatted on the pool twice, once to size each chunk and once
// into its place, so a million rows take a fraction of a second and are
// held once.
void npdbBuildNodeRows(NPdata* data, NPdbSaveJob* job) {
  std::vector<NPnode*> nodes;
  npForEachNodeRow(data, false, [&](NPnode* node) {
    nodes.push_back(node);
    return true;
  });
  job->ids.reserve(nodes.size());
  for (NPnode* node : nodes) job->ids.push_back(node->id);
  constexpr int kGrain = 4096;
  int count = static_cast<int>(nodes.size());
  int threads = npLoadThreads();
  const NPdata* shared = data;
  std::vector<size_t> offset(static_cast<size_t>(npIdChunkCount(0, count, kGrain)) + 1, 0);
  npForIdChunks(0, count, kGrain, threads, [&](int chunk, int from, int to) {
    char row[kNPnodeRowMax];
    size_t length = 0;
    for (int i = from; i < to; i++) length += static_cast<size_t>(npFormatNodeRow(row, nodes[i], shared));
    offset[static_cast<size_t>(chunk) + 1] = length;
  });
  for (size_t c = 1; c < offset.size(); c++) offset[c] += offset[c - 1];
  NPdbRows& rows = job->nodeRows;
  rows.text.resize(offset.back());
  rows.rows = count;
  char* text = rows.text.data();
  npForIdChunks(0, count, kGrain, threads, [&](int chunk, int from, int to) {
    // Rows end in a line end already: the text is the rows as they stand.
    char* p = text + offset[static_cast<size_t>(chunk)];
    for (int i = from; i < to; i++) p += npFormatNodeRow(p, nodes[i], shared);
  });
  std::printf("node rows: %zu in %zu bytes\n", job->ids.size(), rows.text.size());
}

// Tag rows: the running number, record and table id, title and description,
// the texts escaped on the connection (the caller holds the lock).
// Placeholders and "id: " labels are not record tags and stay out.
void npdbBuildTagRows(NPdbHost* host, NPdata* data, NPdbSaveJob* job) {
  NPdbRows& rows = job->tagRows;
  // The columns hold 250 characters; a longer title is cut there.
  constexpr int kColumn = 250;
  char title[2 * kColumn + 1], desc[2 * kNPtagDescMax + 1];
  std::string row;
  int number = 0;
  int last = npLastNodeID();
  if (last > kNPnodeMax - 1) last = kNPnodeMax - 1;
  for (int id = 4; id <= last; id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || !node->tag || !node->tag->title || node->recordID == 0 || node->type == kNodeHUD) continue;
    const NPtag* tag = node->tag;
    if (npHasPlaceholderTitle(node) || std::strncmp(tag->title, "id: ", 4) == 0) continue;
    unsigned long titleLength = static_cast<unsigned long>(std::strlen(tag->title));
    if (titleLength > kColumn) {
      std::printf("warn 5626 - tag of record %d cut to %d characters\n", node->recordID, kColumn);
      titleLength = kColumn;
    }
    npdbEscape(host, title, tag->title, titleLength);
    npdbEscape(host, desc, tag->desc, static_cast<unsigned long>(strnlen(tag->desc, kNPtagDescMax)));
    row = std::to_string(++number) + "," + std::to_string(node->recordID) + "," + std::to_string(node->tableID) +
          ",'" + title + "','" + desc + "'";
    rows.Add(row.data(), row.size());
  }
  std::printf("\ntag count : %d\n", number);
}

int npdbCreateTables(NPdbHost* host) {
  static const struct {
    const char* name;
    int type;
  } kTables[] = {{kNPnodeTable, kNPdbTableNode}, {kNPtagTable, kNPdbTableTag}, {kNPchMapTable, kNPdbTableChMap}};
  char columns[4096];
  for (const auto& t : kTables) {
    npdbGetFieldsDesc(columns, sizeof columns, t.type);
    char* statement = npMysqlStatementCreateTable(t.name, columns);
    int err = statement ? npdbExec(host, statement, static_cast<unsigned long>(std::strlen(statement))) : 5594;
    std::free(statement);
    if (err) return err;
  }
  return 0;
}

// The active id map for a scene just saved: stored ids are the node ids.
void npdbMapSavedIds(NPdata* data, const std::vector<int>& ids) {
  NPdbs& dbs = data->io.db;
  if (!dbs.idMap) dbs.idMap = npdbNewIdMap(data);
  else std::memset(dbs.idMap, 0xff, static_cast<size_t>(kNPnodeMax) * sizeof(int));
  if (!dbs.idMap) return;
  for (int id : ids)
    if (id >= 0 && id < kNPnodeMax) dbs.idMap[id] = id;
}

// Sends a prepared save. The rows go in one transaction: a failure (or a
// Kelp killed half-way) leaves the tables as they were, and a new database
// that could not be filled is removed again.
// The window thread looks at a background save when its worker says so:
// about once a second while rows go out, and once at the end.

NPdbWriteLimit npdbWriteLimit(NPdbHost* host) {
  NPdbWriteLimit limit;
  NPdbFuncSet* f = host->funcSet;
  // A server without the variables (not MariaDB) has no cluster: no message.
  static const char kAsk[] = "SELECT @@wsrep_on, @@wsrep_max_ws_size, @@wsrep_max_ws_rows";
  if (f->realQuery(host->conn, kAsk, sizeof kAsk - 1) != 0) return limit;
  if (NPdbResult* result = f->storeResult(host->conn)) {
    char** row = f->fetchRow(result);
    if (row && row[0] && std::atoi(row[0]) == 1) {
      // A row's image in the write set is not its text: leave half of the
      // limit to spare.
      limit.bytes = row[1] ? std::atoll(row[1]) / 2 : 0;
      limit.rows = row[2] ? std::atoll(row[2]) / 2 : 0;
    }
    f->freeResult(result);
  }
  return limit;
}

using NPdbTick = std::function<void()>;

// One batch of rows: LOAD DATA where the client and server take it (a
// server's first refusal is remembered on the host and said once), else
// many-row INSERTs.
int npdbSendBatch(NPdbHost* host, NPdbSaveJob* job, const char* table, const char* p, const char* end,
                  long long rows, std::atomic<long long>* sent, const NPdbTick& tick) {
  if (host->funcSet->setLocalInfileHandler && !host->infileRefused) {
    bool texts = std::strcmp(table, kNPnodeTable) != 0;
    int err = npdbLoadRows(host, table, p, static_cast<size_t>(end - p), rows, texts, sent, tick);
    if (err != kNPdbInfileRefused) return err;
    host->infileRefused = 1;
    job->infileRefused = true;
  }
  return npdbInsertRows(table, p, end, sent, [&](const std::string& statement) {
    int err = npdbExec(host, statement);
    if (tick) tick();
    return err;
  });
}

// Sends one table's rows, in as many transactions as the write limit asks
// (one on a lone server): the open transaction is committed and a new one
// started between batches.
int npdbSendRows(NPdbHost* host, NPdbSaveJob* job, const char* table, const NPdbRows& rows,
                 std::atomic<long long>* sent, const NPdbTick& tick) {
  const char* p = rows.text.data();
  const char* end = p + rows.text.size();
  const NPdbWriteLimit& limit = job->writeLimit;
  while (p < end) {
    const char* q = end;
    long long count = rows.rows;
    if (limit.bytes > 0 || limit.rows > 0) {
      // The batch ends at the last whole row within both limits.
      long long bytes = limit.bytes > 0 ? limit.bytes : static_cast<long long>(end - p);
      long long most = limit.rows > 0 ? limit.rows : rows.rows;
      count = 0;
      q = p;
      while (q < end && count < most) {
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
        const char* next = nl ? nl + 1 : end;
        if (count > 0 && next - p > bytes) break;
        q = next;
        count++;
      }
    }
    if (int err = npdbSendBatch(host, job, table, p, q, count, sent, tick)) return err;
    p = q;
    if (p < end) {
      job->transactions++;
      if (int err = npdbExec(host, "COMMIT")) return err;
      if (int err = npdbExec(host, "START TRANSACTION")) return err;
    }
  }
  return 0;
}

// Removes the rows of table: at once, or batch by batch within the write
// limit, each batch its own transaction.
int npdbClearRows(NPdbHost* host, NPdbSaveJob* job, const char* table) {
  const NPdbWriteLimit& limit = job->writeLimit;
  if (limit.bytes == 0 && limit.rows == 0) return npdbExec(host, "DELETE FROM " + npdbQuoted(table));
  // A node row's image is well under 1 KiB.
  long long batch = limit.rows > 0 ? limit.rows : limit.bytes / 1024;
  if (limit.bytes > 0) batch = std::min(batch, std::max(1LL, limit.bytes / 1024));
  std::string statement = "DELETE FROM " + npdbQuoted(table) + " LIMIT " + std::to_string(batch);
  for (;;) {
    if (int err = npdbExec(host, statement)) return err;
    long long removed = -1;
    npdbQueryNumbers(host, "SELECT ROW_COUNT()", &removed);
    if (removed < 0) return 5576;
    if (removed < batch) return 0;
    job->transactions++;
    if (int err = npdbExec(host, "COMMIT")) return err;
    if (int err = npdbExec(host, "START TRANSACTION")) return err;
  }
}

void npdbRunSave(NPdbSaveJob* job) {
  NPdbHost* host = job->host;
  double said = job->start;
  std::lock_guard<std::mutex> guard(host->lock);
  int err = 0;
  if (job->isNew) {
    char* create = npMysqlStatementCreateDB(job->name.c_str());
    err = create ? npdbExec(host, create, static_cast<unsigned long>(std::strlen(create))) : 5594;
    std::free(create);
    if (err) {
      job->err = err;
      job->done = true;
      return;
    }
  }
  err = npdbUseLocked(host, job->name.c_str());
  if (!err && job->isNew) err = npdbCreateTables(host);
  // A save that fits the write limit goes as one transaction, as always.
  job->writeLimit = npdbWriteLimit(host);
  long long total = static_cast<long long>(job->tagRows.text.size() + job->chMapRows.text.size() +
                                           job->nodeRows.text.size());
  long long totalRows = job->tagRows.rows + job->chMapRows.rows + job->nodeRows.rows;
  // An update also removes the old rows, about as many.
  if (!job->isNew) {
    total *= 2;
    totalRows *= 2;
  }
  if ((job->writeLimit.bytes == 0 || total <= job->writeLimit.bytes) &&
      (job->writeLimit.rows == 0 || totalRows <= job->writeLimit.rows))
    job->writeLimit = NPdbWriteLimit{};
  if (!err) err = npdbExec(host, "START TRANSACTION");
  if (!err && !job->isNew) {
    // DELETE, not TRUNCATE: a TRUNCATE would end the transaction at once.
    err = npdbClearRows(host, job, kNPnodeTable);
    job->clearFailed = err != 0;
    if (!err) std::printf("npdbPushScene DB: TRUNCATE node_tbl FROM %s\n", job->name.c_str());
  }
  if (!err) err = npdbSendRows(host, job, kNPtagTable, job->tagRows, nullptr, nullptr);
  if (!err) err = npdbSendRows(host, job, kNPchMapTable, job->chMapRows, nullptr, nullptr);
  if (!err)
    err = npdbSendRows(host, job, kNPnodeTable, job->nodeRows, &job->sent, [job, &said] {
      if (double now = nposGetTime(); job->handsBack && now - said >= 1.0) {
        said = now;
        npMailboxPost(npdbCheckUpdate);
      }
    });
  if (!err) err = npdbExec(host, "COMMIT");
  if (err) {
    if (host->conn) host->funcSet->realQuery(host->conn, "ROLLBACK", 8);
    if (job->isNew) {
      char* drop = npMysqlStatementDrop("DATABASE", job->name.c_str());
      if (drop && npdbExec(host, drop, static_cast<unsigned long>(std::strlen(drop))) != 0)
        std::printf("err 5534 - incomplete database %.64s could not be removed\n", job->name.c_str());
      std::free(drop);
      host->currentDb[0] = '\0';
    }
  }
  job->err = err;
  job->done = true;
}

//------------------------------------------------------------------------------
// Reading results

// The node table's columns with every float read back as a double: the
// server's text for a float keeps 6 digits, a double's text is exact.
std::string npdbNodeSelect(const char* table) {
  char desc[4096];
  npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableNode);
  std::string columns;
  for (char* p = desc; p && *p;) {
    char* comma = std::strchr(p, ',');
    std::string column = comma ? std::string(p, comma) : std::string(p);
    size_t space = column.find(' ');
    std::string name = column.substr(0, space);
    bool isFloat = column.compare(space + 1, std::string::npos, "float") == 0;
    if (!columns.empty()) columns += ',';
    columns += isFloat ? "CAST(" + npdbQuoted(name.c_str()) + " AS DOUBLE)" : npdbQuoted(name.c_str());
    p = comma ? comma + 1 : nullptr;
  }
  return "SELECT " + columns + " FROM " + npdbQuoted(table);
}

// Streams the rows of a statement (the caller holds the lock); visit gets
// each row's fields and lengths and returns false to stop. Returns the rows
// read, or -1 when the statement or its result failed.
long long npdbEachRow(NPdbHost* host, const std::string& statement, unsigned int fields, const NPdbRowVisit& visit) {
  NPdbFuncSet* f = host->funcSet;
  if (npdbExec(host, statement) != 0) return -1;
  NPdbResult* result = f->useResult(host->conn);
  if (!result) {
    std::printf("\nfailed to store result");
    npdbPrintError(host);
    return -1;
  }
  if (fields && f->numFields(result) != fields) {
    npPrintItem<kNPerr5566FieldsUnsigned>(fields);
    f->freeResult(result);
    return -1;
  }
  long long count = 0;
  bool more = true;
  while (char** row = f->fetchRow(result)) {
    count++;
    if (more) more = visit(row, f->fetchLengths(result));
  }
  // A row fetch that ended on an error (a server gone mid-read) is a failure.
  bool failed = f->errNo(host->conn) != 0;
  if (failed) npdbPrintError(host);
  f->freeResult(result);
  return failed ? -1 : count;
}

// The rows of a node table with every float exact: binary where the client
// can, else as text with the floats read as doubles.
long long npdbEachNodeRow(NPdbHost* host, const char* table, const NPdbRowVisit& visit) {
  long long rows = npdbEachRowBinary(host, table, visit);
  if (rows != kNPdbNoBinary) return rows;
  return npdbEachRow(host, npdbNodeSelect(table), kNPdbNodeColumns, visit);
}

// One row as a node table line: fields joined with ",".
void npdbAppendRow(std::string& block, char** row, const unsigned long* lengths, int first, int count) {
  for (int i = first; i < count; i++) {
    if (i > first) block += ',';
    if (row[i]) block.append(row[i], lengths[i]);
  }
  block += '\n';
}

int npdbRowInt(char** row, int i) { return row[i] ? std::atoi(row[i]) : 0; }

//------------------------------------------------------------------------------
// Tables of a database

int npdbReadTables(NPdbItem* item) {
  NPdbHost* host = item->host;
  NPdbFuncSet* f = host->funcSet;
  npdbFreeTables(item);
  if (npdbUseLocked(host, item->name) != 0) return 5576;
  std::vector<std::string> names;
  if (npdbExec(host, "SHOW TABLES") != 0) return 5575;
  NPdbResult* result = f->storeResult(host->conn);
  if (!result) return 5565;
  while (char** row = f->fetchRow(result)) names.emplace_back(row[0] ? row[0] : "");
  f->freeResult(result);
  item->tables = static_cast<NPdbTable*>(std::calloc(names.size() + 1, sizeof(NPdbTable)));
  if (!item->tables) return 5594;
  for (const std::string& name : names) {
    NPdbTable& table = item->tables[item->tableCount++];
    std::snprintf(table.name, sizeof table.name, "%s", name.c_str());
    if (npdbExec(host, "SHOW FIELDS FROM " + npdbQuoted(name.c_str())) != 0) return 5575;
    NPdbResult* fields = f->storeResult(host->conn);
    if (!fields) return 5565;
    table.fields = static_cast<NPdbField*>(std::calloc(f->numRows(fields) + 1, sizeof(NPdbField)));
    while (char** row = f->fetchRow(fields)) {
      if (!table.fields) break;
      NPdbField& field = table.fields[table.fieldCount++];
      std::snprintf(field.name, sizeof field.name, "%s", row[0] ? row[0] : "");
      std::snprintf(field.type, sizeof field.type, "%s", row[1] ? row[1] : "");
    }
    f->freeResult(fields);
  }
  return 0;
}

std::string npdbLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

long long npdbEachNodeRowWhere(NPdbHost* host, const char* table, const std::string& where,
                               const NPdbRowVisit& visit) {
  long long rows = npdbEachRowBinary(host, table, visit, where.c_str());
  if (rows != kNPdbNoBinary) return rows;
  return npdbEachRow(host, npdbNodeSelect(table) + where, kNPdbNodeColumns, visit);
}

long long npdbEachResultRow(NPdbHost* host, const std::string& statement, unsigned int fields,
                            const NPdbRowVisit& visit) {
  return npdbEachRow(host, statement, fields, visit);
}

int npdbSetTables(NPdbItem* item) {
  if (int err = npdbCheckItem(item)) return err;
  std::lock_guard<std::mutex> guard(item->host->lock);
  int err = npdbReadTables(item);
  if (err) std::printf("\nnpdbSetTables failed");
  return err;
}

NPdbTable* npdbGetFieldList(NPdbItem* item, int tableType) {
  if (!item || (tableType != kNPdbTableNode && tableType != kNPdbTableTag)) return nullptr;
  char desc[4096];
  npdbGetFieldsDesc(desc, sizeof desc, tableType);
  std::string expected = tableType == kNPdbTableTag ? npdbLower(desc) : std::string(desc);
  for (int t = 0; t < item->tableCount; t++) {
    const NPdbTable& table = item->tables[t];
    std::string text;
    for (int i = 0; i < table.fieldCount; i++) {
      if (i) text += ',';
      text += table.fields[i].name;
      text += ' ';
      text += table.fields[i].type;
    }
    if (tableType == kNPdbTableTag) text = npdbLower(text);
    if (text == expected) return &item->tables[t];
  }
  return nullptr;
}

//------------------------------------------------------------------------------
// Save

namespace {

// Saves go to the background once the window draws frames that can finish
// them; before that (start-up, tests) they run to the end right away.
bool npdbInBackground(NPdata* data) { return data->ctrl.startup == 0; }

// The database console shows only console output: its user sees the
// progress of a save started there.
int npdbStatusKind(NPdata* data) { return data->io.gl.hud.console.mode == 4 ? kNPmsgConsole : kNPmsgDB; }

// Ends a save on the window thread: the database becomes the active one,
// with the id map of the rows just stored.
NPdbItem* npdbFinishSave(NPdbSaveJob* job, NPdata* data) {
  if (job->thread.joinable()) job->thread.join();
  if (job->infileRefused)
    npPostMsgf(kNPmsgWarn, data, "%.80s refuses LOAD DATA LOCAL INFILE: saving there with INSERT statements",
               job->host->ip);
  NPdbs& dbs = data->io.db;
  if (dbs.saveJob == job) dbs.saveJob = nullptr;
  NPdbItem* item = nullptr;
  if (job->err == 0) {
    item = npdbAddItem(job->name.c_str(), job->host, &dbs);
    if (item) {
      npdbSetActive(item, data);
      npdbMapSavedIds(data, job->ids);
      item->nodeCount = static_cast<int>(job->ids.size());
    }
    std::printf("save time: %.1f sec \n", nposGetTime() - job->start);
    if (job->transactions > 1)
      npPostMsgf(kNPmsgDB, data, "saved %.64s in %d transactions, each within the cluster's write-set limit",
                 job->name.c_str(), job->transactions);
    if (!job->doneText.empty()) npPostMsg(job->doneText.c_str(), job->doneKind, data);
    // The console's menu gets the new database's line.
    if (data->io.gl.hud.console.mode == 4) npdbGetMenu(&dbs.menu, data);
  } else if (!job->isNew && job->failText.empty()) {
    if (job->clearFailed) {
      npPostMsg("err 5586 - failed to TRUNCATE DB", kNPmsgErr, data);
      npPostMsg("DB table namespace likely corrupted!!!", kNPmsgErr, data);
    }
    npPostMsgf(kNPmsgDB, data, "err 5585 - Save Update failed code: %d DB: %.64s  host: %.80s", job->err,
               job->name.c_str(), job->host->ip);
  } else if (!job->failText.empty()) {
    npPostMsg(job->failText.c_str(), job->doneKind, data);
  }
  delete job;
  return item;
}

namespace {

// Channel-map rows: the row number, channel, track offset, attribute name
// (escaped on the connection; the caller holds the lock), two zeros and the
// row number again.
void npdbBuildChMapRows(NPdbHost* host, NPdata* data, NPdbSaveJob* job) {
  NPdbRows& rows = job->chMapRows;
  constexpr int kColumn = 250;
  char attribute[2 * kColumn + 1];
  const NPch& ch = data->io.ch;
  for (int i = 0; i < ch.chMapCount; i++) {
    const NPchMapRow& r = ch.chMap[i];
    const char* name = r.attribute ? r.attribute : "";
    npdbEscape(host, attribute, name, static_cast<unsigned long>(strnlen(name, kColumn)));
    std::string row = std::to_string(i + 1) + "," + std::to_string(r.channelID) + "," +
                      std::to_string(r.trackOffset) + ",'" + attribute + "',0,0," + std::to_string(i + 1);
    rows.Add(row.data(), row.size());
  }
}

}  // namespace

// Builds the statements of a save and sends them, or hands them to a worker.
// Returns the item for a save that ran to its end, else null.
NPdbItem* npdbStartSave(NPdbSaveJob* job, bool background, NPdata* data) {
  job->start = job->lastProgress = nposGetTime();
  {
    std::lock_guard<std::mutex> guard(job->host->lock);
    if (job->isNew) {
      npdbBuildTagRows(job->host, data, job);
      npdbBuildChMapRows(job->host, data, job);
    }
  }
  npdbBuildNodeRows(data, job);
  if (!background) {
    npdbRunSave(job);
    int err = job->err;
    NPdbItem* item = npdbFinishSave(job, data);
    return err == 0 ? item : nullptr;
  }
  data->io.db.saveJob = job;
  job->handsBack = true;
  job->thread = std::thread([job] {
    npdbRunSave(job);
    // The job is the window thread's once done is set: only the wake follows.
    npMailboxPost(npdbCheckUpdate);
  });
  npPostMsgf(npdbStatusKind(data), data, "Saving %zu nodes to %.64s in the background", job->ids.size(),
             job->name.c_str());
  return nullptr;
}

NPdbSaveJob* npdbNewSaveJob(const char* name, NPdbHost* host, bool isNew) {
  auto* job = new NPdbSaveJob;
  job->host = host;
  job->name = name;
  job->isNew = isNew;
  return job;
}

// Checks a save may start; a failure is posted.
bool npdbSaveAllowed(const char* name, NPdbHost* host, NPdata* data) {
  if (!name || !name[0]) {
    std::printf("err 5532 - npdbSaveAs called with null dbName \n");
    return false;
  }
  if (npdbBusy(data) || !npdbUsableHost(host)) return false;
  if (std::strlen(name) >= static_cast<size_t>(kNPdbNameMax)) {
    npPostMsgf(kNPmsgErr, data, "err 5533 - database name longer than %d characters", kNPdbNameMax - 1);
    return false;
  }
  if (npdbIsProtected(name)) {
    npPostMsg("Command Blocked : Protected DB", kNPmsgWarn, data);
    return false;
  }
  return true;
}

NPdbSaveJob* npdbUpdateJob(NPdbItem* item, NPdata* data) {
  if (npdbCheckItem(item) != 0 || npdbBusy(data)) return nullptr;
  NPdbSaveJob* job = npdbNewSaveJob(item->name, item->host, false);
  std::printf("Save Update to DB: %s  host: %s\n", item->name, item->host->ip);
  char text[kNPmsgLengthMax];
  std::snprintf(text, sizeof text, "Done Saving DB Update: %s  host: %.80s", item->name, item->host->ip);
  job->doneText = text;
  return job;
}

NPdbItem* npdbSaveAsWith(const char* name, NPdbHost* host, bool background, const std::string& doneText,
                         const std::string& failText, NPdata* data) {
  if (!npdbSaveAllowed(name, host, data)) return nullptr;
  NPdbItem* existing = npdbGetByNameAndHost(name, host, &data->io.db);
  NPdbSaveJob* job = existing ? npdbUpdateJob(existing, data) : npdbNewSaveJob(name, host, true);
  if (!job) return nullptr;
  // A save by name answers with its own lines, also over a database that
  // exists already.
  if (!existing || !doneText.empty()) {
    job->doneText = doneText;
    job->failText = failText;
    job->doneKind = kNPmsgConsole;
  }
  return npdbStartSave(job, background, data);
}

}  // namespace

bool npdbBusy(NPdata* dataRef) {
  NPdbSaveJob* job = dataRef->io.db.saveJob;
  if (!job) return false;
  npPostMsgf(npdbStatusKind(dataRef), dataRef, "database busy saving %.64s - wait until it is done",
             job->name.c_str());
  return true;
}

void npdbCheckSave(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbSaveJob* job = data->io.db.saveJob;
  if (!job) return;
  if (job->done.load()) {
    npdbFinishSave(job, data);
    return;
  }
  double now = nposGetTime();
  if (now - job->lastProgress >= 1.0) {
    job->lastProgress = now;
    size_t total = job->nodeRows.text.size();
    npPostMsgf(npdbStatusKind(data), dataRef, "saving %.64s: %d%%", job->name.c_str(),
               total ? static_cast<int>(100.0 * job->sent.load() / total) : 0);
  }
}

void npdbWaitSave(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (NPdbSaveJob* job = data->io.db.saveJob) npdbFinishSave(job, data);
}

NPdbItem* npdbSaveAs(const char* name, NPdbHost* host, NPdata* dataRef) {
  return npdbSaveAsWith(name, host, false, "", "", dataRef);
}

bool npdbSaveAsInBackground(const char* name, NPdbHost* host, NPdata* dataRef) {
  NPdata* data = dataRef;
  char done[kNPmsgLengthMax], fail[kNPmsgLengthMax];
  std::snprintf(done, sizeof done, "Done Saving!");
  std::snprintf(fail, sizeof fail, npMsgFormat(kNPerr5402SaveNamed), name ? name : "");
  bool background = npdbInBackground(data);
  NPdbSaveJob* running = data->io.db.saveJob;
  NPdbItem* item = npdbSaveAsWith(name, host, background, done, fail, data);
  return item || (background && data->io.db.saveJob && data->io.db.saveJob != running);
}

void npdbSaveNew(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbHost* host = npdbFindConnectedHost(&data->io.db);
  if (!host) {
    npPostMsg("err 5507 - no database host connected", kNPmsgErr, dataRef);
    return;
  }
  char name[kNPtimeStampMax];
  nposTimeStampName(name);
  npPostMsgf(kNPmsgConsole, dataRef, "Saving New Database: %s  host: %.100s", name, host->ip);
  char done[kNPmsgLengthMax], fail[kNPmsgLengthMax];
  std::snprintf(done, sizeof done, "Done Saving Database: %s", name);
  std::snprintf(fail, sizeof fail, npMsgFormat(kNPerr5402SaveAs), name);
  npdbSaveAsWith(name, host, npdbInBackground(data), done, fail, data);
}

int npdbSaveUpdate(NPdbItem* item, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbSaveJob* job = npdbUpdateJob(item, data);
  if (!job) return 5407;
  job->start = nposGetTime();
  npdbBuildNodeRows(data, job);
  npdbRunSave(job);
  int err = job->err;
  npdbFinishSave(job, data);
  return err;
}

bool npdbSaveUpdateInBackground(NPdbItem* item, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!npdbInBackground(data)) return npdbSaveUpdate(item, dataRef) == 0;
  NPdbSaveJob* job = npdbUpdateJob(item, data);
  if (!job) return false;
  npdbStartSave(job, true, data);
  return true;
}

//------------------------------------------------------------------------------
// Load

namespace {

// Hands a run of node table lines to the node row reader.
int npdbLoadNodeBlock(std::string& block, NPdata* data) {
  if (block.empty()) return 0;
  int made = npLoadMapFile(block.c_str(), static_cast<int>(block.size()), kNPmapNode, data);
  block.clear();
  return made;
}

int npdbLoadNodes(NPdbItem* item, NPdata* data, int* created, long long* total) {
  std::printf("\nkNodeLink : %d", kNodeLink);
  if (int err = npdbUse(item, data)) return err;
  if (int err = npdbSetTables(item)) return err;
  NPdbTable* table = npdbGetFieldList(item, kNPdbTableNode);
  if (!table) {
    std::printf("\nnpdbFindNodeTbl failed");
    npPostMsgf(kNPmsgErr, data, "err 5596 - no node table in DB: %s", item->name);
    return 5596;
  }
  double start = nposGetTime();
  std::vector<int> ids;
  std::string block;
  block.reserve(kNPfileBlockSize + kNPnodeRowMax);
  long long rows;
  {
    std::lock_guard<std::mutex> guard(item->host->lock);
    rows = npdbEachNodeRow(item->host, table->name,
                       [&](char** row, unsigned long* lengths) {
                         ids.push_back(npdbRowInt(row, 0));
                         npdbAppendRow(block, row, lengths, 0, kNPdbNodeColumns);
                         if (block.size() >= static_cast<size_t>(kNPfileBlockSize)) *created += npdbLoadNodeBlock(block, data);
                         if (ids.size() % kNPdbProgressRows == 0) std::printf(".");
                         if (ids.size() % (5 * kNPdbProgressRows) == 0)
                           npPostMsgf(kNPmsgDB, data, "loading %.64s: %zu rows", item->name, ids.size());
                         return true;
                       });
  }
  if (rows < 0) {
    *created += npdbLoadNodeBlock(block, data);
    // Rows read before the failure are in the scene: say how far it got.
    npPostMsgf(kNPmsgErr, data, "err 5593 - reading the node table of %s failed after %zu rows, %d of them loaded",
               item->name, ids.size(), *created);
    return 5593;
  }
  if (rows == 0) {
    npPrintItem<kNPerr5567NoRows>();
    return 5567;
  }
  *created += npdbLoadNodeBlock(block, data);
  *total = rows;
  std::printf("\nnode_tbl row count: %lld \n", rows);
  std::printf("total time: %.0f sec \n", nposGetTime() - start);

  NPdbs& dbs = data->io.db;
  std::free(dbs.idMap);
  dbs.idMap = npdbNewIdMap(data);
  if (dbs.idMap) {
    for (int id : ids) {
      if (id < 0 || id >= kNPnodeMax) continue;
      NPnode* node = npMapSortFind(id, data);
      if (node && (node != data->map.node[kNProotNull] || id == 1)) dbs.idMap[id] = node->id;
    }
  }
  item->nodeCount = static_cast<int>(rows);
  npPostMsgf(kNPmsgDB, data, "DB loaded: %d of %lld rows", *created, rows);
  return 0;
}

int npdbLoadTags(NPdbItem* item, NPdata* data) {
  NPdbTable* table = npdbGetFieldList(item, kNPdbTableTag);
  if (!table) {
    std::printf("\nnpdbFindTagTbl failed");
    return 5597;
  }
  std::string block;
  long long rows;
  {
    std::lock_guard<std::mutex> guard(item->host->lock);
    rows = npdbEachRow(item->host, "SELECT * FROM " + npdbQuoted(table->name), 5,
                       [&](char** row, unsigned long* lengths) {
                         for (int i = 0; i < 3; i++) {
                           if (row[i]) block.append(row[i], lengths[i]);
                           block += ',';
                         }
                         // Quotes inside are doubled, as a tag table file
                         // holds them: a title with '",' in it stays whole.
                         for (int i = 3; i < 5; i++) {
                           block += '"';
                           for (unsigned long k = 0; row[i] && k < lengths[i]; k++) {
                             if (row[i][k] == '"') block += '"';
                             block += row[i][k];
                           }
                           block += i == 3 ? "\"," : "\"\r\n";
                         }
                         return true;
                       });
  }
  std::printf("\nrowCount : %lld\n", rows);
  if (rows < 0) return 5593;
  if (rows == 0) return 5595;
  NPcsvTable tags{kNPmapTag, 0};
  npCSVtoC(&tags, block.c_str(), static_cast<int>(block.size()), data);
  npMapSyncAfterLoad(kNPmapTag, data);
  return 0;
}

}  // namespace

int npdbLoad(NPdbItem* item, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (npdbBusy(dataRef)) return 5600;
  if (int err = npdbCheckItem(item)) return err;
  char name[kNPdbNameMax];
  std::snprintf(name, sizeof name, "%s", item->name);
  npPostMsgf(kNPmsgConsole, dataRef, "Loading DB: %s  host: %.80s", name, item->host->ip);
  npUndoClear(true, dataRef);
  npMapSortClear(dataRef);
  int created = 0;
  long long total = 0;
  int err = npdbLoadNodes(item, data, &created, &total);
  char msg[kNPmsgLengthMax];
  if (err) {
    std::snprintf(msg, sizeof msg, "Failed to Load DB: %s  code: %d", name, err);
    // Part of a scene matches no database: none stays active for a save to
    // write it over.
    if (created > 0) {
      data->io.db.activeDB = nullptr;
      data->io.db.activeName[0] = '\0';
    }
  } else {
    NPdbItem* active = npdbFindByName(name, dataRef);
    npdbSetActive(active ? active : item, dataRef);
    std::snprintf(msg, sizeof msg, "Done Loading DB: %s", name);
  }
  if (created > 0) npMapSyncAfterLoad(kNPmapNode, dataRef);
  if (err) {
    npPostMsg(msg, kNPmsgDB, dataRef);
    return err;
  }
  // A scene saved without tags loads without them.
  if (int tagErr = npdbLoadTags(item, data)) std::printf("no tags loaded, code: %d\n", tagErr);
  npPostMsg(msg, kNPmsgDB, dataRef);
  return 0;
}

int npdbMenuSelect(int itemNumber, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (itemNumber >= dbs->dbCount) {
    npPostMsgf(kNPmsgErr, dataRef, "err 5686 - item: %d >= dbCount: %d", itemNumber, dbs->dbCount);
    return 5686;
  }
  NPdbItem* item = itemNumber > 0 ? dbs->item[itemNumber] : nullptr;
  if (!item) {
    npPostMsgf(kNPmsgErr, dataRef, "err 5687 - database is null for item: %d", itemNumber);
    return 5687;
  }
  // The load makes the database active once its scene is in.
  int err = npdbLoad(item, dataRef);
  if (err) std::printf("err 5688 - menu item function fail code: %d\n", err);
  return err;
}

//------------------------------------------------------------------------------
// Load update

namespace {

void npdbPostNoActive(NPdata* dataRef) {
  npPostMsg("cannot load update - No Active DB", kNPmsgDB, dataRef);
  npPostMsg("LOAD, SAVE or USE a DB to make Active!", kNPmsgDB, dataRef);
}

// The fields of one stored row, except the ones that place the node in its
// tree, into the node the id map names for it.
void npdbUpdateNode(char** row, const unsigned long* lengths, std::string& line, NPdata* data) {
  const int* idMap = data->io.db.idMap;
  int stored = npdbRowInt(row, 0);
  int id = (idMap && stored >= 0 && stored < kNPnodeMax) ? idMap[stored] : -1;
  NPnode* node = id > 0 && id < kNPnodeMax ? data->map.nodeID[id] : nullptr;
  if (!node) {
    std::printf("\nNode is NULL ~~~111~~~");
    return;
  }
  if (node->type == kNodeCamera) return;
  node->selected = npdbRowInt(row, 3) != 0;
  // Columns from ch_input_id on, read by the node row reader.
  line.clear();
  npdbAppendRow(line, row, lengths, 9, kNPdbNodeColumns);
  npdbSetNodeFields(line.c_str(), npdbRowInt(row, 7), node, data);
}

}  // namespace

void npdbSetNodeFields(const char* line, int childIndex, NPnode* node, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (node->type != kNodeLink) node->childIndex = (childIndex >= 0 && childIndex < node->childCount) ? childIndex : 0;
  const char* p = line;
  npCSVReadNodeFields(&p, node);
  // An orphan's parent, the null root, counts as none.
  NPnode* parent = node->parent && node->parent != data->map.node[kNProotNull] ? node->parent : nullptr;
  npSetDefaultPinTopo(node, !parent || node->branchLevel == 0, parent ? parent->topo : kNPtopoDefault);
  if (node->type == kNodeGrid && node->auxA.x == 0 && node->auxA.y == 0 && node->auxA.z == 0)
    node->auxA.x = node->auxA.y = node->auxA.z = 30;
}

int npdbLoadUpdate(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbs* dbs = &data->io.db;
  if (!dbs->activeName[0] || !dbs->activeDB) return 4242;
  NPdbHost* host = npdbUsableHost(dbs->activeDB->host);
  if (!host) return 1;
  std::string line;
  long long rows;
  {
    std::lock_guard<std::mutex> guard(host->lock);
    rows = npdbUseLocked(host, dbs->activeName) == 0
               ? npdbEachNodeRow(host, kNPnodeTable,
                             [&](char** row, unsigned long* lengths) {
                               npdbUpdateNode(row, lengths, line, data);
                               return true;
                             })
               : -1;
  }
  if (rows < 0) {
    std::printf("Error storing DB result\n");
    npPostMsgf(kNPmsgErr, dataRef, "err 5589 - failed to load update from DB: %s", dbs->activeName);
    return 1;
  }
  std::printf("npdb: After While\n");
  return 0;
}

int npdbRequestUpdate(NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (dbs->activeName[0] && dbs->activeDB) {
    dbs->updateRequest = 1;
    npMailboxPost(npdbCheckUpdate);
    return 0;
  }
  NPdbHost* host = dbs->host[1];
  std::printf("host: %s   db: %s\n", host ? host->ip : "", dbs->activeName);
  npdbPostNoActive(dataRef);
  return 4244;
}

void npdbCheckUpdate(NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  npdbCheckSave(dataRef);
  // A requested update waits for a running save to end.
  if (!dbs->updateRequest || dbs->saveJob) return;
  dbs->updateRequest = 0;
  int err = npdbLoadUpdate(dataRef);
  if (err == 0)
    npPostMsgf(kNPmsgDB, dataRef, "Done Updating DB: %s", dbs->activeName);
  else if (err == 4242)
    npdbPostNoActive(dataRef);
}

//------------------------------------------------------------------------------
// Export

int npdbNodeTableToCSV(NPdbItem* item, const char* fileName, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!fileName || !fileName[0] || std::strchr(fileName, '/') || std::strcmp(fileName, "..") == 0) {
    npPostMsg("err 2346 - database name is not a file name", kNPmsgErr, dataRef);
    return 2346;
  }
  if (int err = npdbCheckItem(item)) return err;
  NPdbTable* table = npdbGetFieldList(item, kNPdbTableNode);
  if (!table) {
    std::printf("\nnpdbFindNodeTbl failed");
    return 5596;
  }
  char path[kNPmaxPath];
  int n = std::snprintf(path, sizeof path, "%s%s.csv", data->io.dataPath, fileName);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return 2345;
  std::printf("\nFile Path : %s\n", path);
  NPosSafeFile file;
  if (!nposSafeWriteBegin(&file, path)) return 2345;
  char header[1100];
  int headerLength = npWriteNodeHeader(header, sizeof header, kNPtableNode, dataRef);
  if (headerLength <= 0) {
    std::printf("Allocation of headerBuffer failed");
    nposSafeWriteAbort(&file);
    return 8327;
  }
  bool ok = nposSafeWrite(&file, header, static_cast<size_t>(headerLength));
  // The columns the node table writer prints as floats are printed the
  // same way: the float columns, and aux_a and aux_b, which the table keeps
  // as integers.
  char desc[4096];
  npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableNode);
  std::vector<bool> isFloat;
  for (const char* p = desc; *p;) {
    const char* space = std::strchr(p, ' ');
    if (!space) break;
    bool aux = std::strncmp(p, "aux_a_", 6) == 0 || std::strncmp(p, "aux_b_", 6) == 0;
    isFloat.push_back(aux || std::strncmp(space + 1, "float", 5) == 0);
    const char* comma = std::strchr(space, ',');
    p = comma ? comma + 1 : space + std::strlen(space);
  }
  std::string block;
  long long rows;
  {
    std::lock_guard<std::mutex> guard(item->host->lock);
    rows = npdbEachNodeRow(item->host, table->name,
                       [&](char** row, unsigned long* lengths) {
                         char number[64];
                         for (int i = 0; i < kNPdbNodeColumns; i++) {
                           if (i) block += ',';
                           if (!row[i]) continue;
                           if (isFloat[i]) {
                             char* end = npFormatFloat(number, static_cast<float>(std::strtod(row[i], nullptr)));
                             block.append(number, static_cast<size_t>(end - number));
                           } else {
                             block.append(row[i], lengths[i]);
                           }
                         }
                         block += '\n';
                         if (block.size() >= static_cast<size_t>(kNPwriteChunk)) {
                           ok = ok && nposSafeWrite(&file, block.data(), block.size());
                           block.clear();
                         }
                         return ok;
                       });
  }
  ok = ok && rows >= 0 && nposSafeWrite(&file, block.data(), block.size());
  if (rows == 0) std::printf("\ntable is empty, no rows");
  std::printf("node_tbl row count: %lld \n", rows);
  if (!ok || !nposSafeWriteCommit(&file)) {
    if (ok) return 2345;
    nposSafeWriteAbort(&file);
    std::printf("\nAn Error Occurred : %d", 2345);
    return 2345;
  }
  return 0;
}

//------------------------------------------------------------------------------
// Drop and clauses

int npdbDrop(NPdbItem* item, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (npdbBusy(dataRef)) return 5600;
  if (int err = npdbCheckItem(item)) return err;
  if (npdbIsProtected(item->name)) return 5598;
  char* statement = npMysqlStatementDrop("DATABASE", item->name);
  int err;
  {
    std::lock_guard<std::mutex> guard(item->host->lock);
    err = statement ? npdbExec(item->host, statement, static_cast<unsigned long>(std::strlen(statement))) : 5594;
    if (!err && std::strcmp(item->host->currentDb, item->name) == 0) item->host->currentDb[0] = '\0';
  }
  std::free(statement);
  if (err) return err;
  if (item == dbs->activeDB || std::strcmp(dbs->activeName, item->name) == 0) {
    std::printf("\nDropping active database");
    dbs->activeName[0] = '\0';
    dbs->activeDB = nullptr;
  }
  for (int i = 1; i < dbs->dbCount; i++)
    if (dbs->item[i] == item) dbs->item[i] = nullptr;
  npdbFreeTables(item);
  std::free(item);
  return 0;
}

namespace {

// The user's clause on the active database's node table, named with its
// database so the statement cannot act on another one.
int npdbUserStatement(const char* head, const char* clause, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (!dbs->activeName[0] || !dbs->activeDB) return 4242;
  if (npdbBusy(dataRef)) return 5600;
  if (!clause || std::strlen(clause) > static_cast<size_t>(kNPdbClauseMax)) return 5599;
  if (!npdbClauseAllowed(clause, dataRef)) return 5599;
  NPdbHost* host = npdbUsableHost(dbs->activeDB->host);
  if (!host) return 5583;
  std::string statement = "UPDATE " + npdbQuoted(dbs->activeName) + "." + npdbQuoted(kNPnodeTable) + head + clause;
  std::lock_guard<std::mutex> guard(host->lock);
  return npdbExec(host, statement);
}

}  // namespace

int npdbUpdateTable(const char* setClause, NPdata* dataRef) {
  return npdbUserStatement(" SET ", setClause, dataRef);
}

int npdbSelectWhere(const char* whereClause, NPdata* dataRef) {
  return npdbUserStatement(" SET selected=1 WHERE ", whereClause, dataRef);
}

//------------------------------------------------------------------------------
// Menu

void npdbFreeMenu(NPdbMenu* menu) {
  if (!menu) return;
  for (auto& line : menu->line) {
    std::free(line);
    line = nullptr;
  }
  menu->count = 0;
}

namespace {

// The Nodes column: the rows of each listed database's node table, as the
// server counts them now.
void npdbCountNodes(NPdbs* dbs) {
  for (int i = 1; i < dbs->dbCount; i++) {
    NPdbItem* item = dbs->item[i];
    if (!item || !item->host || !item->host->conn || !item->host->connected) continue;
    NPdbHost* host = item->host;
    std::string name = npdbQuoted(item->name);
    std::lock_guard<std::mutex> guard(host->lock);
    auto any = [](char**, unsigned long*) { return true; };
    long long nodes = 0;
    // A database that holds no scene shows 0.
    if (npdbEachRow(host, "SHOW TABLES FROM " + name + " LIKE '" + kNPnodeTable + "'", 1, any) > 0)
      npdbEachRow(host, "SELECT COUNT(*) FROM " + name + "." + npdbQuoted(kNPnodeTable), 1,
                  [&nodes](char** row, unsigned long*) {
                    nodes = row[0] ? std::atoll(row[0]) : 0;
                    return true;
                  });
    item->nodeCount = static_cast<int>(nodes);
  }
}

}  // namespace

NPdbMenu* npdbGetMenu(NPdbMenu* menu, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (!menu) {
    npPostMsg("err 5555 - npdbGetMenu 'dbs' is null", kNPmsgErr, dataRef);
    return nullptr;
  }
  if (npdbBusy(dataRef)) return nullptr;
  npdbRefreshDatabaseList(dbs);
  npdbCountNodes(dbs);
  npdbFreeMenu(menu);
  std::snprintf(menu->title, sizeof menu->title, "Database");
  std::snprintf(menu->header, sizeof menu->header, "Location               |   Nodes");
  for (int i = 1; i < dbs->dbCount; i++) {
    NPdbItem* item = dbs->item[i];
    if (!item || !item->host) {
      npPostMsg("err 5559 - NULL element in dbList", kNPmsgErr, dataRef);
      break;
    }
    char line[160];
    std::snprintf(line, sizeof line, "|%4.0d.| %-33s| %-23.23s|%10d |", i, item->name, item->host->ip, item->nodeCount);
    menu->line[i] = static_cast<char*>(std::malloc(std::strlen(line) + 1));
    if (!menu->line[i]) {
      npPostMsg("err 5558 - malloc failed npdbGetMenu", kNPmsgErr, dataRef);
      break;
    }
    std::strcpy(menu->line[i], line);
    menu->count = i;
  }
  npPostMsg("Updated DB Menu List!", kNPmsgDB, dataRef);
  return menu;
}
