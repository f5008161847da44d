// The console on screen: the typed line and the messages above it, as many
// rows as the console level shows.
#include <string>

#include "console/npconsole.h"
#include "npglfixture.h"
#include "render/npdraw.h"

namespace {

class NPconsoleDrawTest : public NPglTest {
 protected:
  void SetUp() override {
    NPglTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    data->io.gl.hud.drawConsole = 1;
  }
  // Bright pixels in text row r of the console (row 0 at the bottom).
  int RowInk(int row) {
    const NPhud& hud = data->io.gl.hud;
    int x0 = hud.consoleX + 4, y0 = hud.consoleY + 7 + 15 * row - 3;
    int ink = 0;
    for (int y = y0; y < y0 + 15; y++)
      for (int x = x0; x < x0 + 9 * 40; x++) {
        auto c = Pixel(x, y);
        if (c[0] > 150 && c[1] > 150 && c[2] > 150) ink++;
      }
    return ink;
  }
  void Draw() {
    data->io.blink = 0;
    npGLDrawScene(data);
  }
};

TEST_F(NPconsoleDrawTest, TypedLineAndMessagesByLevel) {
  NPconsole& console = data->io.gl.hud.console;
  npConsoleCmd(&console, data);
  std::snprintf(console.line[1], sizeof console.line[1], "%s", "MMMMMMMMMMMMMMMMMMMM");
  std::snprintf(console.line[2], sizeof console.line[2], "%s", ">");  // the prompt the input row stands for
  console.lineIndex = 2;
  console.level = 2;
  Draw();
  int emptyInput = RowInk(0);
  EXPECT_GT(RowInk(1), 200) << "the newest message sits right above the input";

  for (char c : std::string("WWWWWWWWWWWWWWWWWWWW")) npConsoleKey(c, kNPconsoleKeyChar, data);
  Draw();
  EXPECT_GT(RowInk(0), emptyInput + 200) << "each key shows at once";

  // Level 1 shows the input row alone.
  console.level = 1;
  Draw();
  EXPECT_GT(RowInk(0), emptyInput + 200);
  EXPECT_EQ(RowInk(1), 0);
}

}  // namespace
