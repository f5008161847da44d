// Database hosts and connection state.
#pragma once
constexpr int kNPdbHostMax = 16;
struct NPdbHost {
  char type[32];
  char ip[256];
  int port;
  char user[256];
  char password[256];
};
struct NPdbs {
  NPdbHost host[kNPdbHostMax];
  int hostCount;
  int size;
};
void npInitDbDefaults(NPdbs* dbs);
