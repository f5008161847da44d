// Scenes stored in database tables: save as new or as an update, load,
// load update, export to CSV, drop, the user's clauses and the menu.
//
// Sections: rows and chunks, reading results, save, load, load update,
// export, drop and clauses, menu, commands.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "db/npdb.h"
#include "db/npdbint.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "platform/npos.h"
#include "scene/nprelink.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

namespace {

constexpr char kNPnodeTable[] = "node_tbl";
constexpr char kNPtagTable[] = "tag_tbl";
constexpr char kNPchMapTable[] = "chMap_tbl";
constexpr int kNPdbNodeColumns = 94;
constexpr int kNPdbProgressRows = 10000;

//------------------------------------------------------------------------------
// Rows and chunks

// Many-row INSERTs of one table: rows are gathered until the next would take
// the row text past 65535 characters, then the statement is closed.
struct NPdbChunker {
  std::vector<std::string>* out;
  std::string head;  // INSERT INTO `table` VALUES
  long long rowText = 0;
  int rows = 0;

  NPdbChunker(std::vector<std::string>* o, const char* table)
      : out(o), head("INSERT INTO " + npdbQuoted(table) + " VALUES ") {}
  void Add(const char* row, int length) {
    if (rows > 0 && rowText + length > kNPdbChunkMax) {
      rows = 0;
      rowText = 0;
    }
    if (rows == 0) {
      out->push_back(head);
      out->back().reserve(kNPdbChunkMax + 4096);
    } else {
      out->back() += ',';
    }
    std::string& statement = out->back();
    statement += '(';
    statement.append(row, static_cast<size_t>(length));
    statement += ')';
    rowText += length;
    rows++;
  }
};

}  // namespace

// A save, as statements built from the scene on the window thread and sent
// in one transaction, on a worker thread while the window goes on drawing,
// or right away.
struct NPdbSaveJob {
  NPdbHost* host = nullptr;
  std::string name;
  bool isNew = false;
  std::vector<std::string> tagStatements, nodeStatements, chMapStatements;
  std::vector<int> ids;
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  int err = 0;
  std::thread thread;
  double start = 0, lastProgress = 0;
  std::string doneText, failText;  // posted when it ends
  int doneKind = kNPmsgDB;
  bool clearFailed = false;  // the old rows could not be removed
  bool handsBack = false;    // runs on a worker: progress and end go to the mailbox
};

namespace {

// The node rows as the node table file writes them, one many-row INSERT per
// chunk, and the stored ids.
void npdbNodeStatements(NPdata* data, NPdbSaveJob* job) {
  NPdbChunker chunker(&job->nodeStatements, kNPnodeTable);
  char row[kNPnodeRowMax];
  int saved = data->io.bytesWritten;
  npForEachNodeRow(data, false, [&](NPnode* node) {
    int length = npWriteNodeRow(row, node, data);
    if (length > 0 && row[length - 1] == '\n') length--;
    job->ids.push_back(node->id);
    chunker.Add(row, length);
    return true;
  });
  data->io.bytesWritten = saved;
  std::printf("node rows: %zu in %zu inserts\n", job->ids.size(), job->nodeStatements.size());
}

// Tag rows: the running number, record and table id, title and description,
// the texts escaped on the connection (the caller holds the lock).
// Placeholders and "id: " labels are not record tags and stay out.
void npdbTagStatements(NPdbHost* host, NPdata* data, NPdbSaveJob* job) {
  NPdbChunker chunker(&job->tagStatements, kNPtagTable);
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
    chunker.Add(row.data(), static_cast<int>(row.size()));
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
  if (!err) err = npdbExec(host, "START TRANSACTION");
  if (!err && !job->isNew) {
    // DELETE, not TRUNCATE: a TRUNCATE would end the transaction at once.
    err = npdbExec(host, "DELETE FROM " + npdbQuoted(kNPnodeTable));
    job->clearFailed = err != 0;
    if (!err) std::printf("npdbPushScene DB: TRUNCATE node_tbl FROM %s\n", job->name.c_str());
  }
  for (size_t i = 0; !err && i < job->tagStatements.size(); i++) err = npdbExec(host, job->tagStatements[i]);
  for (size_t i = 0; !err && i < job->chMapStatements.size(); i++) err = npdbExec(host, job->chMapStatements[i]);
  for (size_t i = 0; !err && i < job->nodeStatements.size(); i++) {
    err = npdbExec(host, job->nodeStatements[i]);
    job->sent.store(static_cast<int>(i + 1));
    if (double now = nposGetTime(); job->handsBack && now - said >= 1.0) {
      said = now;
      npMailboxPost(npdbCheckUpdate);
    }
  }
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
void npdbChMapStatements(NPdbHost* host, NPdata* data, NPdbSaveJob* job) {
  NPdbChunker chunker(&job->chMapStatements, kNPchMapTable);
  constexpr int kColumn = 250;
  char attribute[2 * kColumn + 1];
  const NPch& ch = data->io.ch;
  for (int i = 0; i < ch.chMapCount; i++) {
    const NPchMapRow& r = ch.chMap[i];
    const char* name = r.attribute ? r.attribute : "";
    npdbEscape(host, attribute, name, static_cast<unsigned long>(strnlen(name, kColumn)));
    std::string row = std::to_string(i + 1) + "," + std::to_string(r.channelID) + "," +
                      std::to_string(r.trackOffset) + ",'" + attribute + "',0,0," + std::to_string(i + 1);
    chunker.Add(row.data(), static_cast<int>(row.size()));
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
      npdbTagStatements(job->host, data, job);
      npdbChMapStatements(job->host, data, job);
    }
  }
  npdbNodeStatements(data, job);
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
    size_t total = job->nodeStatements.size();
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
  npdbNodeStatements(data, job);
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
                         for (int i = 3; i < 5; i++) {
                           block += '"';
                           if (row[i]) block.append(row[i], lengths[i]);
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
