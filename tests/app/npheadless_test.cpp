// The picture's GL context when the EGL library is missing or lacks its
// functions: the run says why and makes no context.
#include <cstdlib>
#include <string>

#include "app/npheadless.h"
#include "support/nposfake.h"
#include "support/nptest.h"

namespace {

class NPheadlessTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    const char* gl = std::getenv("KELP_GL");
    savedGL_ = gl ? gl : "";
    hadGL_ = gl != nullptr;
    // EGL alone, so that no X window stands in for it.
    setenv("KELP_GL", "egl", 1);
  }
  void TearDown() override {
    if (hadGL_)
      setenv("KELP_GL", savedGL_.c_str(), 1);
    else
      unsetenv("KELP_GL");
  }

 private:
  std::string savedGL_;
  bool hadGL_ = false;
};

TEST_F(NPheadlessTest, WithoutTheEglLibraryThereIsNoContextAndTheReasonIsPosted) {
  struct Case {
    NPosLoaderFault fault;
    const char* post;
  } cases[] = {
      {kNPosLibraryMissing,
       "err 2397 - no OpenGL context for the picture: EGL: libEGL.so.1 not found; X window: not tried (KELP_GL)"},
      {kNPosSymbolsMissing,
       "err 2397 - no OpenGL context for the picture: EGL: libEGL.so.1 lacks core functions; X window: not tried "
       "(KELP_GL)"},
  };
  for (const Case& c : cases) {
    NPosLoaderSwap swap(data, c.fault.load, c.fault.symbol);
    NPmsgCapture posts;
    EXPECT_EQ(npOffscreenOpen(64, 48, data), kNPoffscreenNone) << c.fault.what;
    EXPECT_TRUE(posts.Has(c.post)) << c.fault.what;
    npOffscreenClose();
  }
}

}  // namespace
