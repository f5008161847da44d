// Starting and joining the threads of a pool.
#include "core/nppool.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

NPpool::~NPpool() { npPoolJoin(*this); }

int npPoolStart(NPpool& pool, int count, std::function<void(int index)> work) {
  if (count <= 0 || !work) return 0;
  // One copy of the job, shared by the group and kept until it is joined.
  auto shared = std::make_shared<std::function<void(int)>>(std::move(work));
  int first = npPoolSize(pool);
  try {
    pool.threads.reserve(static_cast<size_t>(first + count));
    for (int i = 0; i < count; i++) pool.threads.emplace_back([shared, i] { (*shared)(i); });
  } catch (const std::system_error&) {
    // Fewer threads: the caller takes what they would have done.
  } catch (const std::bad_alloc&) {
  }
  return npPoolSize(pool) - first;
}

void npPoolJoin(NPpool& pool) {
  for (std::thread& t : pool.threads)
    if (t.joinable()) t.join();
  pool.threads.clear();
}

int npPoolThreads() {
  if (const char* env = std::getenv("KELP_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && n >= 1) return n > 16 ? 16 : static_cast<int>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  if (n < 1) return 1;
  return n > 16 ? 16 : static_cast<int>(n);
}
