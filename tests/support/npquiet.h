// Sends standard output to /dev/null while it lives, for tests whose code
// prints a line per node of a very large scene.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class NPquietStdout {
 public:
  NPquietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~NPquietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};
