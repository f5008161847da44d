// The program as a user starts it: the log through a pipe, errors on
// standard error, the Unix help and version flags, and the open dialog in
// full screen.
#include <gtest/gtest.h>


#include "npapptest.h"

namespace {

TEST_F(KelpProgram, LogReachesAPipeAsItHappensAndErrorsReachStderr) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool";
  NPtempDir home;
  std::string missing = home / "no/such/scene.csv";
  NPproc kelp({"-f", missing, "-zz"}, {{"KELP_HOME", home.path()}});
  ASSERT_TRUE(kelp.Started());
  // Seen while the program still runs: nothing waits for a buffer to fill.
  std::string cannotOpen = "err 4988 - cannot open file: " + missing + ": No such file or directory";
  EXPECT_TRUE(kelp.WaitOut("System Ready...")) << kelp.Out();
  EXPECT_TRUE(kelp.WaitOut(cannotOpen)) << kelp.Out();
  EXPECT_TRUE(kelp.WaitOut("err 1010 - unknown console flag: -zz"));
  // A line posted long after start-up, by a key press.
  ASSERT_TRUE(Keys("Escape"));
  EXPECT_TRUE(kelp.WaitOut("Exit FullScreen\n")) << kelp.Out();
  EXPECT_TRUE(kelp.Running());
  EXPECT_TRUE(kelp.WaitErr(cannotOpen + "\n")) << kelp.Err();
  EXPECT_TRUE(kelp.WaitErr("err 1010 - unknown console flag: -zz\n")) << kelp.Err();
  // Status lines stay on the log alone.
  EXPECT_EQ(kelp.Err().find("System Ready"), std::string::npos);
}

TEST_F(KelpProgram, BannerPointsAtTheKeyHelpAndTheConsoleListsIt) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool";
  NPtempDir home;
  NPproc kelp({}, {{"KELP_HOME", home.path()}});
  ASSERT_TRUE(kelp.Started());
  EXPECT_TRUE(kelp.WaitOut("System Ready...\nPress F1 for keys and tools, Enter then 'help' for commands\n"))
      << kelp.Out();
  // Enter opens the console; its `keys` prints the key help on the log.
  ASSERT_TRUE(Keys("Return k e y s Return"));
  EXPECT_TRUE(kelp.WaitOut("Keys (F1 hides them)\n  A         move -x (hold)\n")) << kelp.Out();
  EXPECT_TRUE(kelp.WaitOut("  F1        keys and tools\n")) << kelp.Out();
  EXPECT_TRUE(kelp.WaitOut("  18 Set Low   ")) << kelp.Out();
}

TEST_F(KelpProgram, HelpAndVersionWorkWithoutADisplay) {
  struct Case {
    std::vector<std::string> args;
    const char* expect;
  };
  const Case cases[] = {
      {{"--version"}, "Kelp v0.201.1\n"},
      {{"-v"}, "Kelp v0.201.1\n"},
      {{"--help"}, "|              Kelp Console Help... DON'T PANIC!             |\n"},
      {{"-h"}, "|              Kelp Console Help... DON'T PANIC!             |\n"},
      {{"help"}, "|              Kelp Console Help... DON'T PANIC!             |\n"},
  };
  for (const Case& c : cases) {
    NPproc kelp(c.args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(kelp.Started());
    // Input has ended, which the pager takes as Esc.
    EXPECT_EQ(kelp.Wait(), 0) << c.args[0];
    EXPECT_NE(kelp.Out().find(c.expect), std::string::npos) << c.args[0] << "\n" << kelp.Out();
    EXPECT_EQ(kelp.Out().find("Starting..."), std::string::npos) << c.args[0];
    EXPECT_EQ(kelp.Err(), "") << c.args[0];
  }
}

// Without a window manager the toolkit applies full-screen changes only
// when it next handles events: the window must come back full screen after
// the dialog, whatever the user chose, and leave it to its own size.
TEST_F(KelpProgram, OpenDialogInFullScreenComesBackFullScreen) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool";
  NPtempDir tmp;
  std::string notes = tmp.Write("notes.txt", "not a table\n");
  struct Case {
    const char* name;
    std::string zenity;
    const char* after;
  };
  const Case cases[] = {
      {"cancelled", "exit 1\n", "File Dialog Cancelled"},
      {"confirmed", "echo '" + notes + "'\n", "err 4989 - File type not supported"},
  };
  for (const Case& c : cases) {
    tmp.Script("bin/zenity", "echo ran > '" + tmp / "ran" + "'\nsleep 0.3\n" + c.zenity);
    std::remove((tmp / "ran").c_str());
    std::string path = tmp / "bin";
    path += ":" + std::string(std::getenv("PATH"));
    NPproc kelp({}, {{"KELP_HOME", tmp.path()}, {"PATH", path}});
    ASSERT_TRUE(kelp.WaitOut("System Ready...")) << c.name;
    ASSERT_TRUE(SettlesAt("1024x768")) << c.name << ": " << Geometry();
    ASSERT_TRUE(Keys("l")) << c.name;
    EXPECT_TRUE(kelp.WaitOut(c.after)) << c.name << "\n" << kelp.Out();
    EXPECT_TRUE(SettlesAt("1024x768")) << c.name << ": left at " << Geometry();
    EXPECT_EQ(npReadText(tmp / "ran"), "ran\n") << c.name;
    // The next Esc leaves full screen to the window's own size.
    ASSERT_TRUE(Keys("Escape"));
    EXPECT_TRUE(kelp.WaitOut("Exit FullScreen")) << c.name;
    EXPECT_TRUE(SettlesAt("800x510")) << c.name << ": " << Geometry();
  }
}

}  // namespace
