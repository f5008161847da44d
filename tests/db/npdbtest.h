// A private MariaDB server for the database tests, started once per test
// program on its own datadir and loopback port, and a fixture whose data
// context is connected to it.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/npdb.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

constexpr char kNPtestDbPassword[] = "kelp-test-pw";

// Every row of a query on a loopback port as tab-separated lines, as the
// command-line client gives them (none on failure).
inline std::vector<std::string> npSqlRows(int port, const std::string& sql) {
  std::string cmd = "mariadb --no-defaults -N -B -h127.0.0.1 -P" + std::to_string(port) + " -uroot -p" +
                    kNPtestDbPassword + " -e '" + sql + "' 2>/dev/null";
  std::vector<std::string> rows;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return rows;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    rows.push_back(line);
  }
  pclose(pipe);
  return rows;
}

// The first row of a query, or "" on failure.
inline std::string npSqlValue(int port, const std::string& sql) {
  std::vector<std::string> rows = npSqlRows(port, sql);
  return rows.empty() ? "" : rows[0];
}

class NPdbServer {
 public:
  static NPdbServer& Get() {
    static NPdbServer server;
    return server;
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& why() const { return why_; }
  bool missing() const { return missing_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool Stop() { return Run("stop") == 0; }
  bool Restart() { return Run("restart") == 0; }
  bool Kill() { return Run("kill") == 0; }
  // Runs SQL with the command-line client, as another user of the server would.
  bool Sql(const std::string& sql) const {
    std::string cmd = "mariadb --no-defaults -h127.0.0.1 -P" + std::to_string(port_) + " -uroot -p" +
                      kNPtestDbPassword + " >/dev/null 2>&1";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) return false;
    std::fputs(sql.c_str(), pipe);
    int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // The first column of the first row of a query, or "" on failure.
  std::string Value(const std::string& sql) const { return npSqlValue(port_, sql); }
  ~NPdbServer() {
    if (ok()) Run("stop");
  }

 private:
  NPdbServer() {
    const char* source = std::getenv("KELP_TEST_SOURCE");
    script_ = std::string(source ? source : ".") + "/scripts/dbserver.sh";
    std::string out;
    int status = Run("start", &out);
    missing_ = status == 77;
    if (missing_)
      why_ = "no MariaDB server binary installed: database tests skipped";
    else if (status != 0)
      why_ = "the test MariaDB server did not start (" + std::to_string(status) + "): " + out;
    else
      port_ = std::atoi(out.c_str());
  }
  int Run(const char* cmd, std::string* out = nullptr) {
    std::string line = script_ + " " + cmd + " " + dir_.path() + " " + kNPtestDbPassword + " " +
                       std::to_string(getpid()) + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
      if (out) *out += buffer;
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  NPtempDir dir_;
  std::string script_;
  std::string why_;
  int port_ = 0;
  bool missing_ = false;
};

// Points the environment settings at the test server, as a user with a
// server elsewhere would. Only a machine without the server binary skips; a
// server that fails to start is a failure (the caller checks both).
inline void npUseTestDbServer() {
  NPdbServer& server = NPdbServer::Get();
  if (!server.ok() && server.missing()) GTEST_SKIP() << server.why();
  ASSERT_TRUE(server.ok()) << server.why();
  setenv("KELP_DB_HOST", server.address().c_str(), 1);
  setenv("KELP_DB_PASSWORD", kNPtestDbPassword, 1);
}

// A fresh scene whose default host is the test server.
class NPdbTest : public testing::Test {
 protected:
  void SetUp() override {
    npUseTestDbServer();
    if (IsSkipped() || HasFatalFailure()) return;
    Connect();
  }
  void TearDown() override {
    if (data) npCloseData(data);
    data = nullptr;
  }
  // A fresh data context connected to the server (as a fresh start would be).
  void Connect() {
    data = npNewTestData();
    data->io.appPath[0] = '\0';
    npdbInit(data);
    ASSERT_TRUE(host()->connected) << "not connected to the test server";
  }
  NPdbHost* host() { return data->io.db.host[1]; }
  NPdbs& dbs() { return data->io.db; }
  NPdbServer& server() { return NPdbServer::Get(); }
  NPdata* data = nullptr;
};
