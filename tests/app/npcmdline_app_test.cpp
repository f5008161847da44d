// The program as a user starts it: the log through a pipe, errors on
// standard error, and the Unix help and version flags.
#include <gtest/gtest.h>

#include "support/npdisplay.h"
#include "support/npproc.h"
#include "support/nptempdir.h"

namespace {

class KelpProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() { npStartPrivateDisplay(); }
  static bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
  }
  // Sends keys to the program's window, the only one on the private display.
  static bool Keys(const std::string& keys) {
    std::string cmd = "xdotool search --sync --name '^Kelp$' windowfocus --sync key " + keys + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};

TEST_F(KelpProgram, LogReachesAPipeAsItHappensAndErrorsReachStderr) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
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
  ASSERT_TRUE(Keys("Escape")) << "needs xdotool";
  EXPECT_TRUE(kelp.WaitOut("Exit FullScreen\n")) << kelp.Out();
  EXPECT_TRUE(kelp.Running());
  EXPECT_TRUE(kelp.WaitErr(cannotOpen + "\n")) << kelp.Err();
  EXPECT_TRUE(kelp.WaitErr("err 1010 - unknown console flag: -zz\n")) << kelp.Err();
  // Status lines stay on the log alone.
  EXPECT_EQ(kelp.Err().find("System Ready"), std::string::npos);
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

}  // namespace
