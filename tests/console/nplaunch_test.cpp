// Opening a node's page or file: the address rules, the target checks and
// the launch through the desktop opener.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/nplaunch.h"
#include "input/npctrl.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "web/npgithub.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

class NPlaunchTest : public NPdataTest {
 protected:
  // The ids matter only to titles that hold no address: recordID is then put into the built
  // address, and tableID can select a GitHub page instead of the template.
  NPnode* Node(const char* title, int recordID = 0, int tableID = 0) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    n->recordID = recordID;
    n->tableID = tableID;
    npTagSetTitle(n->tag, title);
    npUpdateTagText(n->tag);
    return n;
  }
  std::string URL(const NPnode* n) {
    char url[kNPmaxPath];
    EXPECT_TRUE(npBrowserURL(n, url, sizeof url, data));
    return url;
  }
  // Returns the kind of target, and through out the address or path as npCheckTarget wrote it,
  // which can differ from the text passed in.
  int Check(const std::string& target, std::string* out = nullptr) {
    char dst[kNPmaxPath];
    int kind = npCheckTarget(target.c_str(), dst, sizeof dst, data);
    if (out) *out = dst;
    return kind;
  }
  NPtempDir tmp;
};

TEST_F(NPlaunchTest, AddressRules) {
  // The record id is appended to the template, so record 42 gives rec?id=42. A link or address in
  // the title takes precedence over it.
  std::snprintf(data->io.urlTemplate, sizeof data->io.urlTemplate, "http://db.example/rec?id=");
  EXPECT_EQ(URL(Node("<a href=\"x.html\">x page</a>")), "x.html");
  EXPECT_EQ(URL(Node("<a href=\"https://a.example/p?q=1\">a</a>")), "https://a.example/p?q=1");
  EXPECT_EQ(URL(Node("https://b.example/")), "https://b.example/");
  EXPECT_EQ(URL(Node("www.c.example")), "http://www.c.example");
  EXPECT_EQ(URL(Node("plain title", 42, 7)), "http://db.example/rec?id=42");
  // The issue table overrides the template, and the record id becomes the issue number. The owner
  // and name in the path match the default gitvizRepo.
  EXPECT_EQ(URL(Node("issue title", 7, kNPgithubTableIssue)), "https://github.com/tidepool/kelp/issues/7");
  // An anchor whose quote never closes takes what the title holds.
  EXPECT_EQ(URL(Node("<a href=\"open")), "open");
}

TEST_F(NPlaunchTest, OnlyWebAddressesAndHarmlessFilesPass) {
  std::string text = tmp.Write("notes.txt", "hello");
  std::string table = tmp.Write("scene.csv", "id\n");
  std::string program = tmp.Script("tool.txt", "echo run\n");  // executable, whatever its name
  std::string launcher = tmp.Write("app.desktop", "[Desktop Entry]\n");
  std::string exe = tmp.Write("setup.exe", "MZ");
  std::string folder = tmp.Mkdir("plain");
  std::string autorun = tmp.Mkdir("medium");
  // This file is what sets the folder apart from the empty one that passes, so the refusal comes
  // from the folder's contents.
  tmp.Write("medium/AUTORUN.INF", "[autorun]\n");
  // The link has a harmless name but leads to the launcher, so judging by the link's own name
  // would let it through.
  std::string link = tmp / "innocent.txt";
  ASSERT_EQ(symlink(launcher.c_str(), link.c_str()), 0);
  std::string spaced = tmp.Write("two words.txt", "x");

  struct Case {
    std::string target;
    int kind;
  };
  // The scheme is matched in either case, and a web address needs a host and no spaces. Targets
  // starting with a dash are refused, as a program could take them for options. A file address may
  // have an empty host or localhost, but no other.
  const Case cases[] = {
      {"http://example.com/a?b=c", kNPtargetWeb},
      {"HTTPS://example.com", kNPtargetWeb},
      {"http://", kNPtargetRefused},
      {"http:///etc/passwd", kNPtargetRefused},
      {"http://a.example/x y", kNPtargetRefused},
      {"javascript:alert(1)", kNPtargetRefused},
      {"mailto:someone@example.com", kNPtargetRefused},
      {"smb://host/share", kNPtargetRefused},
      {"-e", kNPtargetRefused},
      {"--help", kNPtargetRefused},
      {text, kNPtargetFile},
      {"file://" + text, kNPtargetFile},
      {"file://localhost" + text, kNPtargetFile},
      {"file://" + tmp.path() + "/two%20words.txt", kNPtargetFile},
      {table, kNPtargetTable},
      {folder, kNPtargetFile},
      {program, kNPtargetRefused},
      {"file://" + program, kNPtargetRefused},
      {launcher, kNPtargetRefused},
      {link, kNPtargetRefused},
      {exe, kNPtargetRefused},
      {autorun, kNPtargetRefused},
      {"/bin/sh", kNPtargetRefused},
      {tmp / "missing.txt", kNPtargetRefused},
      {"file://remote.host/etc/hosts", kNPtargetRefused},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the warning of an earlier refusal from satisfying this
    // one.
    NPmsgCapture capture;
    std::string out;
    EXPECT_EQ(Check(c.target, &out), c.kind) << c.target;
    if (c.kind == kNPtargetRefused) {
      EXPECT_TRUE(capture.HasPrefix("warn 7510 - not opened: ")) << c.target;
    }
  }
  std::string out;
  Check("file://" + tmp.path() + "/two%20words.txt", &out);
  EXPECT_EQ(out, spaced);
}

// The open-link command hands the file to the desktop opener as one
// argument, on its own thread; a refused target never reaches it.
TEST_F(NPlaunchTest, OpenLinkCallsTheOpenerWithTheFile) {
  // This flag and PATH belong to the whole process, so both are put back at the end for the tests
  // that follow.
  gNPinitialized = true;
  std::string record = tmp / "opened";
  std::string bin = tmp.Mkdir("bin");
  tmp.Script("bin/xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder goes in front so that this xdg-open is found before one installed on the system.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  // The name holds a space, a semicolon and a command substitution, each of which a shell would
  // act on if the path were pasted into a command line.
  std::string file = tmp.Write("a file; $(touch pwned).txt", "x");
  NPnode* node = Node(("<a href=\"" + file + "\">a file</a>").c_str(), 1);
  npSelectNode(node, data);
  NPmsgCapture capture;
  npCtrlCommand(kNPcmdOpenLink, data);
  EXPECT_TRUE(capture.Has("start " + file));
  // The opener runs on another thread, so the test polls for its record for up to 500 times 10 ms,
  // about five seconds.
  for (int i = 0; i < 500 && access(record.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The record can exist before its line has been written, since the shell creates the file first.
  // The short pause leaves time for the text.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(npReadText(record), file + "\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "pwned"));

  // A program named by a tag is never started, nor handed to the opener.
  std::string program = tmp.Script("prog", "touch '" + tmp.path() + "/ran'\n");
  // Here the bare path is the title and goes through npOpenTagTarget; below, the same program is
  // tried as a link through the open-link command.
  NPnode* tagged = Node(program.c_str(), 2);
  EXPECT_EQ(npOpenTagTarget(tagged, data), kNPtargetRefused);
  npSelectNode(Node(("<a href=\"" + program + "\">p</a>").c_str(), 3), data);
  npCtrlCommand(kNPcmdOpenLink, data);
  // Something that must not happen cannot be polled for, so a fixed time is given in which a
  // wrongly started program would leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ran"));
  // Still the single line from the first launch, so the opener was not called again.
  EXPECT_EQ(npReadText(record), file + "\n");

  setenv("PATH", oldPath.c_str(), 1);
  gNPinitialized = false;
}

TEST_F(NPlaunchTest, TagTargetMustBeAnAbsolutePath) {
  NPnode* relative = Node("notes.txt", 1);
  NPmsgCapture capture;
  EXPECT_EQ(npOpenTagTarget(relative, data), kNPtargetRefused);
  EXPECT_TRUE(capture.posts().empty());  // nothing happens, nothing is said
}

TEST(NPpathHelpers, FileNameOfAPath) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Both slash and backslash separate folders. The last part counts as a file name only if it has
  // a dot itself: the dot in /a.folder/noext does not help, and the result is empty.
  const Case cases[] = {
      {"/usr/images/dog.png", "dog.png"},
      {"C:\\kelp\\usr\\cat.dds", "cat.dds"},
      {"/home/u/.local/share/kelp/a.b.jpg", "a.b.jpg"},
      {"plain.txt", "plain.txt"},
      {"/usr/images/noext", ""},
      {"/a.folder/noext", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char dst[kNPmaxPath];
    npGetFileName(c.path, dst, nullptr);
    EXPECT_STREQ(dst, c.name) << c.path;
  }
  // Starts non-empty to show that a null path clears the buffer rather than leaving old text in
  // it.
  char dst[kNPmaxPath] = "x";
  npGetFileName(nullptr, dst, nullptr);
  EXPECT_STREQ(dst, "");
}

TEST_F(NPlaunchTest, AppFilesAreFoundInFolderOrder) {
  NPio& io = data->io;
  // The folder paths end in a slash because file names are appended to them directly.
  std::snprintf(io.appPath, sizeof io.appPath, "%s/", tmp.Mkdir("app").c_str());
  std::snprintf(io.modelPath, sizeof io.modelPath, "%s/", tmp.Mkdir("model").c_str());
  std::snprintf(io.csvPath, sizeof io.csvPath, "%s/", tmp.Mkdir("csv").c_str());
  std::snprintf(io.imagePath, sizeof io.imagePath, "%s/", tmp.Mkdir("images").c_str());
  tmp.Write("images/t.png", "");
  tmp.Write("csv/t.png", "");
  tmp.Write("images/only.png", "");
  // The returned string belongs to the caller, so it is copied and then freed. A file that is not
  // found gives an empty string, not a null.
  auto find = [&](const char* name) {
    char* found = npFindAppFile(name, data);
    std::string s = found;
    std::free(found);
    return s;
  };
  // Both csv and images hold t.png at this point, and csv wins. Once app has one too, that copy
  // comes first.
  EXPECT_EQ(find("t.png"), std::string(io.csvPath) + "t.png");
  EXPECT_EQ(find("only.png"), std::string(io.imagePath) + "only.png");
  EXPECT_EQ(find("none.png"), "");
  EXPECT_EQ(find(""), "");
  tmp.Write("app/t.png", "");
  EXPECT_EQ(find("t.png"), std::string(io.appPath) + "t.png");
}

}  // namespace
