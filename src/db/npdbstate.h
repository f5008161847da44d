// The database record of the context: hosts, the bound client library and
// the database menu (see db/npdb.h for the threads).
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
  // Rows saved through LOAD DATA LOCAL INFILE, served from memory; a client
  // without it saves through many-row INSERTs.
  void (*setLocalInfileHandler)(NPdbConn*, int (*init)(void**, const char*, void*),
                                int (*read)(void*, char*, unsigned int), void (*end)(void*),
                                int (*error)(void*, char*, unsigned int), void* userdata);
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
  // The server refused LOAD DATA LOCAL INFILE once: saves there go as
  // INSERTs (under lock).
  uint8_t infileRefused;
  // Of an address list "h1:p1,h2:p2": the member conn reaches, in list order.
  int member;
  uint8_t plainWarned;  // a remote member without TLS was named once
  unsigned readTimeout;  // seconds a statement may wait for an answer, 0 for the default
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
struct NPdbSync;

constexpr int kNPdbSyncStatusMax = 128;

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
  NPdbSync* sync;        // AUTO and SYNC of a shared scene, null while off
  // What AUTO and SYNC do now, for the HUD (window thread).
  char syncStatus[kNPdbSyncStatusMax];
  double syncWriteTime;  // nposGetTime of AUTO's last committed write
  int size;
};
