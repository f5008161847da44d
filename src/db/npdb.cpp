#include "db/npdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The password is a setting, not a constant of the code: KELP_DB_PASSWORD
// overrides the default until the settings file names one.
static const char* npDbDefaultPassword() {
  const char* env = std::getenv("KELP_DB_PASSWORD");
  return env ? env : "plumb";
}

void npInitDbDefaults(NPdbs* dbs) {
  std::memset(dbs, 0, sizeof(NPdbs));
  NPdbHost* host = &dbs->host[0];
  std::snprintf(host->type, sizeof host->type, "mysql");
  std::snprintf(host->ip, sizeof host->ip, "127.0.0.1");
  host->port = 3306;
  std::snprintf(host->user, sizeof host->user, "root");
  std::snprintf(host->password, sizeof host->password, "%s", npDbDefaultPassword());
  dbs->hostCount = 1;
  dbs->size = sizeof(NPdbs);
}
