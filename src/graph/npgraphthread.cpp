#include "graph/npgraphthread.h"

#include <igraph.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct NPgraphQueue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<NPgraphJob> jobs;
  std::thread thread;
  std::thread::id id;
  bool stopping = false;
  // A program that never called npGraphStop (a test) still ends cleanly:
  // the queued jobs finish and the thread is joined, not left running.
  ~NPgraphQueue() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      wake.notify_one();
    }
    if (thread.joinable()) thread.join();
  }
};

NPgraphQueue& npGraphQueue() {
  static NPgraphQueue queue;
  return queue;
}

void npGraphLoop() {
  // igraph's default handler aborts the process on any error; a bad graph
  // must come back as an error code instead.
  igraph_set_error_handler(igraph_error_handler_ignore);
  igraph_set_warning_handler(igraph_warning_handler_ignore);
  NPgraphQueue& q = npGraphQueue();
  for (;;) {
    NPgraphJob job;
    {
      std::unique_lock<std::mutex> hold(q.lock);
      q.wake.wait(hold, [&q] { return q.stopping || !q.jobs.empty(); });
      if (q.jobs.empty()) return;
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    job();
  }
}

}  // namespace

bool npGraphRun(NPgraphJob job) {
  NPgraphQueue& q = npGraphQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.stopping) return false;
  q.jobs.push_back(std::move(job));
  if (!q.thread.joinable()) {
    q.thread = std::thread(npGraphLoop);
    q.id = q.thread.get_id();
    // A thread still joinable when the queue is destroyed at exit would
    // end the process with terminate(); registered after the queue was
    // made, this runs before its destructor.
    static bool stopAtExit = std::atexit([] { npGraphStop(); }) == 0;
    (void)stopAtExit;
  }
  q.wake.notify_one();
  return true;
}

bool npGraphRunWait(NPgraphJob job) {
  std::mutex lock;
  std::condition_variable done;
  bool ran = false;
  bool queued = npGraphRun([&] {
    job();
    std::lock_guard<std::mutex> hold(lock);
    ran = true;
    done.notify_one();
  });
  if (!queued) return false;
  // The loop drains every queued job before it ends, so this always returns.
  std::unique_lock<std::mutex> hold(lock);
  done.wait(hold, [&] { return ran; });
  return true;
}

bool npOnGraphThread() {
  NPgraphQueue& q = npGraphQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  return q.thread.joinable() && std::this_thread::get_id() == q.id;
}

void npGraphStop() {
  NPgraphQueue& q = npGraphQueue();
  std::thread ending;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.stopping = true;
    q.wake.notify_one();
    ending = std::move(q.thread);
  }
  if (ending.joinable()) ending.join();
}
