// File dialogs and launching, with fake zenity and xdg-open programs first
// on PATH that record their arguments.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/npos.h"
#include "platform/npostestutil.h"
#include "support/nptest.h"

namespace {

// Puts a folder of fake helpers first on PATH; each records its arguments,
// one per line, in <name>.args and answers with $FAKE_REPLY / $FAKE_STATUS.
class NPosLaunchTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    bin = tmp.Mkdir("bin");
    // Each run overwrites the helper's .args file, so Args shows the latest run only. An empty or
    // unset FAKE_REPLY prints nothing, and an unset FAKE_STATUS exits with 0.
    for (const char* name : {"zenity", "xdg-open"})
      tmp.Script(std::string("bin/") + name,
                 "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                 "[ -n \"$FAKE_REPLY\" ] && printf '%s\\n' \"$FAKE_REPLY\"\n"
                 "exit ${FAKE_STATUS:-0}\n");
    // The system folders stay behind bin so that scripts still find tools such as touch, while the
    // fakes win for their own names.
    path.emplace("PATH", bin + ":/usr/bin:/bin");
    display.emplace("DISPLAY", ":77");
    // Cleared so that DISPLAY alone decides whether there is a display; the tests without one
    // unset only that variable.
    wayland.emplace("WAYLAND_DISPLAY", std::nullopt);
  }
  std::string Args(const char* name) { return npReadText(bin + "/" + name + ".args"); }
  // The .args file is not removed between calls, so this stays true for the rest of a test once
  // the helper has run.
  bool Ran(const char* name) { return access((bin + "/" + name + ".args").c_str(), F_OK) == 0; }

  NPtempDir tmp;
  std::string bin;
  // Optional because the PATH value needs bin, which is known only in SetUp. Being declared last,
  // the overrides are destroyed before bin and tmp.
  std::optional<NPenvOverride> path, display, wayland;
};

TEST_F(NPosLaunchTest, KindsWithoutADialog) {
  char dst[kNPmaxPath] = "keep";
  // Kinds 1 to 7 have a dialog; these values sit just outside that range at both ends and further
  // away.
  for (int kind : {0, 8, -1, 9, 100}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(nposFileDialog(dst, tmp.path().c_str(), kind), 0) << kind;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << kind;
  }
  EXPECT_FALSE(Ran("zenity"));
  EXPECT_STREQ(dst, "keep");
}

TEST_F(NPosLaunchTest, OpenKindsHandBackTheChoice) {
  std::string chosen = tmp.Write("scene node.csv", "x");
  NPenvOverride reply("FAKE_REPLY", chosen);
  for (int kind : {1, 2, 5}) {
    char dst[kNPmaxPath] = "";
    // Created anew for each kind, so the count of one post below belongs to a single dialog.
    NPmsgCapture capture;
    EXPECT_EQ(nposFileDialog(dst, tmp.path().c_str(), kind), 1) << kind;
    EXPECT_EQ(std::string(dst), chosen);
    ASSERT_EQ(capture.posts().size(), 1u);
    EXPECT_EQ(capture.posts()[0].text, "Open: " + chosen);
    EXPECT_EQ(capture.posts()[0].kind, kNPmsgStatus);
  }
  // Shows the run for kind 5, the last one. The folder was passed without a slash, and the dialog
  // code adds it.
  EXPECT_EQ(Args("zenity"), "--file-selection\n--filename=" + tmp.path() + "/\n");

  char dst[kNPmaxPath] = "";
  // A null start folder drops the --filename argument altogether instead of passing an empty one.
  nposFileOpenDialog(dst, nullptr);
  EXPECT_EQ(Args("zenity"), "--file-selection\n");
}

// Each row breaks a different step: the exit status, the answer's text, the display, finding
// zenity, the length limit, or the existence of the chosen file. All must return 0, leave "keep"
// in place and post no "Open: " message.
TEST_F(NPosLaunchTest, OpenCancelsLeaveDestination) {
  struct Case {
    const char* what;
    std::optional<std::string> display, path, status, reply;
  } cases[] = {
      {"user cancel", ":77", std::nullopt, "1", std::nullopt},
      {"empty answer", ":77", std::nullopt, "0", std::nullopt},
      {"no display", std::nullopt, std::nullopt, "0", "/tmp/x"},
      {"no zenity", ":77", tmp.Mkdir("empty"), "0", "/tmp/x"},
      {"answer too long", ":77", std::nullopt, "0", "/" + std::string(kNPmaxPath, 'p')},
      {"typed name of nothing", ":77", std::nullopt, "0", tmp / "missing.csv"},
  };
  for (const Case& c : cases) {
    NPenvOverride d("DISPLAY", c.display), s("FAKE_STATUS", c.status), r("FAKE_REPLY", c.reply);
    std::optional<NPenvOverride> p;
    // In the path column nullopt means "keep the fixture's PATH", unlike the other columns, where
    // it leaves the variable unset. Hence the override is made only when a value is given.
    if (c.path) p.emplace("PATH", *c.path);
    char dst[kNPmaxPath] = "keep";
    NPmsgCapture capture;
    EXPECT_EQ(nposFileDialog(dst, tmp.path().c_str(), 2), 0) << c.what;
    EXPECT_STREQ(dst, "keep") << c.what;
    EXPECT_FALSE(capture.HasPrefix("Open: ")) << c.what;
  }
}

TEST_F(NPosLaunchTest, SaveKindsKeepAnExistingFile) {
  std::string existing = tmp.Write("kept.csv", "precious\n");
  std::string fresh = tmp / "fresh.csv";
  struct Case {
    std::string reply;
    const char* verdict;
  } cases[] = {{existing, "NOT NULL"}, {fresh, "NOT NULL"}, {tmp / "missing/x.csv", "NULL"}};
  // The return value is 0 even when a file was opened, so the printed verdict tells the outcomes
  // apart. The first kind creates fresh.csv and later kinds find it there, while a reply in a
  // missing folder gives "NULL".
  for (int kind : {3, 4, 6, 7}) {
    for (const Case& c : cases) {
      NPenvOverride reply("FAKE_REPLY", c.reply);
      testing::internal::CaptureStdout();
      EXPECT_EQ(nposFileDialog(nullptr, nullptr, kind), 0);
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                std::string("\nSave File Dialog Function Called\n") + c.verdict)
          << kind << " " << c.reply;
    }
  }
  // After four save dialogs on this file its text must be intact, so opening it for saving may not
  // truncate it.
  EXPECT_EQ(npReadText(existing), "precious\n");
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(Args("zenity"), "--file-selection\n--save\n");

  NPenvOverride noDisplay("DISPLAY", std::nullopt);
  testing::internal::CaptureStdout();
  EXPECT_EQ(nposFileSaveDialog(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nSave File Dialog Function Called\n\nSave Returned False\n");
}

TEST_F(NPosLaunchTest, OpenTargetPassesOneArgument) {
  struct Case {
    std::string target, argument;
  } cases[] = {
      {"https://example.org/a?b=1&c=2", "https://example.org/a?b=1&c=2"},
      {"my file; rm -rf $(HOME) `x`.txt", "my file; rm -rf $(HOME) `x`.txt"},
      {"-v", "./-v"},  // not an option of the opener
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nposOpenTarget(c.target.c_str(), 0), 0) << c.target;
    // The fake writes one line per argument, so a target split at its spaces would show up as
    // several lines, and one expanded by a shell would differ in text.
    EXPECT_EQ(Args("xdg-open"), c.argument + "\n");
  }
}

TEST_F(NPosLaunchTest, OpenTargetFailures) {
  NPmsgCapture capture;
  {
    NPenvOverride status("FAKE_STATUS", "3");  // no application for the target
    // The opener's own exit status comes back unchanged; the failures below are only required to
    // be nonzero.
    EXPECT_EQ(nposOpenTarget("https://example.org", 0), 3);
  }
  EXPECT_NE(nposOpenTarget((tmp / "no-such-program").c_str(), 1), 0);
  EXPECT_NE(nposOpenTarget(tmp.Write("not-executable", "x").c_str(), 1), 0);
  EXPECT_NE(nposOpenTarget("", 0), 0);
  {
    // The folder is empty and is the entire PATH, so no xdg-open can be found, not even a real
    // one.
    NPenvOverride noOpener("PATH", tmp.Mkdir("none"));
    EXPECT_NE(nposOpenTarget("https://example.org", 0), 0);
  }
  EXPECT_TRUE(capture.HasPrefix("warn 9938 - could not open: "));
}

TEST_F(NPosLaunchTest, OpenTargetStartsAProgram) {
  std::string marker = tmp / "started";
  std::string program = tmp.Script("prog dir/run me", "touch \"" + marker + "\"\n");
  EXPECT_EQ(nposOpenTarget(program.c_str(), 1), 0);
  // The call may return before the program has done its work, so the marker is polled for up to
  // 500 × 0.01 s, about 5 seconds, stopping as soon as it appears.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); i++) nposSleep(0.01);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// A file that became runnable after its check is still not handed over.
TEST_F(NPosLaunchTest, OpenerNeverGetsRunnableContent) {
  // The name ends in .txt, so only the leading "#!" in the content can give it away as a script.
  std::string script = tmp.Write("later.txt", "#!/bin/sh\ntouch ran\n");
  NPmsgCapture capture;
  EXPECT_NE(nposOpenTarget(script.c_str(), 0), 0);
  // Has to be checked before the plain file is opened below, since that run leaves an .args file
  // behind.
  EXPECT_FALSE(Ran("xdg-open"));
  EXPECT_TRUE(capture.Has("warn 9938 - could not open: " + script + " (a script)"));
  std::string text = tmp.Write("plain.txt", "hello\n");
  EXPECT_EQ(nposOpenTarget(text.c_str(), 0), 0);
  EXPECT_EQ(Args("xdg-open"), text + "\n");
}

}  // namespace
