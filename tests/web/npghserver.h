// The local issue server (npghserver.py) on a free loopback port, started
// by tests and benchmarks; the script path comes from KELP_TEST_SOURCE.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

class NPghServer {
 public:
  // Starts the server; port() is 0 when it could not be started.
  explicit NPghServer(const std::string& log) {
    // A proxy from the environment must not stand between the client and loopback.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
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

