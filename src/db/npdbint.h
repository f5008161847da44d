// Internals shared by the database layer's files.
#pragma once
#include <functional>
#include <string>

#include "db/npdb.h"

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
