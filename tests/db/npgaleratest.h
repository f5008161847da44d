// A private 3-node Galera cluster for the shared-scene tests, started once
// per test program through scripts/galera.sh and stopped at its end.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "db/npdbtest.h"
#include "support/nptempdir.h"

class NPgalera {
 public:
  static NPgalera& Get() {
    static NPgalera cluster;
    return cluster;
  }
  bool ok() const { return port_[0] > 0; }
  bool missing() const { return missing_; }
  const std::string& why() const { return why_; }
  int port(int n) const { return port_[n - 1]; }
  std::string address(int n) const { return "127.0.0.1:" + std::to_string(port(n)); }
  // Every member in failover order, starting at member first.
  std::string list(int first) const {
    std::string out;
    for (int k = 0; k < 3; k++) out += (k ? "," : "") + address((first - 1 + k) % 3 + 1);
    return out;
  }
  bool Kill(int n) { return Run("kill", std::to_string(n)) == 0; }
  bool Pause(int n) { return Run("pause", std::to_string(n)) == 0; }
  bool Resume(int n) { return Run("resume", std::to_string(n)) == 0; }
  bool Restart(int n) { return Run("restart", std::to_string(n) + " " + kNPtestDbPassword) == 0; }
  // Waits until member n sees size members in its group.
  bool WaitForSize(int n, int size, double seconds) {
    for (int i = 0; i < seconds * 10; i++) {
      std::string line = Value(n, "SHOW STATUS LIKE \"wsrep_cluster_size\"");
      if (line.size() > 2 && line.substr(line.size() - 2) == "\t" + std::to_string(size)) return true;
      usleep(100000);
    }
    return false;
  }
  // The first column of the first row of a query on member n, or "".
  std::string Value(int n, const std::string& sql) const { return npSqlValue(port(n), sql); }
  ~NPgalera() {
    if (started_) Run("stop");
  }

 private:
  NPgalera() {
    const char* source = std::getenv("KELP_TEST_SOURCE");
    script_ = std::string(source ? source : ".") + "/scripts/galera.sh";
    // The servers may run as another user, who must reach their folders.
    chmod(dir_.path().c_str(), 0711);
    std::string out;
    int status = Run("start", std::string(kNPtestDbPassword) + " " + std::to_string(getpid()), &out);
    started_ = true;
    missing_ = status == 77;
    if (missing_) {
      why_ = "no MariaDB server or Galera provider installed: cluster tests skipped";
    } else if (status != 0) {
      why_ = "the test cluster did not start (" + std::to_string(status) + "): " + out;
    } else {
      std::istringstream ports(out);
      for (int& p : port_) ports >> p;
      if (!port_[2]) port_[0] = 0, why_ = "the test cluster named no ports: " + out;
    }
  }
  int Run(const char* cmd, const std::string& args = "", std::string* out = nullptr) {
    std::string line = script_ + " " + cmd + " " + dir_.path() + "/cluster " + args + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
      if (out) *out += buffer;
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  NPtempDir dir_;
  std::string script_, why_;
  int port_[3] = {0, 0, 0};
  bool missing_ = false, started_ = false;
};

// Skips only where the binaries are missing; a cluster that fails to start fails.
inline void npUseTestCluster() {
  NPgalera& cluster = NPgalera::Get();
  if (!cluster.ok() && cluster.missing()) GTEST_SKIP() << cluster.why();
  ASSERT_TRUE(cluster.ok()) << cluster.why();
}
