// Address lists naming the members of one cluster, in failover order, and
// the options every connection takes: TLS from KELP_DB_SSL and, for a list,
// timeouts that let a member that stops answering be left for the next.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/npdbint.h"

#if __has_include(<mariadb/mysql.h>)
#include <mariadb/mysql.h>
#define NP_DB_OPTIONS 1
#endif

namespace {

// The index-th comma-separated piece of list, spaces around it dropped.
std::string npdbMemberText(const char* list, int index) {
  const char* p = list ? list : "";
  for (int i = 0; i < index && p; i++) {
    p = std::strchr(p, ',');
    if (p) p++;
  }
  if (!p) return "";
  const char* end = std::strchr(p, ',');
  std::string text = end ? std::string(p, end) : std::string(p);
  size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

bool npdbIsLoopback(const char* address) {
  return std::strncmp(address, "127.", 4) == 0 || std::strcmp(address, "::1") == 0 ||
         std::strcmp(address, "localhost") == 0;
}

}  // namespace

int npdbMemberCount(const char* list) {
  int count = 1;
  for (const char* p = list ? list : ""; *p; p++) count += *p == ',';
  return count;
}

void npdbMemberAddress(const NPdbHost* host, int index, char* address, size_t size, unsigned* port) {
  std::string text = npdbMemberText(host->ip, index);
  std::snprintf(address, size, "%s", text.c_str());
  *port = host->port > 0 ? static_cast<unsigned>(host->port) : 3306u;
  char* colon = std::strchr(address, ':');
  if (colon && !std::strchr(colon + 1, ':')) {
    char* end = nullptr;
    long p = std::strtol(colon + 1, &end, 10);
    if (end != colon + 1 && *end == '\0' && p > 0 && p < 65536) {
      *colon = '\0';
      *port = static_cast<unsigned>(p);
    }
  }
}

int npdbMoreOptions(NPdbHost* host, NPdbConn* conn, const char* address, unsigned readSeconds) {
#ifdef NP_DB_OPTIONS
  NPdbFuncSet* f = host->funcSet;
  // The option numbers are the MariaDB client's; another library keeps its defaults.
  if (f->reconnectOption != MYSQL_OPT_RECONNECT) return 0;
  if (readSeconds > 0 && (f->options(conn, MYSQL_OPT_READ_TIMEOUT, &readSeconds) != 0 ||
                          f->options(conn, MYSQL_OPT_WRITE_TIMEOUT, &readSeconds) != 0))
    return 5591;
  const char* ssl = std::getenv("KELP_DB_SSL");
  if (!ssl || !ssl[0]) {
    if (!npdbIsLoopback(address) && !host->plainWarned) {
      host->plainWarned = 1;
      std::printf("warn 5629 - connection to %s is not encrypted: KELP_DB_SSL names a CA file\n", address);
    }
    return 0;
  }
  // "ca[,certificate,key]": the server is always verified against the CA.
  std::string ca = npdbMemberText(ssl, 0), cert = npdbMemberText(ssl, 1), key = npdbMemberText(ssl, 2);
  char verify = 1;
  if (f->options(conn, MYSQL_OPT_SSL_CA, ca.c_str()) != 0 ||
      f->options(conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0 ||
      f->options(conn, MYSQL_OPT_SSL_ENFORCE, &verify) != 0)
    return 5591;
  if (!cert.empty() && f->options(conn, MYSQL_OPT_SSL_CERT, cert.c_str()) != 0) return 5591;
  if (!key.empty() && f->options(conn, MYSQL_OPT_SSL_KEY, key.c_str()) != 0) return 5591;
#else
  (void)host;
  (void)conn;
  (void)address;
  (void)readSeconds;
#endif
  return 0;
}
