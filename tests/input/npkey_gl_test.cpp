// Keys and the test scene in a real window: needs an X display (run the
// test program under xvfb-run); real key events come from xdotool.
// Windows of other test programs on a shared display can take the keyboard
// focus, so the suite starts an X server of its own when Xvfb is there.
#include <GL/freeglut.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/npwindow.h"
#include "input/npctrl.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "support/npdisplay.h"
#include "support/nptest.h"

namespace {

class NPkeyWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { npStartPrivateDisplay(); }
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    data = npNewTestData();
    data->io.gl.fullscreen = 0;
    ASSERT_EQ(npWindowOpen(data), 0);
    open = true;
    // Other test programs may have windows of their own on the same display.
    title = "Kelp key test " + std::to_string(getpid());
    glutSetWindowTitle(title.c_str());
    for (int i = 0; i < 200 && data->io.gl.resizeCount == 0; i++) npWindowFrame(data);
    wasInitialized_ = gNPinitialized;
    gNPinitialized = true;
  }
  void TearDown() override {
    if (open) npWindowClose(data);
    gNPinitialized = wasInitialized_;
  }

  // Pumps toolkit events for a while; calls sample after each round.
  template <typename Sample>
  void Pump(double seconds, Sample sample) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      npWindowFrame(data);
      sample();
    }
  }
  void Pump(double seconds) {
    Pump(seconds, [] {});
  }

  // Runs xdotool on our window; false when xdotool is missing or fails.
  bool Xdo(const std::string& args) {
    std::string cmd = "xdotool search --name '^" + title + "$' windowfocus --sync " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  NPdata* data = nullptr;
  std::string title;
  bool open = false;
  bool wasInitialized_ = false;
};

TEST_F(NPkeyWindowTest, TestSceneBuildsAndKeepsDrawing) {
  int before = data->map.nodeCount;
  auto t0 = std::chrono::steady_clock::now();
  npCtrlCommand(kNPcmdTestGrid, data);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("test scene: %d nodes in %.3f s\n", data->map.nodeCount - before, seconds);
  EXPECT_EQ(data->map.nodeCount - before, 221184);

  int frames = data->io.clock.frameCount;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (data->io.clock.frameCount < frames + 3 && std::chrono::steady_clock::now() < end) npWindowFrame(data);
  EXPECT_GE(data->io.clock.frameCount, frames + 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Holding W through the window system's key repeat issues one press and one
// release: a rate changed while the key is held is not set again by the
// repeats, and the release stops it.
TEST_F(NPkeyWindowTest, HeldKeyIsOnePressAndOneRelease) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(pin, data);
  Pump(0.2);
  ASSERT_TRUE(Xdo("keydown w"));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pin->translateRate.y == 0.0f && std::chrono::steady_clock::now() < end) npWindowFrame(data);
  ASSERT_FLOAT_EQ(pin->translateRate.y, data->ctrl.nudge) << "the press never arrived";
  const float kMarked = 0.125f;
  pin->translateRate.y = kMarked;
  std::vector<float> rates;
  Pump(1.2, [&] { rates.push_back(pin->translateRate.y); });
  ASSERT_TRUE(Xdo("keyup w"));
  Pump(0.3);
  for (size_t i = 0; i < rates.size(); i++) ASSERT_FLOAT_EQ(rates[i], kMarked) << "sample " << i;
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.0f);
  EXPECT_GT(pin->translate.y, 0.0f);
}

}  // namespace
