// The mailbox: jobs from any thread run on the window thread, in the order
// each thread posted them, only when the frame drains them; a post wakes the
// loop.
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/nphooks.h"
#include "core/npmailbox.h"
#include "core/npwindowthread.h"
#include "support/nptest.h"

namespace {

// The order jobs ran in, as (poster, sequence) pairs.
std::vector<std::pair<int, int>> gRan;


std::atomic<int> gWakes{0};
void npCountWake() { gWakes++; }

class NPmailboxTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    npMailboxDrain(data);  // what earlier tests left
    gRan.clear();
    saved_ = npHooks().wakeWindow;
    npHooks().wakeWindow = npCountWake;
    gWakes = 0;
  }
  void TearDown() override {
    npMailboxClear();
    npHooks().wakeWindow = saved_;
  }
  NPwakeHook saved_ = nullptr;
};

TEST_F(NPmailboxTest, JobsFromManyThreadsRunInTheOrderEachPostedThem) {
  constexpr int kThreads = 8, kJobs = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; t++)
    posters.emplace_back([t] {
      for (int i = 0; i < kJobs; i++) {
        npMailboxPost([t, i](NPdata*) { gRan.emplace_back(t, i); });
      }
    });
  for (std::thread& p : posters) p.join();
  EXPECT_EQ(npMailboxPending(), kThreads * kJobs);
  EXPECT_TRUE(gRan.empty()) << "nothing runs before the drain";
  EXPECT_EQ(gWakes.load(), kThreads * kJobs);

  EXPECT_EQ(npMailboxDrain(data), kThreads * kJobs);
  EXPECT_EQ(npMailboxPending(), 0);
  ASSERT_EQ(gRan.size(), static_cast<size_t>(kThreads * kJobs));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : gRan) {
    ASSERT_EQ(i, next[t]) << "poster " << t;
    next[t]++;
  }
}

TEST_F(NPmailboxTest, DrainWhilePostersRunLosesNothingAndKeepsOrder) {
  constexpr int kJobs = 20000;
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < kJobs; i++) npMailboxPost([i](NPdata*) { gRan.emplace_back(0, i); });
    done = true;
  });
  int ran = 0;
  while (!done.load() || npMailboxPending() > 0) ran += npMailboxDrain(data);
  poster.join();
  EXPECT_EQ(ran, kJobs);
  ASSERT_EQ(gRan.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; i++) ASSERT_EQ(gRan[i].second, i);
}

// A job that posts again (a follow-up, a retry) waits for the next drain,
// so one busy worker cannot hold a frame; it counts as pending meanwhile,
// and a running job counts until it has run.
TEST_F(NPmailboxTest, JobPostedDuringADrainWaitsForTheNextAndCountsAsPending) {
  int pendingInside = -1;
  NPdata* seen = nullptr;
  npMailboxPost([&](NPdata* d) {
    seen = d;
    pendingInside = npMailboxPending();
    npMailboxPost([](NPdata*) { gRan.emplace_back(1, 1); });
  });
  EXPECT_EQ(npMailboxDrain(data), 1);
  EXPECT_EQ(seen, data) << "jobs get the draining frame's context";
  EXPECT_EQ(pendingInside, 1);
  EXPECT_TRUE(gRan.empty());
  EXPECT_EQ(npMailboxPending(), 1);
  EXPECT_EQ(npMailboxDrain(data), 1);
  EXPECT_EQ(gRan.size(), 1u);
  EXPECT_EQ(npMailboxDrain(data), 0);
}

TEST_F(NPmailboxTest, ClearDropsWaitingJobsAndEmptyPostsAreIgnored) {
  npMailboxPost(nullptr);
  npMailboxPost(NPmailJob());
  EXPECT_EQ(npMailboxPending(), 0);
  EXPECT_EQ(gWakes.load(), 0);
  npMailboxPost([](NPdata*) { gRan.emplace_back(0, 0); });
  npMailboxClear();
  EXPECT_EQ(npMailboxPending(), 0);
  EXPECT_EQ(npMailboxDrain(data), 0);
  EXPECT_TRUE(gRan.empty());
}

TEST_F(NPmailboxTest, TheThreadThatBuiltTheContextIsTheWindowThread) {
  EXPECT_TRUE(npOnWindowThread());
  bool worker = true;
  std::thread([&] { worker = npOnWindowThread(); }).join();
  EXPECT_FALSE(worker);
}

#ifndef NDEBUG
TEST_F(NPmailboxTest, DrainOffTheWindowThreadStopsADebugBuild) {
  EXPECT_DEATH(std::thread([this] { npMailboxDrain(data); }).join(), "called off the window thread");
}
#endif

}  // namespace
