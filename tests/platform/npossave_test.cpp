// Safe saves: the old file is replaced only by a complete new one, a failure
// leaves it as it was, and a symbolic link keeps pointing at the new file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/npos.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> npNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t npModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool npSave(const std::string& path, const std::string& text) {
  NPosSafeFile safe;
  if (!nposSafeWriteBegin(&safe, path.c_str())) return false;
  nposSafeWrite(&safe, text.data(), text.size());
  return nposSafeWriteCommit(&safe);
}

TEST(NPosSafeWrite, ReplacesTheOldFileOnlyOnCommit) {
  NPtempDir tmp;
  std::string path = tmp.Write("scene.csv", "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  NPosSafeFile safe;
  ASSERT_TRUE(nposSafeWriteBegin(&safe, path.c_str()));
  ASSERT_TRUE(nposSafeWrite(&safe, "new\n", 4));
  // Until the commit the old file is untouched and the new one waits beside it.
  EXPECT_EQ(npReadText(path), "old\n");
  ASSERT_EQ(npNamesIn(tmp.path()).size(), 2u);
  EXPECT_EQ(fs::path(safe.temp).parent_path(), fs::path(tmp.path()));
  EXPECT_EQ(npModeOf(safe.temp), 0640u);

  ASSERT_TRUE(nposSafeWriteCommit(&safe));
  EXPECT_EQ(safe.step, kNPosSafeOk);
  EXPECT_EQ(npReadText(path), "new\n");
  EXPECT_EQ(npModeOf(path), 0640u);
  EXPECT_EQ(npNamesIn(tmp.path()), std::vector<std::string>{"scene.csv"});

  // A new file gets the mode a plain create would.
  mode_t mask = umask(022);
  umask(mask);
  std::string fresh = tmp / "fresh.csv";
  ASSERT_TRUE(npSave(fresh, "x"));
  EXPECT_EQ(npReadText(fresh), "x");
  EXPECT_EQ(npModeOf(fresh), 0666u & ~mask);
}

TEST(NPosSafeWrite, FailuresLeaveTheOldFileAndSayWhy) {
  NPtempDir tmp;
  std::string path = tmp.Write("keep.csv", "previous\n");
  std::string folder = tmp.Mkdir("folder.csv");

  // Failures before anything is written.
  struct Case {
    std::string path;
    int err;
  } cases[] = {
      {"", ENOENT},
      {tmp / "no/such/dir/keep.csv", ENOENT},
      {tmp / std::string(kNPmaxPath, 'a'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    NPosSafeFile safe;
    EXPECT_FALSE(nposSafeWriteBegin(&safe, c.path.c_str())) << c.path.size();
    EXPECT_EQ(safe.step, kNPosSafeCreate);
    EXPECT_EQ(safe.err, c.err);
    EXPECT_EQ(safe.file, nullptr);
    EXPECT_FALSE(nposSafeWriteCommit(&safe));
    nposSafeWriteAbort(&safe);
  }

  // Given up half way.
  {
    NPosSafeFile safe;
    ASSERT_TRUE(nposSafeWriteBegin(&safe, path.c_str()));
    nposSafeWrite(&safe, "half", 4);
    nposSafeWriteAbort(&safe);
  }
  EXPECT_EQ(npReadText(path), "previous\n");

  // A full disk: writes past 1 KiB fail.
  {
    std::string big(64 * 1024, 'x');
    NPosSafeFile safe;
    ASSERT_TRUE(nposSafeWriteBegin(&safe, path.c_str()));
    bool wrote, later, committed;
    {
      NPfileSizeLimit full(1024);
      ASSERT_TRUE(full.ok());
      wrote = nposSafeWrite(&safe, big.data(), big.size());
      later = nposSafeWrite(&safe, "y", 1);
      committed = nposSafeWriteCommit(&safe);
    }
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(later);
    EXPECT_FALSE(committed);
    EXPECT_EQ(safe.step, kNPosSafeWrite);
    EXPECT_EQ(safe.err, EFBIG);
  }
  EXPECT_EQ(npReadText(path), "previous\n");

  // The rename cannot put a file over a folder.
  {
    NPosSafeFile safe;
    ASSERT_TRUE(nposSafeWriteBegin(&safe, folder.c_str()));
    nposSafeWrite(&safe, "x", 1);
    EXPECT_FALSE(nposSafeWriteCommit(&safe));
    EXPECT_EQ(safe.step, kNPosSafeReplace);
    EXPECT_EQ(safe.err, EISDIR);
  }
  EXPECT_TRUE(fs::is_directory(folder));

  // No temporary file is left behind by any of them.
  EXPECT_EQ(npNamesIn(tmp.path()), (std::vector<std::string>{"folder.csv", "keep.csv"}));
}

TEST(NPosSafeWrite, ReplacesALinkTargetAndKeepsTheLink) {
  NPtempDir tmp;
  std::string real = tmp.Write("data/real.csv", "old\n");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  std::string link = tmp / "link.csv";
  ASSERT_EQ(symlink("data/real.csv", link.c_str()), 0);

  ASSERT_TRUE(npSave(link, "new\n"));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fs::read_symlink(link), fs::path("data/real.csv"));
  EXPECT_EQ(npReadText(real), "new\n");
  EXPECT_EQ(npModeOf(real), 0600u);
  // The temporary file was made beside the target, and is gone.
  EXPECT_EQ(npNamesIn(tmp / "data"), std::vector<std::string>{"real.csv"});
  EXPECT_EQ(npNamesIn(tmp.path()), (std::vector<std::string>{"data", "link.csv"}));
}

// Run as root, a save over a device node, a pipe or a socket replaced it by
// a regular file; none of them is ever replaced, also through a link, and a
// target swapped for one while the save runs is left alone too.
TEST(NPosSafeWrite, NeverReplacesWhatIsNotARegularFile) {
  NPtempDir tmp;
  std::string fifo = tmp / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string socketPath = tmp / "socket.png";
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string link = tmp / "link.png";
  ASSERT_EQ(symlink("pipe.png", link.c_str()), 0);
  std::vector<std::string> targets = {fifo, socketPath, link};
  // A device of our own (the null device's numbers): only where nodes can be made.
  std::string device = tmp / "device.png";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back(device);

  auto kind = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  for (const std::string& target : targets) {
    mode_t before = kind(target);
    NPosSafeFile safe;
    EXPECT_FALSE(nposSafeWriteBegin(&safe, target.c_str())) << target;
    EXPECT_EQ(safe.step, kNPosSafeCreate) << target;
    EXPECT_EQ(safe.err, ENOTSUP) << target;
    EXPECT_FALSE(nposSafeWriteCommit(&safe));
    EXPECT_EQ(kind(target), before) << target;
  }
  // Swapped for a pipe between the start and the rename.
  std::string swapped = tmp.Write("swapped.png", "old");
  NPosSafeFile safe;
  ASSERT_TRUE(nposSafeWriteBegin(&safe, swapped.c_str()));
  nposSafeWrite(&safe, "new", 3);
  ASSERT_EQ(unlink(swapped.c_str()), 0);
  ASSERT_EQ(mkfifo(swapped.c_str(), 0644), 0);
  EXPECT_FALSE(nposSafeWriteCommit(&safe));
  EXPECT_EQ(safe.step, kNPosSafeReplace);
  EXPECT_EQ(safe.err, ENOTSUP);
  EXPECT_EQ(kind(swapped), static_cast<mode_t>(S_IFIFO));
  close(sock);
  // Nothing was left beside them.
  std::vector<std::string> names = npNamesIn(tmp.path());
  for (const std::string& name : names) EXPECT_EQ(name.find(".png."), std::string::npos) << name;
}

}  // namespace

namespace {

// A save killed before its rename left its temporary file for good (10 to
// 63 MB each time); the next save of the same table removes it, and nothing
// that is not its own.
TEST(NPosSafeWrite, NextSaveRemovesStaleTemporaryFilesOfTheSameTable) {
  NPtempDir tmp;
  std::string path = tmp.Write("scene.csv", "old\n");
  const char* names[] = {"scene.csv.a1B2c3", "scene.csv.zzzzzz",  // stale, removed
                         "scene.csv.fresh1",                      // a save still writing
                         "scene.csv.abc", "scene.csv.abc-de", "other.csv.a1B2c3", "scene.csv.a1B2c3.bak"};
  for (const char* name : names) tmp.Write(name, "partial");
  tmp.Mkdir("scene.csv.dir123");
  auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : names)
    if (std::string(name) != "scene.csv.fresh1") fs::last_write_time(tmp / name, old);
  fs::last_write_time(tmp / "scene.csv.dir123", old);

  ASSERT_TRUE(npSave(path, "new\n"));
  EXPECT_EQ(npNamesIn(tmp.path()),
            (std::vector<std::string>{"other.csv.a1B2c3", "scene.csv", "scene.csv.a1B2c3.bak", "scene.csv.abc",
                                      "scene.csv.abc-de", "scene.csv.dir123", "scene.csv.fresh1"}));
}

}  // namespace

namespace {

// A killed save of a time-stamped set leaves hidden staged tables whose
// names no later save uses; the next staged save in that folder takes them.
TEST(NPosSafeWrite, StagedSetSavesRemoveStaleStagedTablesOfOtherSets) {
  NPtempDir tmp;
  const char* stale[] = {".kelp20261221-120000node.csv.saving", ".kelp20261221-120000tag.csv.saving.Ab12Cd"};
  const char* kept[] = {"kelp20261221-120000node.csv", ".notes.saving", "plain.csv.saving"};
  for (const char* name : stale) tmp.Write(name, "partial");
  for (const char* name : kept) tmp.Write(name, "keep");
  auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : stale) fs::last_write_time(tmp / name, old);
  for (const char* name : kept) fs::last_write_time(tmp / name, old);
  tmp.Write(".kelp20261221-130000node.csv.saving", "a save still writing");

  ASSERT_TRUE(npSave(tmp / ".kelp0001node.csv.saving", "new\n"));
  EXPECT_EQ(npNamesIn(tmp.path()),
            (std::vector<std::string>{".kelp0001node.csv.saving", ".kelp20261221-130000node.csv.saving",
                                      ".notes.saving", "kelp20261221-120000node.csv", "plain.csv.saving"}));
}

}  // namespace
