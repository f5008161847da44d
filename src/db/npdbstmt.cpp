// Node table rows over the binary protocol of a prepared statement: floats
// arrive as their four bytes, so they come back exactly and the server does
// not format them. Bound only with the MariaDB client, whose MYSQL_BIND this
// file is built against; any other client reads the rows as text.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "db/npdbint.h"
#include "io/csv/npnodewrite.h"

#if __has_include(<mariadb/mysql.h>)
#include <mariadb/mysql.h>
#define NP_DB_BINARY 1
#endif

void npdbHookStatements(NPdbFuncSet* f, const char* libraryName, const NPosFuncSet* os) {
#ifdef NP_DB_BINARY
  if (!f || !libraryName || std::strcmp(libraryName, "libmariadb.so.3") != 0) return;
  npdbBindOptional(f->stmtInit, f->library, "mysql_stmt_init", os);
  npdbBindOptional(f->stmtPrepare, f->library, "mysql_stmt_prepare", os);
  npdbBindOptional(f->stmtExecute, f->library, "mysql_stmt_execute", os);
  npdbBindOptional(f->stmtBindResult, f->library, "mysql_stmt_bind_result", os);
  npdbBindOptional(f->stmtFetch, f->library, "mysql_stmt_fetch", os);
  npdbBindOptional(f->stmtClose, f->library, "mysql_stmt_close", os);
  npdbBindOptional(f->stmtError, f->library, "mysql_stmt_error", os);
  npdbBindOptional(f->stmtFieldCount, f->library, "mysql_stmt_field_count", os);
  f->binaryRows = f->stmtInit && f->stmtPrepare && f->stmtExecute && f->stmtBindResult && f->stmtFetch &&
                  f->stmtClose && f->stmtError && f->stmtFieldCount;
#else
  (void)f;
  (void)libraryName;
  (void)os;
#endif
}

long long npdbEachRowBinary(NPdbHost* host, const char* table, const NPdbRowVisit& visit, const char* where) {
#ifdef NP_DB_BINARY
  NPdbFuncSet* f = host->funcSet;
  if (!f || !f->binaryRows || !host->conn) return kNPdbNoBinary;
  // The node table's columns by name, each bound as a float or an int.
  char desc[4096];
  npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableNode);
  std::vector<bool> isFloat;
  std::string sql = "SELECT ";
  for (const char* p = desc; *p;) {
    const char* space = std::strchr(p, ' ');
    const char* comma = std::strchr(p, ',');
    if (!space) break;
    if (!isFloat.empty()) sql += ',';
    sql += npdbQuoted(std::string(p, space).c_str());
    isFloat.push_back(std::strncmp(space + 1, "float", 5) == 0);
    p = comma ? comma + 1 : p + std::strlen(p);
  }
  sql += " FROM " + npdbQuoted(table);
  if (where) sql += where;
  const size_t columns = isFloat.size();

  auto* stmt = static_cast<MYSQL_STMT*>(f->stmtInit(host->conn));
  if (!stmt) return kNPdbNoBinary;
  auto fail = [&](const char* step) {
    std::printf("%s err: %s - %s\n", host->type, step, f->stmtError(stmt));
    f->stmtClose(stmt);
    return -1LL;
  };
  if (f->stmtPrepare(stmt, sql.c_str(), static_cast<unsigned long>(sql.size())) != 0) {
    // A table without these columns: the caller's checks report it.
    return fail("prepare");
  }
  if (f->stmtFieldCount(stmt) != columns) return fail("field count");
  std::vector<MYSQL_BIND> bind(columns);
  std::vector<int32_t> ints(columns);
  std::vector<float> floats(columns);
  std::vector<my_bool> nulls(columns);
  std::memset(bind.data(), 0, columns * sizeof(MYSQL_BIND));
  for (size_t i = 0; i < columns; i++) {
    bind[i].buffer_type = isFloat[i] ? MYSQL_TYPE_FLOAT : MYSQL_TYPE_LONG;
    bind[i].buffer = isFloat[i] ? static_cast<void*>(&floats[i]) : static_cast<void*>(&ints[i]);
    bind[i].is_null = &nulls[i];
  }
  if (f->stmtExecute(stmt) != 0) return fail("execute");
  if (f->stmtBindResult(stmt, bind.data()) != 0) return fail("bind");

  // Each row as text for the row readers: ints as written, floats in the
  // shortest form that reads back to the same float.
  std::string text;
  std::vector<char*> row(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<size_t> starts(columns);
  long long count = 0;
  bool more = true;
  int status;
  while ((status = f->stmtFetch(stmt)) == 0 || status == MYSQL_DATA_TRUNCATED) {
    count++;
    if (!more) continue;
    text.clear();
    for (size_t i = 0; i < columns; i++) {
      char number[64];
      char* end = number;
      if (nulls[i]) {
        *end++ = '0';
      } else if (isFloat[i]) {
        float v = floats[i];
        if (v == 0.0f) *end++ = '0';
        else if (v == 1.0f) *end++ = '1';
        else end = std::to_chars(number, number + sizeof number, v).ptr;
      } else {
        end = npFormatInt(number, ints[i]);
      }
      starts[i] = text.size();
      lengths[i] = static_cast<unsigned long>(end - number);
      text.append(number, static_cast<size_t>(end - number));
      text += '\0';
    }
    for (size_t i = 0; i < columns; i++) row[i] = text.data() + starts[i];
    more = visit(row.data(), lengths.data());
  }
  if (status != MYSQL_NO_DATA) return fail("fetch");
  f->stmtClose(stmt);
  return count;
#else
  (void)host;
  (void)table;
  (void)where;
  (void)visit;
  return kNPdbNoBinary;
#endif
}
