// A private X server for tests that move the keyboard focus or look at
// window sizes: windows of other test programs on a shared display would
// take the focus or cover the screen.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" char** environ;
// From Xlib; its header's macros clash with the test framework's.
extern "C" struct _XDisplay* XOpenDisplay(const char* name);

// Starts Xvfb on a free display and points DISPLAY at it; leaves DISPLAY as
// it was when Xvfb is missing or does not start.
inline void npStartPrivateDisplay(const char* screen = "1024x768x24") {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string fd = std::to_string(fds[1]);
  // -terminate: the server ends once this process (its last client) has gone.
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                        "-terminate", nullptr};
  pid_t server = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its display probing is noisy
  if (posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) server = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char number[16] = {};
  pollfd pfd = {fds[0], POLLIN, 0};
  if (server && poll(&pfd, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0) {
    std::string display = ":" + std::to_string(std::atoi(number));
    // Held open until the process ends, so the server outlives every
    // short-lived client (xdotool, the program under test) and goes when we go.
    if (XOpenDisplay(display.c_str())) setenv("DISPLAY", display.c_str(), 1);
  }
  close(fds[0]);
}
