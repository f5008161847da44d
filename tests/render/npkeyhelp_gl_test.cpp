// The key help over the scene: F1 puts it on and takes it off again, and the
// frame shows it.
#include <vector>

#include "core/nphooks.h"
#include "input/npkey.h"
#include "npglfixture.h"

namespace {

class NPkeyHelpDrawTest : public NPglTest {
 protected:
  void SetUp() override {
    NPglTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saved = npHooks().keyHelpText;
    npHooks().keyHelpText = npKeyHelpText;
    wasInitialized = gNPinitialized;
    gNPinitialized = true;
  }
  void TearDown() override {
    npHooks().keyHelpText = saved;
    gNPinitialized = wasInitialized;
    NPglTest::TearDown();
  }
  void PressF1() {
    npKeyEvent(1, 0, 0, kNPspecialDown, 0, data);
    npKeyEvent(1, 0, 0, kNPspecialUp, 0, data);
  }
  std::vector<unsigned char> Frame() {
    npGLDrawScene(data);
    return WindowPixels();
  }
  const char* (*saved)(NPdata*) = nullptr;
  bool wasInitialized = false;
};

TEST_F(NPkeyHelpDrawTest, F1ShowsTheOverlayAndF1AgainTakesItAway) {
  std::vector<unsigned char> plain = Frame();
  PressF1();
  ASSERT_EQ(data->io.gl.hud.drawKeyHelp, 1);
  std::vector<unsigned char> help = Frame();
  // The text in its columns (the box darkens a black background not at all).
  EXPECT_GT(Differing(plain, help), 10000);
  // Headings in yellow at the top left corner: ink in the first text row.
  int ink = 0;
  for (int y = kHeight - 36; y < kHeight - 20; y++)
    for (int x = 20; x < 200; x++) {
      const unsigned char* p = &help[(y * kWidth + x) * 4];
      ink += p[0] > 200 && p[1] > 200 && p[2] < 80;
    }
  EXPECT_GT(ink, 100);

  PressF1();
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 0);
  EXPECT_EQ(Differing(plain, Frame()), 0);
}

TEST_F(NPkeyHelpDrawTest, PickFrameIgnoresTheOverlay) {
  TopView(300.0f);
  NPnode* pin = Root(kNodePin, -40.0f, 20.0f, 0.0f);
  pin->scale = {8.0f, 8.0f, 8.0f};
  npGLDrawScene(data);
  ASSERT_EQ(PickAtWorld(pin->world.x, pin->world.y, pin->world.z), pin->id);
  PressF1();
  EXPECT_EQ(PickAtWorld(pin->world.x, pin->world.y, pin->world.z), pin->id);
}

}  // namespace
