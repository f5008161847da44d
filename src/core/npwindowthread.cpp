// The window-thread check.
#include "core/npwindowthread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// One window thread per process, like the toolkit window it runs.
std::atomic<std::thread::id> gWindowThread{};
#ifdef NDEBUG
// Off in release builds unless a test program turns it on, process-wide.
std::atomic<bool> gWindowThreadCheck{false};
#else
// On in debug builds, for the whole process.
std::atomic<bool> gWindowThreadCheck{true};
#endif
}  // namespace

void npSetWindowThread() { gWindowThread.store(std::this_thread::get_id()); }

bool npOnWindowThread() {
  std::thread::id owner = gWindowThread.load();
  return owner == std::thread::id() || owner == std::this_thread::get_id();
}

void npEnableWindowThreadCheck() { gWindowThreadCheck.store(true); }

void npAssertWindowThread(std::source_location where) {
  if (!gWindowThreadCheck.load(std::memory_order_relaxed)) return;
  std::thread::id owner = gWindowThread.load(std::memory_order_relaxed);
  if (owner == std::thread::id() || owner == std::this_thread::get_id()) return;
  // A programming fault, not a user's: straight to stderr, since the console
  // that npPostMsg feeds is drained by the very thread this is not.
  std::fprintf(stderr, "Kelp: %s must run on the window thread (%s:%u)\n", where.function_name(), where.file_name(),
               static_cast<unsigned>(where.line()));
  std::abort();
}
