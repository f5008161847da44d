// The local issue server (npghserver.py) on a free loopback port, and a
// fresh data context whose GitViz fetches go to it.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/nptempdir.h"
#include "support/nptest.h"
#include "web/npgithub.h"

extern char** environ;

class NPghServer {
 public:
  // Starts the server; port() is 0 when it could not be started.
  explicit NPghServer(const std::string& log) {
    const char* source = std::getenv("KELP_TEST_SOURCE");
    std::string script = std::string(source ? source : ".") + "/tests/web/npghserver.py";
    int fd[2];
    if (pipe(fd) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fd[0]);
    std::string logArg = "--log=" + log;
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), logArg.data(), nullptr};
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fd[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fd[0]);
      return;
    }
    FILE* out = fdopen(fd[0], "r");
    char line[32] = "";
    if (out && std::fgets(line, sizeof line, out)) port_ = std::atoi(line);
    if (out) std::fclose(out);
  }
  ~NPghServer() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// A fresh context with the HTTP client bound, GitViz pointed at the local
// server, and the application folder in a scratch folder.
class NPghTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    ASSERT_GT(server.port(), 0) << "the local issue server did not start";
    data->io.curl.timeout = 10;
    ASSERT_EQ(npCurlInitLibrary(&data->io.curl, kNPcurlLibName), 0);
    ASSERT_EQ(npGithubInit(&data->io.github, data), 0);
    std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s", server.base().c_str());
    data->io.github.timeout = 10;
    std::snprintf(data->io.appPath, sizeof data->io.appPath, "%s/", home.path().c_str());
  }

  // Requests a fetch of repo and runs frame steps until it has been built.
  bool Fetch(const std::string& repo, double seconds = 30.0) {
    std::snprintf(data->io.gitvizRepo, sizeof data->io.gitvizRepo, "%s", repo.c_str());
    npGithubRequestFetch(data);
    npGithubUpdate(data);
    return WaitIdle(seconds);
  }
  bool WaitIdle(double seconds = 30.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (data->io.github.job) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      npGithubUpdate(data);
    }
    return true;
  }

  // Root nodes made by GitViz, in scene order.
  std::vector<NPnode*> IssueRoots() {
    std::vector<NPnode*> roots;
    for (int i = 0; i < data->map.nodeRootCount; i++) {
      NPnode* n = data->map.node[i];
      if (n && n->tableID == kNPgithubTableIssue) roots.push_back(n);
    }
    return roots;
  }
  NPnode* IssueRoot(int number) {
    for (NPnode* n : IssueRoots())
      if (n->recordID == number) return n;
    return nullptr;
  }
  std::string Requests() { return npReadText(log); }

  NPtempDir home;
  std::string log = home / "requests.log";
  NPghServer server{log};
  NPmsgCapture posts;
};
