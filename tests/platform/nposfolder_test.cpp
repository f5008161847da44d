// Folder tests, folder walks, the application folder and the current folder.
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "platform/npos.h"
#include "platform/npostestutil.h"
#include "support/nptest.h"

namespace {

// A trailing slash must not change the answer, and a null path has to give 0 just as an empty
// string does.
TEST(NPosIsDir, OnlyExistingFolders) {
  NPtempDir tmp;
  std::string file = tmp.Write("plain.txt", "x");
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {"", 0}, {tmp / "missing", 0}, {file, 0}, {tmp.path(), 1}, {tmp.path() + "/", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(nposIsDir(c.path.c_str()), c.expected) << "[" << c.path << "]";
  EXPECT_EQ(nposIsDir(nullptr), 0);
}

TEST(NPosFileExistsInDir, JoinsWithoutSeparator) {
  NPtempDir tmp;
  tmp.Write("a.txt", "x");
  // This path ends without a slash, so joining it to "ling.txt" spells the sibling file
  // subling.txt and not something inside sub.
  std::string sub = tmp.Mkdir("sub");
  tmp.Write("subling.txt", "x");
  std::string dir = tmp.path() + "/";
  struct Case {
    std::string dir, name;
    bool expected;
  } cases[] = {
      {dir, "a.txt", true},
      {dir, "b.txt", false},
      {tmp.path(), "a.txt", false},     // no "/" is added
      {sub, "ling.txt", true},          // plain concatenation
      {tmp / "a.txt", "", false},       // a file is not a folder, though the join exists
      {tmp / "missing/", "a.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nposFileExistsInDir(c.dir.c_str(), c.name.c_str()), c.expected) << c.dir << " + " << c.name;
}

TEST(NPosFileExistsInDir, RefusesOverlongJoin) {
  NPtempDir tmp;
  NPmsgCapture capture;
  // The name alone already has kNPmaxPath characters, so the join is too long however short the
  // temporary folder's path is.
  std::string longName(kNPmaxPath, 'n');
  EXPECT_FALSE(nposFileExistsInDir((tmp.path() + "/").c_str(), longName.c_str()));
  EXPECT_TRUE(capture.HasPrefix("warn 9936 - "));
}

// Every entry a walk hands out, by name, with its folder flag and size.
struct NPwalkEntry {
  // Holds the raw flag, not a bool: the tables expect 16 for a folder and 0 otherwise, and
  // operator== compares that exact value.
  int isDir;
  uint64_t size;
  bool operator==(const NPwalkEntry& o) const { return isDir == o.isDir && size == o.size; }
};

// Runs one complete walk and returns what nposFindFirstFile said: 1 when an entry was found, 0
// when nothing matched, -1 when the folder is missing. Entries are added to out by name without
// clearing it first, so callers that compare the whole map need a fresh one.
int npWalk(NPdata*, const std::string& folder, const char* pattern,
           std::map<std::string, NPwalkEntry>* out) {
  NPosFindData* find = nposNewFindData();
  EXPECT_NE(find, nullptr);
  int first = nposFindFirstFile(find, folder.c_str(), pattern);
  // A result of 1 means the first entry is already loaded, so the loop reads before it asks for
  // the next one. A plain while loop would lose that first entry.
  if (first == 1) {
    do (*out)[nposFindName(find)] = {nposFindIsDir(find), nposFindSize(find)};
    while (nposFindNextFile(find));
  }
  // Reached after 0 and -1 as well, because the find data was created before the search was tried.
  nposFindClose(find);
  return first;
}

class NPosFindTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    tmp.Write("a.png", "12345");
    tmp.Write("b.txt", "abc");
    tmp.Write(".hidden", "");
    // No Mkdir comes before this, so Write has to create sub along the way.
    tmp.Write("sub/c.txt", "1234567");
    // A link to a folder is expected as flag 0 and size 0, so code that descends by the folder
    // flag does not follow it.
    symlink((tmp / "sub").c_str(), (tmp / "loop").c_str());
  }
  NPtempDir tmp;
};

TEST_F(NPosFindTest, PatternsSelectEntries) {
  using Entries = std::map<std::string, NPwalkEntry>;
  struct Case {
    const char* pattern;
    Entries expected;
  } cases[] = {
      {"*.*", {{"a.png", {0, 5}}, {"b.txt", {0, 3}}, {".hidden", {0, 0}}, {"sub", {16, 0}}, {"loop", {0, 0}}}},
      {"*.txt", {{"b.txt", {0, 3}}}},
      {"?.png", {{"a.png", {0, 5}}}},
      {"sub/*.txt", {{"c.txt", {0, 7}}}},
  };
  for (const Case& c : cases) {
    Entries got;
    EXPECT_EQ(npWalk(data, tmp.path(), c.pattern, &got), 1) << c.pattern;
    EXPECT_EQ(got, c.expected) << c.pattern;
  }
}

TEST_F(NPosFindTest, NothingToHandOut) {
  std::string empty = tmp.Mkdir("empty");
  std::map<std::string, NPwalkEntry> got;
  // With "*.*" matching everything, a 0 here also shows that "." and ".." are not handed out.
  EXPECT_EQ(npWalk(data, empty, "*.*", &got), 0);
  EXPECT_EQ(npWalk(data, tmp.path(), "*.jpg", &got), 0);
  EXPECT_TRUE(got.empty());
}

TEST_F(NPosFindTest, MissingFolderFails) {
  std::string missing = tmp / "missing";
  std::map<std::string, NPwalkEntry> got;
  testing::internal::CaptureStdout();
  int result = npWalk(data, missing, "*.*", &got);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, -1);
  EXPECT_NE(out.find("err 7357 - Path not found: [" + missing + "]\n"), std::string::npos) << out;
}

TEST(NPosAppPath, AskedOnce) {
  char first[kNPmaxPath], again[kNPmaxPath];
  // The count is compared with this starting value because an earlier test in the same process may
  // already have caused the read; the first call here then adds 0 instead of 1.
  int before = nposAppPathReads();
  int length = 0;
  // EXPECT_EQ takes its operands by reference and compares them after the call, so the right side
  // is the length just filled in, not the initial 0.
  EXPECT_EQ(nposGetAppPath(first, &length), length);
  int afterFirst = nposAppPathReads();
  EXPECT_LE(afterFirst - before, 1);
  for (int i = 0; i < 3; i++) nposGetAppPath(again, nullptr);
  EXPECT_EQ(nposAppPathReads(), afterFirst);
  EXPECT_STREQ(first, again);
  ASSERT_GT(length, 0);
  EXPECT_EQ(first[length - 1], '/');
}

TEST(NPosAppPath, ProgramFolderOrKelpHome) {
  char exe[kNPmaxPath] = {};
  // readlink adds no terminating zero, so one byte is held back and the zero-filled array ends the
  // string.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  // Adding 1 to the slash position keeps the slash: "/x/bin/t" becomes "/x/bin/".
  std::string exeFolder = std::string(exe).substr(0, std::string(exe).rfind('/') + 1);
  char cwd[kNPmaxPath];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);

  struct Case {
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {std::nullopt, exeFolder},
      {"", exeFolder},
      {"/srv/kelp", "/srv/kelp/"},
      {"/srv/kelp/", "/srv/kelp/"},
      {"data/kelp", std::string(cwd) + "/data/kelp/"},
  };
  for (const Case& c : cases) {
    NPenvOverride home("KELP_HOME", c.home);
    char buffer[kNPmaxPath];
    int length = -1;
    testing::internal::CaptureStdout();
    // nposGetAppPath would not do here: it keeps its first answer, so later cases would never see
    // their own KELP_HOME.
    nposReadAppPath(buffer, &length);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(out, "CWD Path: " + c.expected + "\n");
    EXPECT_GT(length, 0);
  }
}

TEST(NPosAppPath, OverlongKelpHomeFallsBack) {
  NPenvOverride home("KELP_HOME", "/" + std::string(kNPmaxPath, 'h'));
  NPmsgCapture capture;
  char buffer[kNPmaxPath];
  testing::internal::CaptureStdout();
  nposReadAppPath(buffer, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.HasPrefix("warn 9934 - "));
  // The fallback folder depends on where the test program lies, so only its shape is checked:
  // absolute, within the limit and free of the rejected value.
  EXPECT_EQ(buffer[0], '/');
  EXPECT_LT(std::string(buffer).size(), static_cast<size_t>(kNPmaxPath));
  EXPECT_EQ(std::string(buffer).find("hhhh"), std::string::npos);
}

TEST(NPosSetCWD, ReportsResult) {
  NPtempDir tmp;
  // The current folder belongs to the whole process, so it is saved here and put back at the end,
  // before tmp goes out of scope.
  char saved[kNPmaxPath];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);

  testing::internal::CaptureStdout();
  nposSetCWD(tmp.path().c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SetCWD: 1\n");
  char now[kNPmaxPath];
  ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
  // getcwd returns a path with links resolved, while the temporary path may run through one, so
  // both sides are made canonical.
  EXPECT_EQ(std::filesystem::canonical(now), std::filesystem::canonical(tmp.path()));

  testing::internal::CaptureStdout();
  nposSetCWD((tmp / "missing").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SetCWD: 0\n");
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
