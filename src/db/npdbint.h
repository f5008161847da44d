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

// A row of a result: its fields as NUL-terminated texts and their lengths.
// Returns false to skip the rest.
using NPdbRowVisit = std::function<bool(char** row, unsigned long* lengths)>;
constexpr long long kNPdbNoBinary = -2;
// Looks up the prepared-statement functions of the MariaDB client.
void npdbHookStatements(NPdbFuncSet* f, const char* libraryName, const NPosFuncSet* os);
// The node table's 94 columns of table over the binary protocol (the caller
// holds the lock): the rows read, -1 on failure, kNPdbNoBinary when the
// client cannot.
long long npdbEachRowBinary(NPdbHost* host, const char* table, const NPdbRowVisit& visit);
