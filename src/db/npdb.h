// The database layer: hosts, the client library bound at run time,
// connections kept alive by a ping thread, the database list, statement
// builders, and scenes stored in database tables.
//
// Threads: the window thread runs every operation here; the ping thread
// (npdbPingHosts every 10 s) touches only a host's connection, thread id and
// connected flag, and only while it holds the host's lock. The window thread
// holds the same lock for each statement and the reading of its result, so
// the two never use one connection at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct NPdata;

struct NPnode;

constexpr int kNPdbHostMax = 512;
constexpr int kNPdbFuncSetMax = 64;
constexpr int kNPdbMax = 4096;
constexpr int kNPdbNameMax = 64;       // a database name holds at most 63 characters
constexpr int kNPdbAddressMax = 4096;
constexpr int kNPdbUserMax = 256;
constexpr int kNPdbPasswordMax = 256;
constexpr int kNPdbChunkMax = 65535;   // row text per many-row INSERT
constexpr int kNPdbClauseMax = 65536;  // a user's SET or WHERE clause
constexpr int kNPdbPingSeconds = 10;

// Table types of the field descriptors.
enum NPdbTableType {
  kNPdbTableNode = 11,
  kNPdbTableTag = 12,
  kNPdbTableCamera = 24,
  kNPdbTableGrid = 25,
  kNPdbTableTopo = 26,
  kNPdbTableChMap = 27
};

// Opaque client handles: the library's MYSQL and MYSQL_RES.
using NPdbConn = void;
using NPdbResult = void;

// The driver of one database type: the client functions looked up by name.
struct NPdbFuncSet {
  int id;
  char name[64];
  void* library;
  int reconnectOption;  // MYSQL_OPT_RECONNECT of the library that loaded
  NPdbConn* (*init)(NPdbConn*);
  NPdbConn* (*realConnect)(NPdbConn*, const char* host, const char* user, const char* password,
                           const char* db, unsigned int port, const char* socket, unsigned long flags);
  int (*options)(NPdbConn*, int option, const void* arg);
  int (*ping)(NPdbConn*);
  void (*close)(NPdbConn*);
  int (*realQuery)(NPdbConn*, const char* statement, unsigned long length);
  NPdbResult* (*storeResult)(NPdbConn*);
  NPdbResult* (*useResult)(NPdbConn*);
  void (*freeResult)(NPdbResult*);
  char** (*fetchRow)(NPdbResult*);
  unsigned long* (*fetchLengths)(NPdbResult*);
  unsigned int (*numFields)(NPdbResult*);
  unsigned long long (*numRows)(NPdbResult*);
  const char* (*error)(NPdbConn*);
  unsigned int (*errNo)(NPdbConn*);
  unsigned long (*threadId)(NPdbConn*);
  unsigned long (*realEscapeString)(NPdbConn*, char* to, const char* from, unsigned long length);
  // Prepared statements, for reading node rows in binary form; binaryRows
  // is set when all of them are there and their records are known.
  void* (*stmtInit)(NPdbConn*);
  int (*stmtPrepare)(void*, const char* statement, unsigned long length);
  int (*stmtExecute)(void*);
  char (*stmtBindResult)(void*, void* bind);
  int (*stmtFetch)(void*);
  char (*stmtClose)(void*);
  const char* (*stmtError)(void*);
  unsigned int (*stmtFieldCount)(void*);
  uint8_t binaryRows;
  int size;
};

// One database server. Allocated with new (it holds its lock).
struct NPdbHost {
  int id;
  NPdbConn* conn;
  std::atomic<uint8_t> connected;
  unsigned long threadId;
  char type[64];
  int port;
  char ip[kNPdbAddressMax];  // address, or address:port
  char user[kNPdbUserMax];
  char password[kNPdbPasswordMax];  // never printed, posted or written
  char currentDb[kNPdbNameMax];
  int dbCount;
  NPdbFuncSet* funcSet;
  std::mutex lock;  // one statement at a time on conn
};

// A table of a database as the server reports it.
struct NPdbField {
  char name[kNPdbNameMax];
  char type[kNPdbNameMax];
};
struct NPdbTable {
  char name[kNPdbNameMax];
  int fieldCount;
  NPdbField* fields;
};

// One database on one host.
struct NPdbItem {
  int id;
  int nodeCount;
  char name[kNPdbNameMax];
  NPdbHost* host;
  NPdbTable* tables;
  int tableCount;
};

// The database menu of the console: line k (1 to count) is database k.
struct NPdbMenu {
  char* line[kNPdbMax];
  char title[kNPdbNameMax];
  char header[kNPdbNameMax];
  int count;
  int page;
  int (*itemAction)(int item, NPdata* dataRef);
};

struct NPdbPinger;
struct NPdbSaveJob;

struct NPdbs {
  uint8_t running;  // read by the ping thread through std::atomic_ref
  uint8_t updateRequest;  // a load update waits for the next frame
  NPdbHost* host[kNPdbHostMax];  // slot 0 is blank, real hosts start at 1
  int hostCount;
  NPdbFuncSet* funcSet[kNPdbFuncSetMax];
  int funcSetCount;
  NPdbItem* item[kNPdbMax];  // real items start at 1
  int dbCount;
  NPdbItem* activeDB;
  char activeName[kNPdbNameMax];
  // Of the active database: stored node id -> scene node id, -1 for none.
  // Kept here so a refresh of the list, which remakes the items, keeps it.
  int* idMap;
  NPdbMenu menu;
  NPdbPinger* pinger;
  NPdbSaveJob* saveJob;  // a save running in the background
  int size;
};

//------------------------------------------------------------------------------
// Start-up and shutdown

// Blank slots and the default host (mysql at 127.0.0.1:3306, user root, the
// password setting, KELP_DB_PASSWORD or "plumb"). Before the settings load.
void npInitDbDefaults(NPdbs* dbs);
NPdbHost* npdbAddHost(const char* type, const char* address, int port, const char* user,
                      const char* password, NPdata* dataRef);
// After the settings: environment overrides, binding, connecting, the ping
// thread and the database list.
void npdbInit(NPdata* dataRef);
// Stops the ping thread, closes every connection and frees the layer.
void npdbCloseAll(NPdata* dataRef);

//------------------------------------------------------------------------------
// Binding and connections

// Loads the first client library of the list; 0 when none loads.
int npdbInitMysql(NPdata* dataRef);
// The same with a given list of library names (a null-terminated array).
int npdbInitMysqlFrom(const char* const* names, NPdata* dataRef);
int npMysqlHook(NPdbFuncSet* funcSet, void* library);
void npdbBindHosts(NPdbs* dbs);
int npdbConnect(NPdbHost* host);
void npdbConnectHosts(NPdbs* dbs, NPdata* dataRef);
int npdbCheckHost(NPdbHost* host);
int npdbCheckItem(NPdbItem* item);
// One pass of the ping thread over all hosts.
void npdbPingHosts(NPdbs* dbs);
NPdbHost* npdbFindConnectedHost(NPdbs* dbs);

//------------------------------------------------------------------------------
// Database list

int npdbRefreshDatabaseList(NPdbs* dbs);
int npdbClearDatabaseList(NPdbs* dbs);
int npdbGetList(NPdbHost* host, NPdbs* dbs);
NPdbItem* npdbAddItem(const char* name, NPdbHost* host, NPdbs* dbs);
NPdbItem* npdbGetByNameAndHost(const char* name, NPdbHost* host, NPdbs* dbs);
NPdbItem* npdbFindByName(const char* name, NPdata* dataRef);
int npdbUse(NPdbItem* item, NPdata* dataRef);
void npdbSetActive(NPdbItem* item, NPdata* dataRef);

//------------------------------------------------------------------------------
// Statements

// Column definitions of a table type joined with ","; 0 for an unknown type.
int npdbGetFieldsDesc(char* dst, int size, int tableType);
// `name` with backticks doubled; false when it does not fit.
bool npdbQuoteName(char* dst, int size, const char* name);
// The statement builders return a new text (free() it), or null.
char* npMysqlStatementUse(const char* database);
char* npMysqlStatementSelect(const char* table);
char* npMysqlStatementShow(const char* what);
char* npMysqlStatementDrop(const char* kind, const char* name);
char* npMysqlStatementCreateDB(const char* name);
char* npMysqlStatementCreateTable(const char* table, const char* columns);
char* npMysqlStatementInsert(const char* table, const char* values);
char* npMysqlStatementInsertRows(const char* table, const char* const* rows, int count);
char* npMysqlStatementTruncate(const char* table);
char* npMysqlStatementUpdate(const char* table);
// Runs one statement on the item's host (the caller holds no lock).
int npdbQuery(NPdbItem* item, const char* statement);
// Escapes text for a quoted value on the host's connection; dst holds
// 2 * length + 1. Returns the escaped length, or -1 without a connection.
long npdbEscape(NPdbHost* host, char* dst, const char* text, unsigned long length);
// Whether a user's clause stays inside the active database: no statement
// separator, no subquery, no name qualified with another database, no file
// access. Posts the refusal.
bool npdbClauseAllowed(const char* clause, NPdata* dataRef);

//------------------------------------------------------------------------------
// Scene storage

// The saves run to their end and report through their return value.
NPdbItem* npdbSaveAs(const char* name, NPdbHost* host, NPdata* dataRef);
int npdbSaveUpdate(NPdbItem* item, NPdata* dataRef);
// The same from commands: once the window draws they send the rows on a
// worker thread and post their outcome when it ends (npdbCheckSave, run by
// the mailbox jobs the worker posts); false when the save could not start (the reason is posted).
bool npdbSaveAsInBackground(const char* name, NPdbHost* host, NPdata* dataRef);
bool npdbSaveUpdateInBackground(NPdbItem* item, NPdata* dataRef);
void npdbSaveNew(NPdata* dataRef);
// Posts the refusal and returns true while a save runs.
bool npdbBusy(NPdata* dataRef);
// Progress and the end of a background save; npdbCheckUpdate calls it.
void npdbCheckSave(NPdata* dataRef);
// Waits for a background save to end (shutdown).
void npdbWaitSave(NPdata* dataRef);
int npdbLoad(NPdbItem* item, NPdata* dataRef);
int npdbMenuSelect(int itemNumber, NPdata* dataRef);
int npdbRequestUpdate(NPdata* dataRef);
void npdbCheckUpdate(NPdata* dataRef);
int npdbLoadUpdate(NPdata* dataRef);
int npdbDrop(NPdbItem* item, NPdata* dataRef);
int npdbNodeTableToCSV(NPdbItem* item, const char* fileName, NPdata* dataRef);
int npdbUpdateTable(const char* setClause, NPdata* dataRef);
int npdbSelectWhere(const char* whereClause, NPdata* dataRef);
NPdbMenu* npdbGetMenu(NPdbMenu* menu, NPdata* dataRef);
void npdbFreeMenu(NPdbMenu* menu);
// Reads the tables of the item's database and their fields.
int npdbSetTables(NPdbItem* item);
// The item's table whose columns match the node (11) or tag (12) table.
NPdbTable* npdbGetFieldList(NPdbItem* item, int tableType);
// Whether a database is one of the server's own (never exported or dropped).
bool npdbIsProtected(const char* name);
