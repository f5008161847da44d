#include "support/nptest.h"
#include "console/npconsole.h"

using NPconsoleTest = NPdataTest;

TEST_F(NPconsoleTest, EscapeLeavesTheConsole) {
  NPconsole& console = data->io.gl.hud.console;
  EXPECT_EQ(console.mode, 0);
  EXPECT_EQ(console.level, 2);
  console.mode = kNPconsoleTag;
  console.visible = 1;
  NPmsgCapture capture;
  npConsoleKey('a', 5, data);
  EXPECT_EQ(console.mode, kNPconsoleTag);
  npConsoleKey(27, 5, data);
  EXPECT_EQ(console.mode, kNPconsoleMessage);
  EXPECT_EQ(console.visible, 0);
  ASSERT_EQ(capture.posts().size(), 2u);
  EXPECT_EQ(capture.posts()[0].text, "Leave Console");
  EXPECT_EQ(capture.posts()[1].text, "Keyboard: Game Mode");
}
