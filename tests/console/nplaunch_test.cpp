// Opening a node's page or file: the address rules, the target checks and
// the launch through the desktop opener.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/nplaunch.h"
#include "input/npctrl.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"
#include "web/npgithub.h"

namespace {

// Fixture for checking how a node's title becomes an address and how a target is judged before it
// is opened. The helpers work on the data that NPdataTest supplies. Each test gets its own fixture
// object and so its own tmp, which keeps files written by one test out of another.
class NPlaunchTest : public NPdataTest {
 protected:
  // The title goes in before npUpdateTagText runs, because the rules read the title through the
  // tag. The IDs matter only for titles that hold no address themselves.
  NPnode* Node(const char* title, int recordID = 0, int tableID = 0) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    n->recordID = recordID;
    n->tableID = tableID;
    npTagSetTitle(n->tag, title);
    npUpdateTagText(n->tag);
    return n;
  }
  // For nodes that must yield an address: a false return from npBrowserURL fails the test.
  std::string URL(const NPnode* n) {
    char url[kNPmaxPath];
    EXPECT_TRUE(npBrowserURL(n, url, sizeof url, data));
    return url;
  }
  // Returns the target kind and, on request, the path or address npCheckTarget wrote. The buffer
  // is read as a string after refusals too, so it must be terminated in that case as well.
  int Check(const std::string& target, std::string* out = nullptr) {
    char dst[kNPmaxPath];
    int kind = npCheckTarget(target.c_str(), dst, sizeof dst, data);
    if (out) *out = dst;
    return kind;
  }
  NPtempDir tmp;
};

TEST_F(NPlaunchTest, AddressRules) {
  // The record ID is appended to this prefix, so record 42 gives "rec?id=42"; its table ID 7 does
  // not show in the address.
  std::snprintf(data->io.urlTemplate, sizeof data->io.urlTemplate, "http://db.example/rec?id=");
  EXPECT_EQ(URL(Node("<a href=\"x.html\">x page</a>")), "x.html");
  EXPECT_EQ(URL(Node("<a href=\"https://a.example/p?q=1\">a</a>")), "https://a.example/p?q=1");
  EXPECT_EQ(URL(Node("https://b.example/")), "https://b.example/");
  EXPECT_EQ(URL(Node("www.c.example")), "http://www.c.example");
  EXPECT_EQ(URL(Node("plain title", 42, 7)), "http://db.example/rec?id=42");
  // The issue table takes precedence over the template set above, and the record ID becomes the
  // issue number.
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
  tmp.Write("medium/AUTORUN.INF", "[autorun]\n");
  std::string link = tmp / "innocent.txt";
  // The link has a harmless name but points at the launcher, so the check has to judge what the
  // link leads to. It is an ASSERT because a missing link would also be refused, and the row would
  // pass without testing this.
  ASSERT_EQ(symlink(launcher.c_str(), link.c_str()), 0);
  std::string spaced = tmp.Write("two words.txt", "x");

  struct Case {
    std::string target;
    int kind;
  };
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
    // A fresh capture for each row, so a warning from an earlier target cannot satisfy a later
    // one.
    NPmsgCapture capture;
    std::string out;
    EXPECT_EQ(Check(c.target, &out), c.kind) << c.target;
    if (c.kind == kNPtargetRefused) {
      EXPECT_TRUE(capture.HasPrefix("warn 7510 - not opened: ")) << c.target;
    }
  }
  std::string out;
  // The caller gets a plain path back: the scheme is gone and %20 has become a space.
  Check("file://" + tmp.path() + "/two%20words.txt", &out);
  EXPECT_EQ(out, spaced);
}

// A zip archive of stored entries, as a byte string.
std::string npZipOf(const std::vector<std::string>& names) {
  // Zip fields are little-endian, lowest byte first: le(20, 2) gives the bytes 14 00, and
  // le(0x04034b50, 4) starts with "PK".
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int k = 0; k < bytes; k++) s += static_cast<char>((v >> (8 * k)) & 0xff);
    return s;
  };
  std::string local, dir;
  for (const std::string& name : names) {
    std::string body = "x";
    // The directory entry must be built before local grows, because local.size() is the offset of
    // this file's header. The first entry gets 0; after "a.txt" the next gets 36, from a 30-byte
    // header, 5 name bytes and 1 body byte.
    dir += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
           le(static_cast<uint32_t>(body.size()), 4) + le(static_cast<uint32_t>(body.size()), 4) +
           le(static_cast<uint32_t>(name.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
           le(static_cast<uint32_t>(local.size()), 4) + name;
    local += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
             le(static_cast<uint32_t>(body.size()), 4) + le(static_cast<uint32_t>(body.size()), 4) +
             le(static_cast<uint32_t>(name.size()), 2) + le(0, 2) + name + body;
  }
  auto count = static_cast<uint32_t>(names.size());
  // The end record gives the entry count twice, for this disk and in total, then the directory's
  // size and its offset, which equals the length of all local parts.
  return local + dir + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) +
         le(static_cast<uint32_t>(dir.size()), 4) + le(static_cast<uint32_t>(local.size()), 4) + le(0, 2);
}

// What the desktop would run is refused by its content, whatever its name
// and mode; documents that are zips stay openable.
TEST_F(NPlaunchTest, RunnableContentIsRefusedWhateverItsName) {
  struct Case {
    std::string name;
    std::string bytes;
    const char* reason;  // null: opens
  };
  // The ELF literal is split so that the E is not read as part of the hex escape, and its length
  // is given because it ends in a zero byte. Near misses sit beside the refusals: a group header
  // in mid-sentence, a lone "#", and META-INF/manifest.xml instead of MANIFEST.MF. In stub.dat the
  // script finding wins over the archive, whose offsets are 30 bytes short because of the script
  // in front.
  const Case cases[] = {
      {"report.pdf", std::string("\x7f" "ELF\x02\x01\x01\0", 8) + std::string(56, '\0'), "a program"},
      {"notes.txt", "#!/bin/sh\ntouch ran\n", "a script"},
      {"readme.md", "# a note\n\n[Desktop Entry]\nType=Application\nExec=sh -c 'touch ran'\n", "a desktop launcher"},
      {"bom.txt", "\xef\xbb\xbf[Desktop Entry]\nExec=x\n", "a desktop launcher"},
      {"tool.jar", "anything", "a Java archive"},
      {"TOOL.JAR", "anything", "a Java archive"},
      {"bundle.zip", npZipOf({"META-INF/", "META-INF/MANIFEST.MF", "a/Main.class"}), "a Java archive"},
      {"stub.dat", "#!/bin/sh\nexec java -jar \"$0\"\n" + npZipOf({"META-INF/MANIFEST.MF"}), "a script"},
      {"letter.docx", npZipOf({"[Content_Types].xml", "word/document.xml"}), nullptr},
      {"sheet.ods", npZipOf({"mimetype", "META-INF/manifest.xml", "content.xml"}), nullptr},
      {"plain.zip", npZipOf({"a.txt"}), nullptr},
      {"mentions.txt", "see the [Desktop Entry] group\n", nullptr},
      {"short.txt", "#", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp.Write(c.name, c.bytes);
    NPmsgCapture capture;
    std::string out;
    int kind = Check(path, &out);
    if (c.reason) {
      EXPECT_EQ(kind, kNPtargetRefused);
      // Matching the whole message proves the refusal came from the intended test and not from
      // another one.
      EXPECT_TRUE(capture.Has("warn 7510 - not opened: " + path + " (" + c.reason + ")"));
    } else {
      EXPECT_EQ(kind, kNPtargetFile);
      EXPECT_EQ(out, path);
    }
  }
}

// The open-link command hands the file to the desktop opener as one
// argument, on its own thread; a refused target never reaches it.
TEST_F(NPlaunchTest, OpenLinkCallsTheOpenerWithTheFile) {
  gNPinitialized = true;
  std::string record = tmp / "opened";
  std::string bin = tmp.Mkdir("bin");
  tmp.Script("bin/xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  // The blanks, semicolon and command substitution would be split or run if the name ever passed
  // through a shell unquoted.
  std::string file = tmp.Write("a file; $(touch pwned).txt", "x");
  NPnode* node = Node(("<a href=\"" + file + "\">a file</a>").c_str(), 1);
  npSelectNode(node, data);
  NPmsgCapture capture;
  npCtrlCommand(kNPcmdOpenLink, data);
  EXPECT_TRUE(capture.Has("start " + file));
  // The opener runs on another thread, so poll for its record for up to 5 seconds (500 times 10
  // ms).
  for (int i = 0; i < 500 && access(record.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The record file exists as soon as the redirection opens it, before its text is written, so
  // allow a moment for the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(npReadText(record), file + "\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "pwned"));

  // A program named by a tag is never started, nor handed to the opener.
  std::string program = tmp.Script("prog", "touch '" + tmp.path() + "/ran'\n");
  NPnode* tagged = Node(program.c_str(), 2);
  EXPECT_EQ(npOpenTagTarget(tagged, data), kNPtargetRefused);
  npSelectNode(Node(("<a href=\"" + program + "\">p</a>").c_str(), 3), data);
  npCtrlCommand(kNPcmdOpenLink, data);
  // There is no event to wait for when nothing should start, so a fixed pause gives a wrongly
  // started program time to leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ran"));
  // An unchanged record shows that the opener was not called a second time.
  EXPECT_EQ(npReadText(record), file + "\n");

  // PATH and the flag belong to the whole process, so both are put back for the tests that follow.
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
  // Both slash kinds separate folders. A last part without a dot gives an empty name, and a dot in
  // a folder name, as in "/a.folder/noext", does not count.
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
  // Starting from "x" shows that a null path clears the buffer rather than leaving it untouched.
  char dst[kNPmaxPath] = "x";
  npGetFileName(nullptr, dst, nullptr);
  EXPECT_STREQ(dst, "");
}

TEST_F(NPlaunchTest, AppFilesAreFoundInFolderOrder) {
  NPio& io = data->io;
  // The folder paths carry a trailing slash, because a result is the path directly followed by the
  // file name.
  std::snprintf(io.appPath, sizeof io.appPath, "%s/", tmp.Mkdir("app").c_str());
  std::snprintf(io.modelPath, sizeof io.modelPath, "%s/", tmp.Mkdir("model").c_str());
  std::snprintf(io.csvPath, sizeof io.csvPath, "%s/", tmp.Mkdir("csv").c_str());
  std::snprintf(io.imagePath, sizeof io.imagePath, "%s/", tmp.Mkdir("images").c_str());
  tmp.Write("images/t.png", "");
  tmp.Write("csv/t.png", "");
  tmp.Write("images/only.png", "");
  // The caller owns the returned string and frees it after copying. A miss must come back as an
  // empty string, not null, since it is copied without a check.
  auto find = [&](const char* name) {
    char* found = npFindAppFile(name, data);
    std::string s = found;
    std::free(found);
    return s;
  };
  EXPECT_EQ(find("t.png"), std::string(io.csvPath) + "t.png");
  EXPECT_EQ(find("only.png"), std::string(io.imagePath) + "only.png");
  EXPECT_EQ(find("none.png"), "");
  EXPECT_EQ(find(""), "");
  // The same name now resolves to the app folder, ahead of csv, which shows that the earlier
  // answer was not remembered.
  tmp.Write("app/t.png", "");
  EXPECT_EQ(find("t.png"), std::string(io.appPath) + "t.png");
}

}  // namespace
