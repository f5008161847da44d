// The real program on a private X server, driven with xdotool as a user
// would drive it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/npdisplay.h"
#include "support/npproc.h"
#include "support/nptempdir.h"

class KelpProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() { npStartPrivateDisplay(); }
  static bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
  }
  static bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }
  // Sends keys to the program's window, the only one on the private display.
  static bool Keys(const std::string& keys) {
    std::string cmd = "xdotool search --sync --name '^Kelp$' windowfocus --sync key " + keys + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  // The window's size as the X server has it, "WxH".
  static std::string Geometry() {
    FILE* p = popen("xdotool search --name '^Kelp$' getwindowgeometry --shell 2>/dev/null", "r");
    if (!p) return "";
    char line[128];
    std::string w, h;
    while (std::fgets(line, sizeof line, p)) {
      std::string l = line;
      if (l.rfind("WIDTH=", 0) == 0) w = l.substr(6, l.size() - 7);
      if (l.rfind("HEIGHT=", 0) == 0) h = l.substr(7, l.size() - 8);
    }
    pclose(p);
    return w + "x" + h;
  }
  // Waits for the window to settle at a size.
  static bool SettlesAt(const std::string& size) {
    for (int i = 0; i < 100; i++) {
      if (Geometry() == size) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (Geometry() == size) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

