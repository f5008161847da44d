// The thread pool helper: every part runs once, on as many threads as the
// system gives, and a pool that got no thread at all still gets its work done.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/nppool.h"

TEST(NPpool, RunCallsEveryPartOnceWithPartZeroOnTheCaller) {
  for (int threads : {1, 2, 7, 32}) {
    // Atomic, so that a part handed to two threads at once would still count as 2.
    std::vector<std::atomic<int>> calls(static_cast<size_t>(threads));
    std::thread::id zeroOn;
    std::mutex lock;
    std::set<std::thread::id> on;
    npPoolRun(threads, [&](int part) {
      calls[static_cast<size_t>(part)]++;
      // The set and zeroOn are plain objects shared by the parts. They are read without the lock
      // below, which relies on npPoolRun returning only after every part has ended.
      std::lock_guard<std::mutex> hold(lock);
      on.insert(std::this_thread::get_id());
      if (part == 0) zeroOn = std::this_thread::get_id();
    });
    for (int p = 0; p < threads; p++) EXPECT_EQ(calls[static_cast<size_t>(p)].load(), 1) << threads << " part " << p;
    EXPECT_EQ(zeroOn, std::this_thread::get_id());
    EXPECT_LE(on.size(), static_cast<size_t>(threads));
  }
  int ran = 0;
  npPoolRun(0, [&](int) { ran++; });
  EXPECT_EQ(ran, 1) << "no threads asked for: the caller's part still runs";
}

// The parts truly run at once: each waits until all have started.
TEST(NPpool, PartsRunConcurrently) {
  constexpr int kThreads = 4;
  std::atomic<int> started{0};
  std::atomic<bool> allMet{true};
  npPoolRun(kThreads, [&](int) {
    started++;
    // A pool that ran the parts one after another would leave the first one waiting for ever; the
    // deadline turns that hang into a failure.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < kThreads)
      if (std::chrono::steady_clock::now() > end) {
        allMet = false;
        return;
      }
  });
  EXPECT_TRUE(allMet.load());
}

TEST(NPpool, StartedThreadsAreCountedAndJoinedAndTheGroupCanGrow) {
  NPpool pool;
  std::atomic<int> sum{0};
  // Each index adds its own amount: 1 + 2 + 4 here and 100 + 200 in the next call. The total of
  // 307 shows that each index ran once and that the second call numbers from 0 again.
  EXPECT_EQ(npPoolStart(pool, 3, [&](int i) { sum += 1 << i; }), 3);
  EXPECT_EQ(npPoolStart(pool, 2, [&](int i) { sum += 100 << i; }), 2);
  EXPECT_EQ(npPoolSize(pool), 5);
  EXPECT_EQ(npPoolStart(pool, 0, [&](int) { sum += 1000; }), 0);
  npPoolJoin(pool);
  EXPECT_EQ(npPoolSize(pool), 0);
  EXPECT_EQ(sum.load(), 1 + 2 + 4 + 100 + 200);
  npPoolJoin(pool);  // twice is harmless
}

TEST(NPpool, GroupGoingOutOfScopeWaitsForItsThreads) {
  std::atomic<int> done{0};
  {
    NPpool pool;
    // The sleep makes it likely that the block ends while the threads still run, so the count of 4
    // depends on the pool waiting for them.
    npPoolStart(pool, 4, [&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done++;
    });
  }
  EXPECT_EQ(done.load(), 4);
}

TEST(NPpool, IdChunksCoverTheRangeOnceInIndexOrderPerChunk) {
  struct Case {
    int first, end, grain, threads, chunks;
  } cases[] = {
      {0, 0, 8, 4, 0}, {5, 3, 8, 4, 0}, {0, 10, 0, 4, 0},  // nothing to do
      {0, 1, 8, 4, 1}, {1, 17, 8, 4, 2}, {1, 18, 8, 4, 3}, {0, 100000, 1000, 16, 100}, {3, 50, 7, 1, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(npIdChunkCount(c.first, c.end, c.grain), c.chunks);
    int span = c.end > c.first ? c.end - c.first : 0;
    std::vector<std::atomic<int>> seen(static_cast<size_t>(span));
    std::vector<std::atomic<int>> chunkFrom(static_cast<size_t>(c.chunks));
    npForIdChunks(c.first, c.end, c.grain, c.threads, [&](int chunk, int from, int to) {
      chunkFrom[static_cast<size_t>(chunk)] = from;
      for (int i = from; i < to; i++) seen[static_cast<size_t>(i - c.first)]++;
    });
    // With a grain of 0 no chunk runs although the span is 10, so the check for one visit per id
    // does not apply.
    if (c.grain <= 0) continue;
    for (int i = 0; i < span; i++) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << c.first << ".." << c.end;
    for (int k = 0; k < c.chunks; k++) EXPECT_EQ(chunkFrom[static_cast<size_t>(k)].load(), c.first + k * c.grain);
  }
}
