// Internals shared by the database layer's files.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "db/npdb.h"
#include "platform/npos.h"

struct NPdata;

// Runs one statement; the caller holds host->lock. Prints the server's
// error and returns 5576 on failure.
int npdbExec(NPdbHost* host, const char* statement, unsigned long length);
inline int npdbExec(NPdbHost* host, const std::string& statement) {
  return npdbExec(host, statement.c_str(), static_cast<unsigned long>(statement.size()));
}
// "type err: N - text" of the host's last failure, printed.
void npdbPrintError(NPdbHost* host);
// The active database's host when connected, else none.
NPdbHost* npdbActiveHost(NPdbs* dbs);
// `name` quoted as an identifier.
std::string npdbQuoted(const char* name);
// The host connected with a function set, else null (messages printed).
NPdbHost* npdbUsableHost(NPdbHost* host);
// USE on a connection already locked.
int npdbUseLocked(NPdbHost* host, const char* name);
// A fresh id map with every entry -1; null when out of memory.
int* npdbNewIdMap(NPdata* dataRef);
void npdbFreeTables(NPdbItem* item);

// Binds a client function that only some clients have; a missing one
// leaves the slot empty and the caller takes another way.
template <typename F>
void npdbBindOptional(F& slot, void* library, const char* symbol, const NPosFuncSet* os) {
  slot = reinterpret_cast<F>(nposGetLibSymbolFrom(os, library, symbol));
}

// A stored row's fields from ch_input_id on (a node table line) and its
// child index, into node, with the defaults a load gives.
void npdbSetNodeFields(const char* line, int childIndex, NPnode* node, NPdata* dataRef);

// Address lists "h1:p1,h2:p2" (one address counts as a list of one).
int npdbMemberCount(const char* list);
// The index-th member of the host's list and its port (the host's when it names none).
void npdbMemberAddress(const NPdbHost* host, int index, char* address, size_t size, unsigned* port);
// TLS from KELP_DB_SSL and read and write timeouts (0: the library's) on a
// connection not yet made to address; a failure code or 0.
int npdbMoreOptions(NPdbHost* host, NPdbConn* conn, const char* address, unsigned readSeconds);

// A row of a result: its fields as NUL-terminated texts and their lengths.
// Returns false to skip the rest.
using NPdbRowVisit = std::function<bool(char** row, unsigned long* lengths)>;
constexpr long long kNPdbNoBinary = -2;
// Looks up the prepared-statement functions of the MariaDB client.
void npdbHookStatements(NPdbFuncSet* f, const char* libraryName, const NPosFuncSet* os);

// The first one or two columns of the first row of statement as numbers,
// -1 for none (the caller holds the lock).
void npdbQueryNumbers(NPdbHost* host, const char* statement, long long* a, long long* b = nullptr);

// Rows sent with LOAD DATA LOCAL INFILE, served from memory by the client's
// local-infile handler, where the client has one.
void npdbHookLocalInfile(NPdbFuncSet* f, const NPosFuncSet* os);
// Sets a new connection up for it: with the handler bound, local infile on
// and the handler installed; without, local infile off, so that the client
// never reads a file a server names.
int npdbLocalInfileOptions(NPdbFuncSet* f, NPdbConn* conn);
// Sends length bytes of rows ("a,b,'text'\n" lines, texts escaped on the
// connection; numbers only unless texts) into table with one LOAD DATA (the
// caller holds the lock); sent counts the bytes served and tick runs as they
// go out. Returns 0 on success, 5576 on failure, and kNPdbInfileRefused
// (nothing stored) when the client or server will not.
constexpr int kNPdbInfileRefused = -1;
int npdbLoadRows(NPdbHost* host, const char* table, const char* rows, size_t length, long long rowCount,
                 bool texts, std::atomic<long long>* sent, const std::function<void()>& tick);

// The node table's 94 columns of table over the binary protocol (the caller
// holds the lock): the rows read, -1 on failure, kNPdbNoBinary when the
// client cannot.
long long npdbEachRowBinary(NPdbHost* host, const char* table, const NPdbRowVisit& visit,
                            const char* where = nullptr);
// The same for the rows a clause (" WHERE ...") picks, binary or as exact text.
long long npdbEachNodeRowWhere(NPdbHost* host, const char* table, const std::string& where,
                               const NPdbRowVisit& visit);
// The rows of any statement (the caller holds the lock); fields 0 takes any
// count. The rows read, or -1 on failure.
long long npdbEachResultRow(NPdbHost* host, const std::string& statement, unsigned int fields,
                            const NPdbRowVisit& visit);
