// Saving rows with LOAD DATA LOCAL INFILE: the server parses a plain row
// stream far faster than many-row INSERTs. The rows never touch the disk:
// the client library's local-infile handler serves them from memory, and
// only while this thread's own statement asks for them by the name it gave.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/npdata.h"
#include "db/npdbint.h"

namespace {

constexpr int kNPoptLocalInfile = 8;  // MYSQL_OPT_LOCAL_INFILE in both clients
constexpr unsigned kNPerrNotAllowed = 1148;         // the server has local infile off
constexpr unsigned kNPerrInfileDisabled = 4166;     // the same, in newer servers
constexpr unsigned kNPerrClientInfileRefused = 2068;  // the client has it off

struct NPdbInfileSource {
  std::string name;
  const char* rows;
  size_t length;
  size_t at;
  std::atomic<long long>* sent;
  const std::function<void()>* tick;
};

// The rows this thread's statement is about to ask for; the handler runs on
// the thread that sends the statement.
thread_local NPdbInfileSource* tNPdbArmed = nullptr;

// Anything but the armed name is refused: a server (or anyone speaking for
// it) that asks for another file, or asks outside our own statement, gets
// nothing.
int npdbInfileInit(void** ptr, const char* filename, void*) {
  NPdbInfileSource* source = tNPdbArmed;
  *ptr = nullptr;
  if (!source || !filename || source->name != filename) return 1;
  tNPdbArmed = nullptr;
  *ptr = source;
  return 0;
}

int npdbInfileRead(void* ptr, char* buffer, unsigned int length) {
  auto* source = static_cast<NPdbInfileSource*>(ptr);
  if (!source) return -1;
  size_t n = std::min<size_t>(length, source->length - source->at);
  std::memcpy(buffer, source->rows + source->at, n);
  source->at += n;
  if (source->sent) source->sent->fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  if (*source->tick) (*source->tick)();
  return static_cast<int>(n);
}

void npdbInfileEnd(void*) {}

int npdbInfileError(void* ptr, char* message, unsigned int length) {
  std::snprintf(message, length, "%s", ptr ? "the rows could not be read" : "Kelp sends no file, only its own rows");
  return static_cast<int>(kNPerrClientInfileRefused);
}

}  // namespace

void npdbQueryNumbers(NPdbHost* host, const char* statement, long long* a, long long* b) {
  *a = -1;
  if (b) *b = -1;
  npdbEachResultRow(host, statement, b ? 2 : 1, [&](char** row, unsigned long*) {
    if (row[0]) *a = std::atoll(row[0]);
    if (b && row[1]) *b = std::atoll(row[1]);
    return false;
  });
}

void npdbHookLocalInfile(NPdbFuncSet* f, const NPosFuncSet* os) {
  if (!f || !f->library) return;
  npdbBindOptional(f->setLocalInfileHandler, f->library, "mysql_set_local_infile_handler", os);
}

int npdbLocalInfileOptions(NPdbFuncSet* f, NPdbConn* conn) {
  unsigned int on = f->setLocalInfileHandler ? 1 : 0;
  if (f->options(conn, kNPoptLocalInfile, &on) != 0) return 5591;
  if (f->setLocalInfileHandler)
    f->setLocalInfileHandler(conn, npdbInfileInit, npdbInfileRead, npdbInfileEnd, npdbInfileError, nullptr);
  return 0;
}

int npdbLoadRows(NPdbHost* host, const char* table, const char* rows, size_t length, long long rowCount,
                 bool texts, std::atomic<long long>* sent, const std::function<void()>& tick) {
  NPdbFuncSet* f = host->funcSet;
  if (!f->setLocalInfileHandler) return kNPdbInfileRefused;
  NPdbInfileSource source{std::string("kelp-rows-") + table, rows, length, 0, sent, &tick};
  // Texts are escaped on the connection and quoted with ', as for an INSERT,
  // and arrive in the connection's character set. Rows of numbers alone
  // take the plainest form, which the server reads fastest.
  std::string statement = "LOAD DATA LOCAL INFILE '" + source.name + "' INTO TABLE " + npdbQuoted(table);
  statement += texts ? " CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\\''"
                       " ESCAPED BY '\\\\' LINES TERMINATED BY '\\n'"
                     : " FIELDS TERMINATED BY ',' LINES TERMINATED BY '\\n'";
  tNPdbArmed = &source;
  int failed = f->realQuery(host->conn, statement.c_str(), static_cast<unsigned long>(statement.size()));
  tNPdbArmed = nullptr;
  if (failed) {
    unsigned err = f->errNo(host->conn);
    if (err == kNPerrNotAllowed || err == kNPerrInfileDisabled || err == kNPerrClientInfileRefused)
      return kNPdbInfileRefused;
    npdbPrintError(host);
    return 5576;
  }
  // Both of the LOAD DATA itself: a SELECT of its own would reset them.
  long long stored = 0, warnings = 0;
  npdbQueryNumbers(host, "SELECT ROW_COUNT(), @@warning_count", &stored, &warnings);
  // An INSERT in strict mode fails on a value the column cannot hold; a
  // LOAD DATA only warns and stores it bent. Bent is lost: fail as the
  // INSERT would.
  if (warnings != 0) {
    npdbEachResultRow(host, "SHOW WARNINGS LIMIT 1", 3, [host](char** row, unsigned long*) {
      std::printf("%s err: %s - %s\n", host->type, row[1] ? row[1] : "", row[2] ? row[2] : "");
      return false;
    });
    return 5576;
  }
  // Every row must have gone in as one row: a row the server split or
  // dropped would be a quiet loss.
  if (stored != rowCount || source.at != length) {
    std::printf("err 5576 - %s: %lld of %lld rows stored\n", table, stored, rowCount);
    return 5576;
  }
  return 0;
}
