#include <gtest/gtest.h>

#include "core/npwindowthread.h"
#include <cstdlib>

// Sanitizer builds: allocation-failure tests need malloc to return null, and
// Mesa's driver keeps allocations that the leak check would report.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=0";
}

// Undefined behaviour fails the test that shows it, not only a log line.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
  // Release builds skip the window-thread check; the tests keep it.
  npEnableWindowThreadCheck();
  // Test programs live apart from kelp and its model import helper.
  setenv("KELP_MODEL_HELPER", KELP_MODEL_HELPER_BIN, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
