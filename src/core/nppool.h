// The thread pool helper: every group of worker threads starts, counts and
// joins through it, and work over a range of node IDs (or any other dense
// index) is split into chunks on several threads. A system that gives fewer
// threads than asked gives a smaller group, never a failure: the caller's
// own thread takes what the helpers leave.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// A group of threads running one job; joined at the latest when it goes.
struct NPpool {
  std::vector<std::thread> threads;
  NPpool() = default;
  NPpool(const NPpool&) = delete;
  NPpool& operator=(const NPpool&) = delete;
  ~NPpool();
};

// Starts up to count more threads running work(index), index 0 up;
// returns how many it started.
int npPoolStart(NPpool& pool, int count, std::function<void(int index)> work);
// Waits for every thread of the pool; the pool is then empty.
void npPoolJoin(NPpool& pool);
inline int npPoolSize(const NPpool& pool) { return static_cast<int>(pool.threads.size()); }
// Threads work over cores may use: the machine's cores, at most 16, or KELP_THREADS.
int npPoolThreads();

// Runs work(part) for part 0 .. threads - 1: 0 on this thread, the others on
// helpers, and returns when all are done. A part whose helper could not be
// started runs here after part 0. work must be safe to run concurrently.
template <class Work>
void npPoolRun(int threads, Work&& work) {
  NPpool pool;
  int helpers = threads > 1 ? npPoolStart(pool, threads - 1, [&work](int i) { work(i + 1); }) : 0;
  work(0);
  for (int part = helpers + 1; part < threads; part++) work(part);
  npPoolJoin(pool);
}

// The number of chunks of grain indices in [first, end).
inline int npIdChunkCount(int first, int end, int grain) {
  return end > first && grain > 0 ? (end - first - 1) / grain + 1 : 0;
}

// Calls work(chunk, from, to) once for every chunk of grain indices of
// [first, end), on up to threads threads, the caller's among them, and
// returns when all are done. Chunks are numbered from 0 in index order, so
// results kept per chunk merge back in index order. work may only read what
// other chunks share and write what its own chunk owns.
template <class Work>
void npForIdChunks(int first, int end, int grain, int threads, Work&& work) {
  int chunks = npIdChunkCount(first, end, grain);
  if (chunks == 0) return;
  threads = std::clamp(threads, 1, chunks);
  if (threads == 1) {
    for (int c = 0; c < chunks; c++) work(c, first + c * grain, std::min(first + (c + 1) * grain, end));
    return;
  }
  std::atomic<int> next{0};
  auto run = [&] {
    for (int c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
      work(c, first + c * grain, std::min(first + (c + 1) * grain, end));
  };
  NPpool helpers;
  npPoolStart(helpers, threads - 1, [&run](int) { run(); });
  run();
  npPoolJoin(helpers);
}
