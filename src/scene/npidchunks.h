// Work over a range of node IDs (or any other dense index) split into chunks
// on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int i = 1; i < threads; i++) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer helpers: this thread takes what they leave.
  } catch (const std::bad_alloc&) {
  }
  run();
  for (std::thread& t : helpers) t.join();
}
