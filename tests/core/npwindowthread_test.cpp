// Window-thread work called from a worker stops the program at once, naming
// the function; on the window thread the same calls run.
#include <functional>
#include <string>
#include <thread>

#include "core/npwindowthread.h"
#include "render/npdraw.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

void npOnWorker(const std::function<void()>& call) {
  std::thread worker(call);
  worker.join();
}

class NPwindowThreadTest : public NPdataTest {};

TEST_F(NPwindowThreadTest, WindowThreadWorkOnAWorkerAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NPdata* d = data;
  NPnode* node = npNodeNew(kNodePin, nullptr, d);
  ASSERT_NE(node, nullptr);
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"npUpdateConsole", [d] { npUpdateConsole(d); }},
      {"npNodeNew", [d] { npNodeNew(kNodePin, nullptr, d); }},
      {"npNodeRemove", [d, node] { npNodeRemove(true, node, d); }},
      {"npGLDrawScene", [d] { npGLDrawScene(d); }},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(npOnWorker(c.call), std::string(c.name) + ".* must run on the window thread") << c.name;
  // The window thread itself passes.
  int id = node->id;
  npUpdateConsole(d);
  npNodeRemove(true, node, d);
  EXPECT_EQ(d->map.nodeID[id], nullptr);
}

}  // namespace
