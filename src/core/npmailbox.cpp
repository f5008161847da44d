// The mailbox's queue of jobs for the window thread.
#include "core/npmailbox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/nphooks.h"
#include "core/npwindowthread.h"

namespace {

// One per process, like the hooks: workers post before a context exists
// and after it is gone. Never destroyed: a detached worker may post during
// process exit.
struct NPmailbox {
  std::mutex lock;
  std::deque<NPmailJob> jobs;
  std::atomic<int> pending{0};
};
NPmailbox& npMailbox() {
  static NPmailbox* box = new NPmailbox();
  return *box;
}

}  // namespace

void npMailboxPost(NPmailJob job) {
  if (!job) return;
  NPmailbox& box = npMailbox();
  {
    std::lock_guard<std::mutex> hold(box.lock);
    box.jobs.push_back(std::move(job));
    box.pending.fetch_add(1, std::memory_order_release);
  }
  if (NPwakeHook wake = npHooks().wakeWindow) wake();
}

int npMailboxPending() { return npMailbox().pending.load(std::memory_order_acquire); }

int npMailboxDrain(NPdata* dataRef) {
  npAssertWindowThread();
  NPmailbox& box = npMailbox();
  std::deque<NPmailJob> due;
  {
    std::lock_guard<std::mutex> hold(box.lock);
    due.swap(box.jobs);
  }
  int ran = 0;
  for (NPmailJob& job : due) {
    job(dataRef);
    // Counted as pending until it has run: its effects are part of the wait.
    box.pending.fetch_sub(1, std::memory_order_release);
    ran++;
  }
  return ran;
}

void npMailboxClear() {
  NPmailbox& box = npMailbox();
  std::deque<NPmailJob> dropped;
  std::lock_guard<std::mutex> hold(box.lock);
  dropped.swap(box.jobs);
  box.pending.fetch_sub(static_cast<int>(dropped.size()), std::memory_order_release);
}

