// Database hosts, the client library, connections, the ping thread and the
// database list.
//
// Sections: hosts, binding, connections, ping thread, database list, use,
// start-up and shutdown.
#include "db/npdb.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "db/npdbint.h"
#include "db/npdbsync.h"
#include "scene/npnode.h"

//------------------------------------------------------------------------------
// Hosts

namespace {

// Null copies as an empty string, and text too long for dst is cut; the result is NUL-terminated
// either way.
void npCopyText(char* dst, size_t size, const char* text) {
  std::snprintf(dst, size, "%s", text ? text : "");
}

// The password is a setting: the environment overrides the built-in default
// until the globals file names one.
const char* npdbDefaultPassword() {
  const char* env = std::getenv("KELP_DB_PASSWORD");
  return env ? env : "plumb";
}

// The caller owns the item and releases it with npdbFreeItem. The host is only referenced, so
// freeing an item leaves its host alone.
NPdbItem* npdbNewItem(int id, const char* name, NPdbHost* host) {
  auto* item = static_cast<NPdbItem*>(std::calloc(1, sizeof(NPdbItem)));
  if (!item) return nullptr;
  item->id = id;
  // Longer names are cut to what the record holds.
  std::snprintf(item->name, sizeof item->name, "%.*s", kNPdbNameMax - 1, name ? name : "");
  item->host = host;
  return item;
}

void npdbFreeItem(NPdbItem* item) {
  if (!item) return;
  npdbFreeTables(item);
  std::free(item);
}

}  // namespace

// Each table owns its field array, so those go before the table array. Pointer and count are
// reset, which makes a second call harmless; item itself must not be null.
void npdbFreeTables(NPdbItem* item) {
  for (int i = 0; i < item->tableCount; i++) std::free(item->tables[i].fields);
  std::free(item->tables);
  item->tables = nullptr;
  item->tableCount = 0;
}

namespace {

// The address alone identifies a host: adding a known address rewrites the existing record, port
// and login included, so items that point to it stay valid. Returns null when the host table is
// full or the next slot is already taken.
NPdbHost* npdbAddHostTo(NPdbs* dbs, const char* type, const char* address, int port, const char* user,
                        const char* password) {
  NPdbHost* host = nullptr;
  // Slot 0 holds the empty placeholder from npInitDbDefaults, so real hosts start at 1.
  for (int i = 1; i < dbs->hostCount; i++)
    if (dbs->host[i] && std::strcmp(dbs->host[i]->ip, address ? address : "") == 0) host = dbs->host[i];
  if (!host) {
    if (dbs->hostCount >= kNPdbHostMax) {
      std::printf("err 5548 - can't add host, kNPdbHostMax hit \n");
      return nullptr;
    }
    if (dbs->host[dbs->hostCount]) {
      std::printf("err 5549 - corrupted db->hosts list \n");
      return nullptr;
    }
    // Only a notice: the further host is added all the same.
    if (dbs->hostCount > 1) std::printf("err 5494 - MySQL currently only supports 1 DB\n");
    host = new NPdbHost{};
    host->id = dbs->hostCount;
    dbs->host[dbs->hostCount++] = host;
  }
  npCopyText(host->type, sizeof host->type, type);
  npCopyText(host->ip, sizeof host->ip, address);
  host->port = port;
  npCopyText(host->user, sizeof host->user, user);
  npCopyText(host->password, sizeof host->password, password);
  // The first host added is given to item 0. The name "none" stands for no database chosen, and
  // the ping code checks for it before it restores one.
  if (dbs->item[0] && !dbs->item[0]->host) {
    dbs->item[0]->host = host;
    npCopyText(host->currentDb, sizeof host->currentDb, "none");
  }
  // Finds nothing until a client library has been loaded; npdbBindHosts repeats the match then.
  for (int i = 0; i < dbs->funcSetCount; i++)
    if (std::strcmp(dbs->funcSet[i]->name, host->type) == 0) host->funcSet = dbs->funcSet[i];
  return host;
}

}  // namespace

// Clears the record without freeing what it held, so it is meant for a fresh one. Slot 0 of both
// hosts and items is taken by a placeholder, which is why both counts start at 1 and the searches
// for real entries do too.
void npInitDbDefaults(NPdbs* dbs) {
  std::memset(dbs, 0, sizeof(NPdbs));
  dbs->host[0] = new NPdbHost{};
  dbs->hostCount = 1;
  dbs->item[0] = npdbNewItem(0, "", nullptr);
  dbs->dbCount = 1;
  std::snprintf(dbs->menu.title, sizeof dbs->menu.title, "Database");
  std::snprintf(dbs->menu.header, sizeof dbs->menu.header, "Location               |   Nodes");
  dbs->size = sizeof(NPdbs);
  npdbAddHostTo(dbs, "mysql", "127.0.0.1", 3306, "root", npdbDefaultPassword());
}

NPdbHost* npdbAddHost(const char* type, const char* address, int port, const char* user,
                      const char* password, NPdata* dataRef) {
  return npdbAddHostTo(&dataRef->io.db, type, address, port, user, password);
}

//------------------------------------------------------------------------------
// Binding

namespace {

// Linux names first; the names of other systems fail harmlessly.
constexpr const char* kNPdbLibraries[] = {"libmariadb.so.3",    "libmysqlclient.so.21",
                                           "libmysqlclient.so.24", "libmysqlclient.so.20",
                                           "libmysqlclient.so.18", "libmysql.dll",
                                           "libmysqlclient.18.dylib", "libmysqlclient.18.64.dylib",
                                           nullptr};

// MYSQL_OPT_RECONNECT moved in the 8.0 client.
int npdbReconnectOption(const char* libraryName) {
  // The option is passed by number, so the number must suit the library that was actually loaded:
  // libmysqlclient.so.21 gives 15, libmariadb.so.3 gives 20.
  if (std::strstr(libraryName, "mysqlclient.so.21") || std::strstr(libraryName, "mysqlclient.so.24"))
    return 15;
  return 20;
}

// F is deduced from the slot, so each address is cast to that slot's own function type.
template <typename F>
bool npdbBind(F& slot, void* library, const char* symbol, const NPosFuncSet* os) {
  slot = reinterpret_cast<F>(nposGetLibSymbolFrom(os, library, symbol));
  if (!slot) std::printf("err 5413 - client function missing: %s\n", symbol);
  return slot != nullptr;
}

// The set is not yet in the table: its id is the slot it will take, and the caller either enters
// it there or frees it.
NPdbFuncSet* npdbNewFuncSet(NPdbs* dbs) {
  if (dbs->funcSetCount >= kNPdbFuncSetMax) {
    npPrintItem<kNPerr5523DbFuncSet>();
    return nullptr;
  }
  auto* set = static_cast<NPdbFuncSet*>(std::calloc(1, sizeof(NPdbFuncSet)));
  if (!set) {
    std::printf("err 5524 - malloc failed NPdbFuncSet");
    return nullptr;
  }
  set->id = dbs->funcSetCount;
  set->size = sizeof(NPdbFuncSet);
  return set;
}

}  // namespace

// Fills the set from an opened library and returns 0, or an error code when an argument is null or
// a function is missing.
int npMysqlHook(NPdbFuncSet* f, void* library, const NPosFuncSet* os) {
  if (!f || !library) {
    npPrintItem<kNPerr5410MysqlHook>();
    return 5410;
  }
  f->library = library;
  bool ok = npdbBind(f->init, library, "mysql_init", os);
  // The &= does not short-circuit, so each missing function is reported in one run instead of only
  // the first.
  ok &= npdbBind(f->realConnect, library, "mysql_real_connect", os);
  ok &= npdbBind(f->options, library, "mysql_options", os);
  ok &= npdbBind(f->ping, library, "mysql_ping", os);
  ok &= npdbBind(f->close, library, "mysql_close", os);
  ok &= npdbBind(f->realQuery, library, "mysql_real_query", os);
  ok &= npdbBind(f->storeResult, library, "mysql_store_result", os);
  ok &= npdbBind(f->useResult, library, "mysql_use_result", os);
  ok &= npdbBind(f->freeResult, library, "mysql_free_result", os);
  ok &= npdbBind(f->fetchRow, library, "mysql_fetch_row", os);
  ok &= npdbBind(f->fetchLengths, library, "mysql_fetch_lengths", os);
  ok &= npdbBind(f->numFields, library, "mysql_num_fields", os);
  ok &= npdbBind(f->numRows, library, "mysql_num_rows", os);
  ok &= npdbBind(f->error, library, "mysql_error", os);
  ok &= npdbBind(f->errNo, library, "mysql_errno", os);
  ok &= npdbBind(f->threadId, library, "mysql_thread_id", os);
  ok &= npdbBind(f->realEscapeString, library, "mysql_real_escape_string", os);
  // A library without one of them is not used at all: an empty slot would
  // crash at its first call.
  return ok ? 0 : 5413;
}

// Matches hosts to function sets again from scratch, by type name. A host without a match ends
// with a null funcSet, which the connect and check functions refuse. If two sets share a name, the
// later one wins.
void npdbBindHosts(NPdbs* dbs) {
  for (int i = 0; i < dbs->hostCount; i++) {
    NPdbHost* host = dbs->host[i];
    if (!host) continue;
    host->funcSet = nullptr;
    for (int k = 0; k < dbs->funcSetCount; k++)
      if (std::strcmp(dbs->funcSet[k]->name, host->type) == 0) host->funcSet = dbs->funcSet[k];
  }
}

// Tries a null-terminated list of library names and keeps the first that loads; a library that
// loads but lacks a function ends the attempt instead of moving to the next name. Returns 1 when a
// set was installed, else 0.
int npdbInitMysqlFrom(const char* const* names, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbs* dbs = &data->io.db;
  std::printf("appPath: %s\n", data->io.appPath);
  std::printf("MySQL Client ver: %d\n", 50527);
  void* library = nullptr;
  const char* loaded = nullptr;
  for (int i = 0; names && names[i]; i++) {
    if (i > 0) std::printf("Failed loading %s, trying %s\n", names[i - 1], names[i]);
    library = nposLoadLibraryFrom(data->io.os.funcSet, names[i]);
    if (library) {
      loaded = names[i];
      break;
    }
  }
  if (!library) {
    std::printf("\nAll dynamic linking failed\n");
    return 0;
  }
  std::printf("Loaded %s\n", loaded);
  NPdbFuncSet* set = npdbNewFuncSet(dbs);
  if (!set) return 0;
  std::snprintf(set->name, sizeof set->name, "mysql");
  set->reconnectOption = npdbReconnectOption(loaded);
  // The set enters the table only after this succeeds, so hosts are not bound to a set with empty
  // slots among these functions.
  if (npMysqlHook(set, library, data->io.os.funcSet) != 0) {
    std::free(set);
    return 0;
  }
  npdbHookStatements(set, loaded, data->io.os.funcSet);
  npdbHookLocalInfile(set, data->io.os.funcSet);
  dbs->funcSet[dbs->funcSetCount++] = set;
  npdbBindHosts(dbs);
  return 1;
}

int npdbInitMysql(NPdata* dataRef) { return npdbInitMysqlFrom(kNPdbLibraries, dataRef); }

//------------------------------------------------------------------------------
// Connections

namespace {

// These two numbers are used with every library, unlike the reconnect option, whose number depends
// on which one was loaded.
constexpr int kNPoptConnectTimeout = 0;
constexpr int kNPoptCharsetName = 7;

// A session variable that only this connection sets: when a ping finds it
// gone, the client has reconnected behind our back (the server may hand out
// the same thread id again after a restart).
constexpr char kNPdbMarkSession[] = "SET @kelp_session=1";

// Has to run between init and realConnect, since the options shape the connection being opened.
// The caller closes conn on failure, after the error text has been read from it here.
int npMysqlInitConnOptions(NPdbFuncSet* f, NPdbConn* conn, const char* type) {
  if (!f || !conn) {
    std::printf("err 5590 - npMysqlInitConnOptions called with null element\n");
    return 5590;
  }
  // Reconnecting is left to the client library, which can therefore replace the session during a
  // ping; the session marker exists to notice that.
  char on = 1;
  unsigned timeout = 5;
  if (f->options(conn, f->reconnectOption, &on) != 0 ||
      f->options(conn, kNPoptConnectTimeout, &timeout) != 0 ||
      f->options(conn, kNPoptCharsetName, "utf8mb4") != 0 || npdbLocalInfileOptions(f, conn) != 0) {
    std::printf("%s err: %u - %s\n", type, f->errNo(conn), f->error(conn));
    return 5591;
  }
  return 0;
}

}  // namespace

// Reports the last error of the connection, so it must run before another call on the same
// connection replaces that error.
void npdbPrintError(NPdbHost* host) {
  if (!host || !host->funcSet || !host->conn) return;
  std::printf("%s err: %u - %s\n", host->type, host->funcSet->errNo(host->conn),
              host->funcSet->error(host->conn));
}

// Called with the host's lock held (or before any other thread knows it).
// A list of addresses is tried from the member last used on, in list order.
int npdbConnect(NPdbHost* host) {
  if (!host || !host->funcSet) return 5503;
  NPdbFuncSet* f = host->funcSet;
  // The old connection goes first, so a failed attempt leaves conn null rather than pointing to a
  // closed handle.
  if (host->conn) {
    f->close(host->conn);
    host->conn = nullptr;
  }
  int members = npdbMemberCount(host->ip);
  // A stopped member must not hold the list for the library's default wait.
  unsigned readSeconds = host->readTimeout ? host->readTimeout : members > 1 ? 60 : 0;
  for (int k = 0; k < members; k++) {
    // Starts at the last used member and wraps: with 3 members and member 2 the order is 2, 0, 1.
    // The modulo also brings back an index that the ping code has moved past the end.
    int member = (host->member + k) % members;
    NPdbConn* conn = f->init(nullptr);
    if (!conn) {
      std::printf("err 5592 - mysql_init failed\n");
      host->connected = 0;
      return 5592;
    }
    char address[kNPdbAddressMax];
    unsigned port = 0;
    npdbMemberAddress(host, member, address, sizeof address, &port);
    int err = npMysqlInitConnOptions(f, conn, host->type);
    if (!err) err = npdbMoreOptions(host, conn, address, readSeconds);
    // A failed option ends the whole attempt; only a refused connection goes on to the next
    // member.
    if (err) {
      f->close(conn);
      host->connected = 0;
      return err;
    }
    // No client flags: one statement per query, never several.
    if (!f->realConnect(conn, address, host->user, host->password, nullptr, port, nullptr, 0)) {
      std::printf("%s err: %u - %s\n", host->type, f->errNo(conn), f->error(conn));
      f->close(conn);
      continue;
    }
    if (members > 1 && member != host->member) std::printf("DB host %s:%u takes over\n", address, port);
    host->member = member;
    host->conn = conn;
    host->threadId = f->threadId(conn);
    // The marker has to be set on each new session. Were it missing, the next ping would take the
    // session for a renewed one and set it up again.
    f->realQuery(conn, kNPdbMarkSession, sizeof kNPdbMarkSession - 1);
    // On a cluster member, reads wait for the commits of the other members.
    static const char kCausal[] = "SET SESSION wsrep_sync_wait = 1";
    if (members > 1) f->realQuery(conn, kCausal, sizeof kCausal - 1);
    host->connected = 1;
    std::printf("host connected\n");
    return 0;
  }
  host->connected = 0;
  std::printf("host not connected\n");
  return 5468;
}

// Connects the hosts one after another; a failure is printed and the rest are still tried.
void npdbConnectHosts(NPdbs* dbs, NPdata* dataRef) {
  (void)dataRef;
  if (!dbs) {
    std::printf("err 5577 - npdbConnectHosts has null dbs \n");
    return;
  }
  for (int i = 1; i < dbs->hostCount; i++) {
    NPdbHost* host = dbs->host[i];
    if (!host) {
      std::printf("err 5578 - null host in db->hosts item: %d \n", i);
      continue;
    }
    // Item 0 follows the loop, so it ends up on the last host of the list, connected or not.
    if (dbs->item[0]) dbs->item[0]->host = host;
    int err;
    {
      // On a repeated start-up the ping thread is already running and may be using this host.
      std::lock_guard<std::mutex> guard(host->lock);
      err = host->funcSet ? npdbConnect(host) : 5503;
    }
    if (err == 0) {
      std::printf("connected %s host: %s\n", host->type, host->ip);
    } else {
      std::printf("err %d - failed to connect %s host: %s\n", err, host->type, host->ip);
      std::printf("Host connection lost\n");
    }
  }
}

// Checks only that the pointers a call needs are there; whether the host counts as connected is
// left to npdbUsableHost and npdbCheckItem. Prints the reason and returns its code, or 0.
int npdbCheckHost(NPdbHost* host) {
  if (!host) {
    std::printf("err 5502 - null host \n");
    return 5502;
  }
  if (!host->funcSet) {
    std::printf("err 5503 - null host function set \n");
    return 5503;
  }
  if (!host->conn) {
    std::printf("err 5504 - null host connection \n");
    return 5504;
  }
  return 0;
}

// Tests the connected flag but not the handle itself; npdbExec checks the handle again before a
// statement is sent.
int npdbCheckItem(NPdbItem* item) {
  if (!item) {
    std::printf("err 5581 - null dbItem \n");
    return 5581;
  }
  if (!item->host) {
    npPrintItem<kNPerr5582NullHost>(item->name);
    return 5582;
  }
  if (!item->host->connected) {
    std::printf("err 5583 - not connected to host: %s\n", item->host->ip);
    return 5583;
  }
  if (!item->host->funcSet) {
    std::printf("err 5584 - missing funcSet host: %s\n", item->host->ip);
    return 5584;
  }
  return 0;
}

// Prints why a host is refused when a pointer is missing, but gives null silently when it is
// merely not connected.
NPdbHost* npdbUsableHost(NPdbHost* host) {
  if (npdbCheckHost(host) != 0) return nullptr;
  return host->connected ? host : nullptr;
}

// Silent, unlike npdbCheckHost, so it suits callers for whom having no active database is normal.
NPdbHost* npdbActiveHost(NPdbs* dbs) {
  NPdbHost* host = dbs->activeDB ? dbs->activeDB->host : nullptr;
  return host && host->connected && host->funcSet ? host : nullptr;
}

// Prefers the active database's host, then takes the first connected one in list order; null when
// there is none.
NPdbHost* npdbFindConnectedHost(NPdbs* dbs) {
  if (NPdbHost* host = npdbActiveHost(dbs)) return host;
  for (int i = 1; i < dbs->hostCount; i++) {
    NPdbHost* host = dbs->host[i];
    if (host && host->connected && host->funcSet) return host;
  }
  return nullptr;
}

// The caller holds the host's lock and keeps it until any result has been read, because the
// connection carries one statement at a time. Each failure returns 5576; the real cause is
// printed.
int npdbExec(NPdbHost* host, const char* statement, unsigned long length) {
  if (npdbCheckHost(host) != 0) return 5576;
  if (host->funcSet->realQuery(host->conn, statement, length) != 0) {
    npdbPrintError(host);
    return 5576;
  }
  return 0;
}

// Takes the host's lock itself, so calling it with that lock held would deadlock. It does not
// fetch a result, which limits it to statements that return no rows.
int npdbQuery(NPdbItem* item, const char* statement) {
  if (!item || !item->host || !statement) return 5576;
  std::lock_guard<std::mutex> guard(item->host->lock);
  return npdbExec(item->host, statement, static_cast<unsigned long>(std::strlen(statement)));
}

// Needs a live connection because the escaping depends on its character set. In the worst case
// each byte doubles and a NUL follows, so dst needs 2 * length + 1 bytes: 21 for a text of 10.
// Returns -1 without a connection.
long npdbEscape(NPdbHost* host, char* dst, const char* text, unsigned long length) {
  if (!host || !host->funcSet || !host->conn) return -1;
  return static_cast<long>(host->funcSet->realEscapeString(host->conn, dst, text, length));
}

//------------------------------------------------------------------------------
// Ping thread

struct NPdbPinger {
  // Must be joined before the record is deleted: destroying a std::thread that is still joinable
  // ends the process.
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex, so that it cannot change between the loop's test and its sleep, which would
  // lose the wake-up.
  bool stop = false;
};

namespace {

// The field is a plain byte shared between threads, so the ping thread reads it through an atomic
// reference, as the start-up and shutdown code writes it.
bool npdbRunning(NPdbs* dbs) { return std::atomic_ref<uint8_t>(dbs->running).load() != 0; }

// Whether the session marker is still there; false after a silent reconnect.
bool npdbSessionMarked(NPdbHost* host) {
  // A new session reads the variable as NULL, so row[0] is null and the answer is false. A failed
  // query also gives false. The caller holds the host's lock.
  NPdbFuncSet* f = host->funcSet;
  static const char kAsk[] = "SELECT @kelp_session";
  if (f->realQuery(host->conn, kAsk, sizeof kAsk - 1) != 0) return false;
  NPdbResult* result = f->storeResult(host->conn);
  if (!result) return false;
  char** row = f->fetchRow(result);
  bool marked = row && row[0] && row[0][0] == '1';
  // The result is freed before returning, since the caller may send further statements on this
  // connection.
  f->freeResult(result);
  return marked;
}

void npdbPingHost(NPdbHost* host, int i) {
  if (!host) {
    std::printf("err 5411 - null host id: %i \n", i);
    return;
  }
  if (!host->funcSet) {
    std::printf("err 5412 - null host function set id: %i \n", i);
    return;
  }
  // Held over the ping and any reconnect, so no statement from a caller that takes this lock can
  // slip into a session that is not set up yet.
  std::lock_guard<std::mutex> guard(host->lock);
  NPdbFuncSet* f = host->funcSet;
  if (!host->conn) {
    // A host that once connected and lost its handle tries again.
    if (host->connected && npdbConnect(host) == 0) std::printf("\nConnection Lost, Reconnect successful\n");
    return;
  }
  // Read before the ping, because the ping itself may reconnect and change it.
  unsigned long before = f->threadId(host->conn);
  if (f->ping(host->conn) != 0) {
    std::printf("err 5528 - ping failed host: %s\n", host->ip);
    npdbPrintError(host);
    // An unchanged id after a failed ping means that no new session was made. A changed one falls
    // through and is treated as a renewed session.
    if (f->threadId(host->conn) == before) {
      // A member of a cluster that is gone leaves the list's next member to serve.
      if (npdbMemberCount(host->ip) > 1) {
        // Makes the next member the first to be tried; npdbConnect wraps the index, so with 2
        // members 1 becomes 2 and then 0. The member that failed is still tried, but last.
        host->member++;
        if (npdbConnect(host) == 0) {
          std::printf("\nConnection Lost, moved to the next host of the list\n");
          if (host->currentDb[0] && std::strcmp(host->currentDb, "none") != 0) npdbUseLocked(host, host->currentDb);
          return;
        }
      }
      if (host->connected) std::printf("\nConnection Lost, Reconnect failed\n");
      host->connected = 0;
      return;
    }
  }
  unsigned long after = f->threadId(host->conn);
  // The marker is queried only when the ids agree; a different id already proves a new session.
  bool renewed = after != before || !npdbSessionMarked(host);
  // Also covers a host marked as down by an earlier ping that now answers again.
  if (renewed || !host->connected) {
    std::printf("\nConnection Lost, Reconnect successful\n");
    f->realQuery(host->conn, kNPdbMarkSession, sizeof kNPdbMarkSession - 1);
    // The new session starts without the database the old one used.
    if (host->currentDb[0] && std::strcmp(host->currentDb, "none") != 0) npdbUseLocked(host, host->currentDb);
  }
  host->threadId = after;
  host->connected = 1;
}

// Runs until stop is set. The first ping comes after a full interval, and rounds are skipped while
// the running flag is off.
void npdbPingLoop(NPdbs* dbs, NPdbPinger* pinger) {
  std::printf("DB host pinging thread started \n");
  std::unique_lock<std::mutex> lock(pinger->mutex);
  while (!pinger->stop) {
    // The predicate keeps a spurious wake-up from cutting the interval short and makes a stop that
    // is already set return at once.
    pinger->wake.wait_for(lock, std::chrono::seconds(kNPdbPingSeconds), [&] { return pinger->stop; });
    if (pinger->stop || !npdbRunning(dbs)) continue;
    // The mutex protects only stop, so it is not held through the slow network calls, and
    // npdbCloseAll can set stop meanwhile.
    lock.unlock();
    npdbPingHosts(dbs);
    lock.lock();
  }
}

}  // namespace

void npdbPingHosts(NPdbs* dbs) {
  for (int i = 1; i < dbs->hostCount; i++) npdbPingHost(dbs->host[i], i);
}

//------------------------------------------------------------------------------
// Database list

int npdbClearDatabaseList(NPdbs* dbs) {
  // Frees all items, so pointers to them held elsewhere become invalid. activeName is kept on
  // purpose of the refresh: npdbGetList uses it to find the active database again.
  if (!dbs) {
    std::printf("err 5409 - npdbClearDatabaseList given null pNPdbs \n");
    return 1;
  }
  // Covers slot 0 as well, while dbCount returns to 1. Item 0 is therefore null afterwards, and
  // code that uses it has to test for that.
  for (int i = 0; i < kNPdbMax; i++) {
    npdbFreeItem(dbs->item[i]);
    dbs->item[i] = nullptr;
  }
  dbs->activeDB = nullptr;
  dbs->dbCount = 1;
  return 0;
}

// Hosts are compared by address, not by pointer.
NPdbItem* npdbGetByNameAndHost(const char* name, NPdbHost* host, NPdbs* dbs) {
  if (!name || !host || !dbs) {
    std::printf("err 5406 - npdbGetByNameAndHost has null element \n");
    return nullptr;
  }
  for (int i = 1; i < dbs->dbCount; i++) {
    NPdbItem* item = dbs->item[i];
    if (item && item->host && std::strcmp(item->name, name) == 0 &&
        std::strcmp(item->host->ip, host->ip) == 0)
      return item;
  }
  return nullptr;
}

NPdbItem* npdbAddItem(const char* name, NPdbHost* host, NPdbs* dbs) {
  char cut[kNPdbNameMax];
  // The name is cut before the lookup, as npdbNewItem cuts it when storing; comparing the full
  // name would miss an overlong entry and add it twice.
  std::snprintf(cut, sizeof cut, "%.*s", kNPdbNameMax - 1, name ? name : "");
  if (NPdbItem* item = npdbGetByNameAndHost(cut, host, dbs)) {
    item->host = host;
    return item;
  }
  if (dbs->dbCount >= kNPdbMax) {
    npPrintItem<kNPerr5582DbMax>();
    return nullptr;
  }
  // The id equals the item's slot in the table.
  NPdbItem* item = npdbNewItem(dbs->dbCount, cut, host);
  if (!item) return nullptr;
  dbs->item[dbs->dbCount++] = item;
  return item;
}

// When several hosts have a database of this name, the one on the active host wins, otherwise the
// first in the list. If hosts 1 and 2 both hold "test" and host 2 is active, host 2's item is
// returned.
NPdbItem* npdbFindByName(const char* name, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (!name) return nullptr;
  NPdbHost* activeHost = dbs->activeDB ? dbs->activeDB->host : nullptr;
  NPdbItem* any = nullptr;
  for (int i = 1; i < dbs->dbCount; i++) {
    NPdbItem* item = dbs->item[i];
    if (!item || std::strcmp(item->name, name) != 0) continue;
    if (activeHost && item->host == activeHost) return item;
    if (!any) any = item;
  }
  return any;
}

int npdbGetList(NPdbHost* host, NPdbs* dbs) {
  if (!dbs) {
    std::printf("err 5501 - null core dbs structure \n");
    return 5501;
  }
  if (int err = npdbCheckHost(host)) return err;
  // Names are copied out while the lock is held; the items are built after it is released, so the
  // connection is free again sooner.
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(host->lock);
    NPdbFuncSet* f = host->funcSet;
    std::printf("host: %.24s  query: %s\n", host->ip, "SHOW DATABASES");
    if (npdbExec(host, "SHOW DATABASES") != 0) return 5575;
    // The whole result is fetched to the client here, which is why the row count is known before
    // the first row is read.
    NPdbResult* result = f->storeResult(host->conn);
    if (!result) {
      std::printf("npdbGetList failed to store result\n");
      return 5565;
    }
    if (f->numFields(result) != 1) {
      npPrintItem<kNPerr5566Fields>(1);
      f->freeResult(result);
      return 5566;
    }
    unsigned long long rows = f->numRows(result);
    if (rows < 1) {
      npPrintItem<kNPerr5567NoRows>();
      f->freeResult(result);
      return 5567;
    }
    host->dbCount = static_cast<int>(rows);
    std::printf("host: %.32s  databases: %d\n", host->ip, host->dbCount);
    while (char** row = f->fetchRow(result)) {
      unsigned long* lengths = f->fetchLengths(result);
      if (!lengths) {
        std::printf("err 5469 - DB function fetch_lengths failed \n");
        f->freeResult(result);
        return 5469;
      }
      names.emplace_back(row[0] ? row[0] : "", row[0] ? lengths[0] : 0);
    }
    f->freeResult(result);
  }
  for (size_t i = 0; i < names.size(); i++) {
    if (i < 3)
      std::printf("add DB: %s\n", names[i].c_str());
    else
      std::printf(".");
    NPdbItem* item = npdbAddItem(names[i].c_str(), host, dbs);
    // Refreshing has freed the old items, so the active one is found again by its saved name.
    if (item && dbs->activeName[0] && std::strcmp(item->name, dbs->activeName) == 0) dbs->activeDB = item;
  }
  std::printf("\n");
  return 0;
}

// Rebuilds the list from the connected hosts. All earlier item pointers are invalid after it. A
// host that fails is reported and skipped, and the call still returns 0.
int npdbRefreshDatabaseList(NPdbs* dbs) {
  if (!dbs) {
    std::printf("err 5580 - npdbRefreshDatabaseList given null pNPdbs ptr \n");
    return 5580;
  }
  if (npdbClearDatabaseList(dbs) != 0) return 5409;
  for (int i = 1; i < dbs->hostCount; i++) {
    NPdbHost* host = dbs->host[i];
    if (!host) {
      std::printf("err 5505 - null host in hosts list \n");
      continue;
    }
    if (!host->conn || !host->connected) {
      std::printf("ignoring host: %s - not connnected\n", host->ip);
      continue;
    }
    if (int err = npdbGetList(host, dbs)) std::printf("err 5506 - failed to add host databases code: %d", err);
  }
  std::printf("Database List Updated!\n");
  return 0;
}

//------------------------------------------------------------------------------
// Use

int npdbUseLocked(NPdbHost* host, const char* name) {
  std::string statement = "USE " + npdbQuoted(name);
  std::printf("query: %s\n", statement.c_str());
  if (npdbExec(host, statement) != 0) return 5576;
  std::snprintf(host->currentDb, sizeof host->currentDb, "%s", name);
  return 0;
}

int npdbUse(NPdbItem* item, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  if (int err = npdbCheckItem(item)) return err;
  char name[kNPdbNameMax];
  std::snprintf(name, sizeof name, "%s", item->name);
  {
    std::lock_guard<std::mutex> guard(item->host->lock);
    // The server switches first; on failure the active name and item stay as they were.
    if (int err = npdbUseLocked(item->host, name)) return err;
  }
  std::snprintf(dbs->activeName, sizeof dbs->activeName, "%s", name);
  dbs->activeDB = npdbFindByName(name, dataRef);
  std::printf("\nActive Database is now %s\n", name);
  return 0;
}

// Changes only the local record and sends nothing to the server; npdbUse does both. A null item
// clears activeDB but keeps activeName, so a later list refresh can select that database again.
void npdbSetActive(NPdbItem* item, NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  dbs->activeDB = item;
  if (item) std::snprintf(dbs->activeName, sizeof dbs->activeName, "%s", item->name);
}

int* npdbNewIdMap(NPdata* dataRef) {
  auto* map = static_cast<int*>(npMalloc(kNPmallocList, static_cast<long long>(kNPnodeMax) * sizeof(int), dataRef));
  if (!map) {
    std::printf("idMap Malloc failed\n");
    return nullptr;
  }
  // Filling each byte with 0xff makes every int read -1, so an untouched entry differs from ID 0.
  std::memset(map, 0xff, static_cast<size_t>(kNPnodeMax) * sizeof(int));
  return map;
}

//------------------------------------------------------------------------------
// Start-up and shutdown

namespace {

// Settings from the environment win over the globals file, so tests and
// scripts reach a server elsewhere without editing files.
void npdbApplyEnvironment(NPdbHost* host) {
  // An unset variable leaves the setting alone, while one set to an empty string replaces it.
  if (const char* v = std::getenv("KELP_DB_HOST")) npCopyText(host->ip, sizeof host->ip, v);
  if (const char* v = std::getenv("KELP_DB_USER")) npCopyText(host->user, sizeof host->user, v);
  if (const char* v = std::getenv("KELP_DB_PASSWORD")) npCopyText(host->password, sizeof host->password, v);
}

}  // namespace

void npdbInit(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPdbs* dbs = &data->io.db;
  // Has to come before connecting; only the first real host takes these settings.
  if (dbs->hostCount > 1 && dbs->host[1]) npdbApplyEnvironment(dbs->host[1]);
  // Read before the flag is set at the end, so it tells a repeated start-up from the first.
  bool again = dbs->running != 0;
  if (npdbInitMysql(dataRef)) npdbConnectHosts(dbs, dataRef);
  // A repeated start-up keeps the existing thread. The thread is started even when no library
  // could be loaded.
  if (!dbs->pinger) {
    dbs->pinger = new NPdbPinger;
    dbs->pinger->thread = std::thread(npdbPingLoop, dbs, dbs->pinger);
  }
  npdbRefreshDatabaseList(dbs);
  if (again) {
    std::printf("true\n");
    // On a repeat the first listed database becomes active, replacing what the refresh selected by
    // name.
    if (dbs->dbCount > 1) npdbSetActive(dbs->item[1], dataRef);
  } else {
    std::printf("false\n");
  }
  // Set last, so on the first start-up the ping thread leaves the hosts alone until the list has
  // been built.
  std::atomic_ref<uint8_t>(dbs->running).store(1);
  std::printf("\n");
}

void npdbCloseAll(NPdata* dataRef) {
  NPdbs* dbs = &dataRef->io.db;
  // Pending work is dealt with while the hosts and their connections still exist.
  npdbWaitSave(dataRef);
  npdbSyncClose(dataRef);
  std::atomic_ref<uint8_t>(dbs->running).store(0);
  if (dbs->pinger) {
    {
      std::lock_guard<std::mutex> guard(dbs->pinger->mutex);
      dbs->pinger->stop = true;
    }
    dbs->pinger->wake.notify_all();
    // The join comes before the hosts are deleted because the ping thread uses them. It may have
    // to wait for a ping in progress.
    dbs->pinger->thread.join();
    delete dbs->pinger;
    dbs->pinger = nullptr;
  }
  for (int i = 0; i < kNPdbHostMax; i++) {
    NPdbHost* host = dbs->host[i];
    if (!host) continue;
    // Closing goes through the function set, so the sets are freed only after this loop.
    if (host->conn && host->funcSet) host->funcSet->close(host->conn);
    delete host;
    dbs->host[i] = nullptr;
  }
  dbs->hostCount = 0;
  // The hosts are already gone here, which is fine because freeing an item does not touch its
  // host.
  npdbClearDatabaseList(dbs);
  npdbFreeMenu(&dbs->menu);
  for (int i = 0; i < dbs->funcSetCount; i++) std::free(dbs->funcSet[i]);
  dbs->funcSetCount = 0;
  std::free(dbs->idMap);
  dbs->idMap = nullptr;
}
