// The frame loop of the real program: it sleeps while nothing moves and
// draws again on input; frame capture from the command line ends the
// program when its frames are written, so scripts can use it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "npapptest.h"

namespace {

// CPU time (user + system, in clock ticks) the process has used so far.
long npCpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; i++) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST_F(KelpProgram, IdleProgramSleepsAndWakesOnInput) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool";
  NPtempDir home;
  NPproc kelp({}, {{"KELP_HOME", home.path()}});
  ASSERT_TRUE(kelp.WaitOut("System Ready..."));
  ASSERT_TRUE(Keys("m"));  // any input; then nothing moves
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long before = npCpuTicks(kelp.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long used = npCpuTicks(kelp.Pid()) - before;
  ASSERT_GE(before, 0);
  // A loop that kept drawing would use most of a core: 250 ticks or more.
  EXPECT_LT(used, 30) << "CPU ticks in 3 s while idle";
  // The screenshot is taken by the frame that the key wakes.
  ASSERT_TRUE(Keys("F4"));
  EXPECT_TRUE(kelp.WaitOut("Saved Screenshot: ", 10)) << kelp.Out();
}

std::string npFrameFile(const std::string& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/kelp-%06d.png", n);
  return folder + name;
}

TEST_F(KelpProgram, CaptureFromTheCommandLineWritesItsFramesAndEnds) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  NPtempDir home;
  std::string frames = home / "frames";
  NPproc kelp({"--capture", frames, "--frames", "4"}, {{"KELP_HOME", home.path()}});
  EXPECT_EQ(kelp.Wait(60), 0) << kelp.Out();
  EXPECT_NE(kelp.Out().find("Capturing frames to: " + frames + "/kelp-000001.png ..."), std::string::npos);
  EXPECT_NE(kelp.Out().find("Capture done: 4 frames in " + frames + "/"), std::string::npos);
  for (int n = 1; n <= 4; n++) EXPECT_TRUE(std::filesystem::exists(npFrameFile(frames, n))) << n;
  EXPECT_FALSE(std::filesystem::exists(npFrameFile(frames, 5)));
}

// A script must not wait for ever on a capture that cannot run.
TEST_F(KelpProgram, CaptureThatCannotRunEndsTheProgramWithStatus1) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  NPtempDir home;
  std::string movie = home / "movie.mp4";
  // A frame's place taken by a pipe: it is never replaced by a picture.
  std::string pipes = home.Mkdir("pipes"), pipe = pipes + "/kelp-000001.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--capture", movie, "--frames", "3"}, "err 2402 - capture to " + movie + " needs ffmpeg on the PATH"},
      {{"--frames", "3"}, "err 3239 - flag '--frames' needs '--capture'"},
      {{"--capture", home / "f", "--frames", "none"}, "err 3238 - flag '--frames' expects a frame count above 0"},
      {{"--capture", pipes, "--frames", "2"}, "err 2401 - could not save frame " + pipe + ": Operation not supported"},
  };
  for (const Case& c : cases) {
    NPproc kelp(c.args, {{"KELP_HOME", home.path()}, {"PATH", home.Mkdir("bin")}});
    EXPECT_EQ(kelp.Wait(60), 1) << c.said;
    EXPECT_NE(kelp.Out().find(c.said), std::string::npos) << kelp.Out();
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

}  // namespace
