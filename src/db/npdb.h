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
#include "db/npdbstate.h"
#include <atomic>
#include <cstdint>
#include <mutex>

struct NPdata;

struct NPnode;
struct NPosFuncSet;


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
// Binds the client functions through the OS function set; 5413 when one is missing.
int npMysqlHook(NPdbFuncSet* funcSet, void* library, const NPosFuncSet* os);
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
