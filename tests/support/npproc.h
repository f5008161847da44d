// Runs the real kelp binary with pipes on its standard output and error, so
// a test sees what a user at a terminal (or behind `| tee`) would see, as it
// is printed.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

class NPproc {
 public:
  // env entries replace or (with an empty value) remove variables; program
  // defaults to the kelp binary of this build.
  NPproc(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
         const std::string& program = "") {
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (!env.count(name)) envs.push_back(entry);
    }
    for (const auto& [name, value] : env)
      if (!value.empty()) envs.push_back(name + "=" + value);
    // Sanitizer builds: start-up's run-time bound libraries and Mesa keep
    // blocks to the end, which the leak check would count as a failed run.
    if (!env.count("ASAN_OPTIONS") && !std::getenv("ASAN_OPTIONS")) envs.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> all = {program.empty() ? std::string(KELP_BIN) : program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
  ~NPproc() {
    Stop();
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Reads until the standard output holds text, the program ends or the time
  // runs out; true when it was seen.
  bool WaitOut(const std::string& text, double seconds = 30) { return WaitFor(out_, text, seconds); }
  bool WaitErr(const std::string& text, double seconds = 30) { return WaitFor(err_, text, seconds); }
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  bool Running() {
    Reap(false);
    return pid_ > 0 && status_ < 0;
  }

  // Reads everything until the program ends; its exit code, or -1 when it
  // was still running after the time given (it is then stopped).
  int Wait(double seconds = 30) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Pump(50) && Clock::now() < end) {
    }
    auto stopAt = Clock::now() + std::chrono::duration<double>(seconds);
    while (Running() && Clock::now() < stopAt) usleep(10000);
    if (Running()) {
      Stop();
      return -1;
    }
    return status_;
  }
  void Stop() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGTERM);
      Reap(true);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Reap(bool block) {
    if (pid_ <= 0 || status_ >= 0) return;
    int st = 0;
    if (waitpid(pid_, &st, block ? 0 : WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // One poll round on both pipes; false once both are closed.
  bool Pump(int ms) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (poll(fds, 2, ms) <= 0) return true;
    Drain(outFd_, fds[0].revents, out_);
    Drain(errFd_, fds[1].revents, err_);
    return outFd_ >= 0 || errFd_ >= 0;
  }
  static void Drain(int& fd, short revents, std::string& into) {
    if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    char block[4096];
    ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      into.append(block, static_cast<size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  }
  bool WaitFor(const std::string& buffer, const std::string& text, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (buffer.find(text) == std::string::npos) {
      if (Clock::now() >= end || !Pump(50)) return buffer.find(text) != std::string::npos;
    }
    return true;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
};
