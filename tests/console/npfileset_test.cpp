// Scene sets: saving and loading the node and tag tables under one prefix.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/npcmdline.h"
#include "console/npconsole.h"
#include "console/npfileset.h"
#include "core/nputf8.h"
#include "io/csv/npfile.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> npFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using NProw = std::vector<std::string>;

std::vector<NProw> npCsvRows(const std::string& text) {
  std::vector<NProw> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    NProw row;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

void npSetTitle(NPnode* node, int recordID, int tableID, const char* title) {
  node->recordID = recordID;
  node->tableID = tableID;
  npTagSetTitle(node->tag, title);
  npUpdateTagText(node->tag);
}

NPnode* npFindRecord(NPdata* data, int recordID) {
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* node = data->map.nodeID[id];
    if (node && node->recordID == recordID) return node;
  }
  return nullptr;
}

// Column positions of the node table that hold node ids.
constexpr int kColID = 0, kColData = 2, kColParent = 4, kColChild = 6, kColCount = 94;

}  // namespace

class FileSetTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    ASSERT_FALSE(dir.empty());
    UseDir();
  }

  // A fresh Kelp writing into the same folder.
  void Restart() {
    data = npNewTestData();
    UseDir();
  }
  void UseDir() { std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/", dir.c_str()); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Two trees whose ids are not in row order, a link, tags and a spread of
  // field values that print exactly.
  void BuildScene() {
    NPnode* a = npNodeNew(kNodePin, nullptr, data);
    NPnode* b = npNodeNew(kNodePin, nullptr, data);
    NPnode* a1 = npNodeNew(kNodePin, a, data);
    NPnode* a2 = npNodeNew(kNodePin, a, data);
    ASSERT_TRUE(a && b && a1 && a2);
    ASSERT_NE(npNodeNewLink(a1, b, data), nullptr);
    npSetTitle(a, 42, 7, "alpha");
    npSetTitle(a1, 43, 7, "<a href=\"x.html\">x page</a>");
    npSetTitle(b, 44, 7, "two, with comma");
    a->translate = {1.5f, -27.25f, 3.0f};
    a->rotate = {30.0f, 60.0f, -90.0f};
    a->rotateVec = {0.25f, 0.5f, 1.0f, 0.75f};
    a->scale = {2.0f, 2.0f, 0.5f};
    a->color = {10, 20, 30, 200};
    a->colorIndex = 7;
    a1->hide = 1;
    a1->freeze = 1;
    a1->triggerHi = {1, 0, 1};
    a1->setHi = {5.5f, 6.5f, 7.5f};
    a1->proximityMode = {1, 2, 3};
    a1->segments = {4, 5, 6};
    a1->geometry = 13;
    a1->topo = 6;
    b->translateRate = {0.125f, 0.0f, -0.0625f};
    b->tagMode = 2;
    b->selected = 1;
    a2->auxA = {1.0f, 2.0f, 3.0f};
    a2->chInputID = 3;
    a2->textureID = 0;
  }

  NPtempDir tmp;
  const fs::path dir{tmp.path()};
};

//------------------------------------------------------------------------------
// Tag table writer

TEST_F(FileSetTest, TagTableHoldsRecordTagsInIDOrder) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);  // no record: left out
  NPnode* c = npNodeNew(kNodePin, nullptr, data);
  NPnode* a2 = npNodeNew(kNodePin, a, data);
  NPnode* d = npNodeNew(kNodePin, c, data);  // placeholder title only: left out
  ASSERT_TRUE(a && a1 && c && a2 && d);
  d->recordID = 77;
  npSetNodeTag(d, data);
  ASSERT_STREQ(d->tag->title, "record: 77");
  npSetTitle(a, 42, 7, "alpha");
  npSetTitle(c, 9, 1, "<a href=\"x.html\">x</a>");
  npSetTitle(a2, 42, 7, "second of 42");
  std::snprintf(a2->tag->desc, sizeof(a2->tag->desc), "%s", "desc");

  long long bytes = npSaveTagFile(Path("t.csv").c_str(), data);
  std::string text = npReadText(Path("t.csv"));
  EXPECT_EQ(text,
            "np_tag_id,record_id,table_id,title,description\n"
            "1,42,7,\"alpha\",\"\"\n"
            "2,9,1,\"<a href=\"\"x.html\"\">x</a>\",\"\"\n"
            "3,42,7,\"second of 42\",\"desc\"\n");
  EXPECT_EQ(bytes, static_cast<long long>(text.size()));
  EXPECT_EQ(npFilesIn(dir), std::vector<std::string>{"t.csv"});
}

TEST_F(FileSetTest, TagTableIsNotCutAtAFixedRowCount) {
  // Far more record tags than fit in one 4 MiB block.
  const int count = 120000;
  for (int i = 0; i < count; i++) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    ASSERT_NE(n, nullptr);
    npSetTitle(n, i + 1, 1, "a title that makes each row about sixty bytes long");
  }
  long long bytes = npSaveTagFile(Path("t.csv").c_str(), data);
  std::string text = npReadText(Path("t.csv"));
  EXPECT_EQ(bytes, static_cast<long long>(text.size()));
  EXPECT_GT(text.size(), static_cast<size_t>(kNPfileBlockSize));
  auto rows = npCsvRows(text);
  ASSERT_EQ(rows.size(), static_cast<size_t>(count));
  EXPECT_EQ(rows.back()[0], std::to_string(count));
  EXPECT_EQ(rows.back()[1], std::to_string(count));
}

TEST_F(FileSetTest, FailedTagSaveKeepsThePreviousFile) {
  for (int i = 0; i < 2000; i++) npSetTitle(npNodeNew(kNodePin, nullptr, data), i + 1, 1, "title");
  const std::string path = Path("t.csv");
  { std::ofstream(path) << "previous contents\n"; }

  // A full disk: writes past 1 KiB fail (the captured output stays below).
  long long bytes;
  std::string out;
  {
    NPfileSizeLimit full(1024);
    ASSERT_TRUE(full.ok());
    testing::internal::CaptureStdout();
    bytes = npSaveTagFile(path.c_str(), data);
    out = testing::internal::GetCapturedStdout();
  }

  EXPECT_EQ(bytes, 0);
  EXPECT_NE(out.find("err 4317 - file write failed"), std::string::npos) << out;
  EXPECT_EQ(npReadText(path), "previous contents\n");
  EXPECT_EQ(npFilesIn(dir), std::vector<std::string>{"t.csv"});

  // A folder that does not exist: reported, nothing written.
  testing::internal::CaptureStdout();
  bytes = npSaveTagFile(Path("missing/t.csv").c_str(), data);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes, 0);
  EXPECT_NE(out.find("err 4215 - file open failed, cannot write file"), std::string::npos) << out;
}

//------------------------------------------------------------------------------
// Set names and order

TEST(FileSetNames, NumberedPrefixes) {
  char prefix[16];
  EXPECT_TRUE(npFileSetPrefix(1, prefix, sizeof(prefix)));
  EXPECT_STREQ(prefix, "kelp0001");
  EXPECT_TRUE(npFileSetPrefix(3, prefix, sizeof(prefix)));
  EXPECT_STREQ(prefix, "kelp0003");
  EXPECT_FALSE(npFileSetPrefix(0, prefix, sizeof(prefix)));
  EXPECT_FALSE(npFileSetPrefix(4, prefix, sizeof(prefix)));
}

TEST_F(FileSetTest, SaveWritesTheSetTablesInOrder) {
  BuildScene();
  NPmsgCapture capture;
  long long bytes = npSaveFileSetNumber(1, data);

  std::vector<std::string> saving;
  for (const auto& p : capture.posts())
    if (p.text.rfind("Saving: ", 0) == 0) saving.push_back(p.text);
  const std::vector<std::string> tables = {"globals", "node", "tag", "textures", "models"};
  std::vector<std::string> expected, files;
  long long sizes = 0;
  for (const auto& t : tables) {
    expected.push_back("Saving: " + Path("kelp0001" + t + ".csv"));
    files.push_back("kelp0001" + t + ".csv");
    if (fs::exists(Path(files.back()))) sizes += static_cast<long long>(fs::file_size(Path(files.back())));
  }
  EXPECT_EQ(saving, expected);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(npFilesIn(dir), files);
  EXPECT_EQ(bytes, sizes);
  // Without textures the table is its header; the settings are all there.
  EXPECT_EQ(npReadText(Path("kelp0001textures.csv")), "np_texture_id,type,file_name,path\n");
  EXPECT_EQ(npReadText(Path("kelp0001globals.csv")).rfind("np_globals_id,map_path,", 0), 0u);
  EXPECT_GT(npCsvRows(npReadText(Path("kelp0001globals.csv"))).size(), 10u);
  // The next frame saves the set's thumbnail in the images folder.
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabThumbnail);
  EXPECT_EQ(std::string(data->io.gl.thumbName), std::string(data->io.imagePath) + "kelp0001");

  EXPECT_EQ(npSaveFileSetNumber(0, data), 0);
  EXPECT_EQ(npSaveFileSetNumber(4, data), 0);
  EXPECT_EQ(npFilesIn(dir).size(), tables.size());
}

// Two K presses in one second: the second set gets its own name.
TEST_F(FileSetTest, StampedSavesNeverReplaceEachOther) {
  ASSERT_GT(npSaveFileSetStamped(data), 0);
  ASSERT_GT(npSaveFileSetStamped(data), 0);
  auto names = npFilesIn(dir);
  std::set<std::string> prefixes;
  for (const auto& n : names) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(n, m, std::regex("(kelp[0-9]{12}(-[0-9]+)?)(globals|node|tag|textures|models)\\.csv")))
        << n;
    prefixes.insert(m[1]);
  }
  EXPECT_EQ(names.size(), 10u);
  ASSERT_EQ(prefixes.size(), 2u);
  // Unless the clock turned over between the two, the second is "-2".
  std::string first = *prefixes.begin(), second = *std::next(prefixes.begin());
  if (second.size() > first.size()) {
    EXPECT_EQ(second, first + "-2");
  }
}

TEST_F(FileSetTest, LoadReadsTagsThenNodes) {
  BuildScene();
  npSaveFileSetNumber(2, data);
  Restart();
  NPmsgCapture capture;
  EXPECT_EQ(npLoadFileSetNumber(2, data), 1);
  std::vector<std::string> loading;
  for (const auto& p : capture.posts())
    if (p.text.rfind("Loading: ", 0) == 0) loading.push_back(p.text);
  EXPECT_EQ(loading, (std::vector<std::string>{"Loading: " + Path("kelp0002globals.csv"),
                                                "Loading: " + Path("kelp0002textures.csv"),
                                                "Loading: " + Path("kelp0002models.csv"),
                                                "Loading: " + Path("kelp0002tag.csv"),
                                                "Loading: " + Path("kelp0002node.csv")}));

  // A set that was never saved loads nothing.
  Restart();
  int before = data->map.nodeCount;
  EXPECT_EQ(npLoadFileSetNumber(3, data), 0);
  EXPECT_EQ(data->map.nodeCount, before);
}

//------------------------------------------------------------------------------
// Round trips as a user makes them

TEST_F(FileSetTest, SetRoundTripKeepsEveryField) {
  BuildScene();
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  const std::string node1 = npReadText(Path("kelp0001node.csv"));
  const std::string tag1 = npReadText(Path("kelp0001tag.csv"));

  Restart();
  ASSERT_EQ(npLoadFileSetNumber(1, data), 1);
  // Titles come back from the tag table, not as placeholders.
  ASSERT_NE(npFindRecord(data, 43), nullptr);
  EXPECT_STREQ(npFindRecord(data, 42)->tag->title, "alpha");
  EXPECT_STREQ(npFindRecord(data, 43)->tag->title, "<a href=\"x.html\">x page</a>");
  EXPECT_STREQ(npFindRecord(data, 44)->tag->title, "two, with comma");
  ASSERT_GT(npSaveFileSetNumber(2, data), 0);
  const std::string node2 = npReadText(Path("kelp0002node.csv"));
  const std::string tag2 = npReadText(Path("kelp0002tag.csv"));

  // Same rows in the same order; ids may be renumbered, consistently.
  auto rows1 = npCsvRows(node1), rows2 = npCsvRows(node2);
  ASSERT_EQ(rows1.size(), rows2.size());
  ASSERT_GE(rows1.size(), 11u);  // six default rows, four pins, a link
  std::map<std::string, std::string> idMap{{"0", "0"}};
  for (size_t r = 0; r < rows1.size(); r++) {
    ASSERT_EQ(rows1[r].size(), static_cast<size_t>(kColCount));
    idMap[rows1[r][kColID]] = rows2[r][kColID];
  }
  for (size_t r = 0; r < rows1.size(); r++) {
    for (int c = 0; c < kColCount; c++) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c + 1));
      bool isID = c == kColID || c == kColData || c == kColParent || c == kColChild;
      EXPECT_EQ(isID ? idMap[rows1[r][c]] : rows1[r][c], rows2[r][c]);
    }
  }
  // Tag rows follow id order, so compare them as records.
  auto tagSet = [](const std::string& text) {
    std::multiset<std::string> s;
    for (const auto& row : npCsvRows(text)) {
      std::string joined;
      for (size_t i = 1; i < row.size(); i++) joined += row[i] + ",";
      s.insert(joined);
    }
    return s;
  };
  EXPECT_EQ(tagSet(tag1), tagSet(tag2));

  // From the second load and save on, the files are byte-identical.
  Restart();
  ASSERT_EQ(npLoadFileSetNumber(2, data), 1);
  ASSERT_GT(npSaveFileSetNumber(3, data), 0);
  EXPECT_EQ(npReadText(Path("kelp0003node.csv")), node2);
  EXPECT_EQ(npReadText(Path("kelp0003tag.csv")), tag2);
}

TEST_F(FileSetTest, CommandLineFileLoadsASavedScene) {
  BuildScene();
  npSaveFileSetNumber(1, data);
  const std::string saved = npReadText(Path("kelp0001node.csv"));
  Restart();
  int before = data->map.nodeCount;

  std::string path = Path("kelp0001node.csv");
  char a0[] = "kelp", a1[] = "-f";
  char* argv[] = {a0, a1, path.data()};
  testing::internal::CaptureStdout();
  npCmdLineFlags(3, argv, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("err 1010"), std::string::npos);
  // Four pins and a link join the reused default nodes.
  EXPECT_EQ(data->map.nodeCount, before + 5);
  ASSERT_NE(npFindRecord(data, 42), nullptr);
  EXPECT_FLOAT_EQ(npFindRecord(data, 42)->translate.y, -27.25f);

  npSaveFileSetNumber(2, data);
  EXPECT_EQ(npCsvRows(npReadText(Path("kelp0002node.csv"))).size(), npCsvRows(saved).size());
}

TEST_F(FileSetTest, NodeTableAloneNeverSavesItsLabelsAsRecordTitles) {
  BuildScene();
  npSaveFileSetNumber(1, data);
  Restart();

  // Only the node table, as "-f" opens it: record nodes wait with their
  // placeholder, and the tag table of a set saved now holds no rows.
  ASSERT_EQ(npLoadAnyFile(Path("kelp0001node.csv").c_str(), data), 0);
  ASSERT_NE(npFindRecord(data, 42), nullptr);
  EXPECT_STREQ(npFindRecord(data, 42)->tag->title, "record: 42");
  npSaveFileSetNumber(2, data);
  EXPECT_EQ(npReadText(Path("kelp0002tag.csv")), "np_tag_id,record_id,table_id,title,description\n");

  // The set loaded next into the same session labels its own nodes.
  int before = npLastNodeID();
  ASSERT_EQ(npLoadFileSetNumber(1, data), 1);
  int titled = 0;
  for (int id = before + 1; id <= npLastNodeID(); id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || node->recordID != 42) continue;
    EXPECT_STREQ(node->tag->title, "alpha");
    titled++;
  }
  EXPECT_EQ(titled, 1);
}

// A set that was not saved gets no thumbnail; a KELP_HOME so long that the
// data folders do not fit used to skip every save without a word and put
// the thumbnail in the current folder.
TEST_F(FileSetTest, UnsavedSetsAndUnusableFoldersAreReportedWithoutAThumbnail) {
  BuildScene();
  std::string blocker = tmp.Write("blocker", "a file where a folder should be");
  std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/csv/", blocker.c_str());
  npSaveFileSetNumber(1, data);
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);

  // Start-up leaves a data folder empty when its path would not fit.
  data->io.csvPath[0] = '\0';
  data->io.imagePath[0] = '\0';
  NPmsgCapture posts;
  EXPECT_EQ(npSaveFileSetNumber(1, data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 4282 - set table path too long, kelp0001"));
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);
  EXPECT_FALSE(fs::exists("kelp0001node.csv"));
  EXPECT_FALSE(fs::exists("kelp0001.dds"));
}

TEST_F(FileSetTest, SaveCreatesAMissingTableFolder) {
  BuildScene();
  std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/usr/csv/", dir.c_str());
  EXPECT_GT(npSaveFileSetNumber(2, data), 0);
  EXPECT_TRUE(fs::exists(Path("usr/csv/kelp0002node.csv")));
  EXPECT_TRUE(fs::exists(Path("usr/csv/kelp0002tag.csv")));
}

//------------------------------------------------------------------------------
// Loading a set into a running scene

// Loading a set replaces the user's trees: loaded twice into the same
// session it gives the same scene, and saving it again gives the same rows
// apart from the ids, which are handed out anew.
TEST_F(FileSetTest, SetLoadReplacesTheRunningScene) {
  BuildScene();
  npNodeNew(kNodeGrid, data->map.node[kNProotGrid], data);  // a user grid
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  const auto rows1 = npCsvRows(npReadText(Path("kelp0001node.csv")));
  const int nodes = data->map.nodeCount, roots = data->map.nodeRootCount;

  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE("load " + std::to_string(round + 1));
    ASSERT_EQ(npLoadFileSetNumber(1, data), 1);
    EXPECT_EQ(data->map.nodeCount, nodes);
    EXPECT_EQ(data->map.nodeRootCount, roots);
    EXPECT_EQ(data->map.node[kNProotGrid]->childCount, 1);
  }
  // The selection goes with the old scene: the current node is one of the
  // new scene and only rows saved as selected come back selected.
  ASSERT_NE(data->map.currentNode, nullptr);
  EXPECT_EQ(data->map.nodeID[data->map.currentNode->id], data->map.currentNode);
  int selected = 0;
  for (int id = 1; id <= npLastNodeID(); id++)
    if (data->map.nodeID[id] && data->map.nodeID[id]->selected) selected++;
  EXPECT_EQ(selected, 1);
  EXPECT_STREQ(npFindRecord(data, 42)->tag->title, "alpha");

  ASSERT_GT(npSaveFileSetNumber(2, data), 0);
  const auto rows2 = npCsvRows(npReadText(Path("kelp0002node.csv")));
  ASSERT_EQ(rows1.size(), rows2.size());
  std::map<std::string, std::string> idMap{{"0", "0"}};
  for (size_t r = 0; r < rows1.size(); r++) idMap[rows1[r][kColID]] = rows2[r][kColID];
  for (size_t r = 0; r < rows1.size(); r++)
    for (int c = 0; c < kColCount; c++) {
      bool isID = c == kColID || c == kColData || c == kColParent || c == kColChild;
      EXPECT_EQ(isID ? idMap[rows1[r][c]] : rows1[r][c], rows2[r][c]) << "row " << r << " column " << c + 1;
    }
}

TEST_F(FileSetTest, MissingSetLeavesTheSceneAlone) {
  BuildScene();
  int nodes = data->map.nodeCount;
  NPmsgCapture capture;
  EXPECT_EQ(npLoadFileSetNumber(3, data), 0);
  EXPECT_EQ(data->map.nodeCount, nodes);
  EXPECT_TRUE(capture.HasPrefix("Set not found: "));
}

// A disk that fills during the save: nothing of the previous set changes,
// no half-written file is left, and the failure is posted.
TEST_F(FileSetTest, FailedSetSaveKeepsThePreviousSet) {
  BuildScene();
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  std::map<std::string, std::string> before;
  for (const auto& name : npFilesIn(dir)) before[name] = npReadText(Path(name));
  for (int i = 0; i < 3000; i++) npNodeNew(kNodePin, nullptr, data);

  NPmsgCapture capture;
  data->io.gl.screenGrab = kNPgrabNone;
  long long bytes;
  {
    NPfileSizeLimit full(64 * 1024);
    ASSERT_TRUE(full.ok());
    testing::internal::CaptureStdout();
    bytes = npSaveFileSetNumber(1, data);
    testing::internal::GetCapturedStdout();
  }

  EXPECT_EQ(bytes, 0);
  EXPECT_TRUE(capture.Has("err 4319 - set kelp0001 not saved, the previous set is kept"));
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);  // the old thumbnail stays too
  std::map<std::string, std::string> after;
  for (const auto& name : npFilesIn(dir)) after[name] = npReadText(Path(name));
  EXPECT_EQ(after, before);
}

namespace {

// Every file of the folder with its bytes, hidden ones too.
std::map<std::string, std::string> npFolderBytes(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& name : npFilesIn(dir)) files[name] = npReadText((dir / name).string());
  return files;
}

// Renames are counted; the one numbered failAt and, with failAfter, every
// later one fail; killAt stops the process as by kill -9 just before that
// rename (after the last one for killAt == its count).
int gRenames = 0, gFailAt = -1, gKillAt = -1;
bool gFailAfter = false;
int npFaultyRename(const char* from, const char* to) {
  int n = gRenames++;
  if (n == gKillAt) raise(SIGKILL);
  if (n == gFailAt || (gFailAfter && n > gFailAt && gFailAt >= 0)) {
    errno = EIO;
    return -1;
  }
  int result = std::rename(from, to);
  if (n + 1 == gKillAt && gKillAt == 12) raise(SIGKILL);
  return result;
}

// The journal's rename, two for each of the five tables, the journal's
// ".done" rename.
constexpr int kSetRenames = 12;

}  // namespace

class SetCommitTest : public FileSetTest {
 protected:
  void SetUp() override {
    FileSetTest::SetUp();
    BuildScene();
    data->io.gl.screenGrab = kNPgrabNone;
    ASSERT_GT(npSaveFileSetNumber(1, data), 0);
    before = npFolderBytes(dir);
    // The scene changes, so that every table of the new set differs.
    npSetTitle(npNodeNew(kNodePin, nullptr, data), 50, 7, "gamma");
    data->io.gl.windowSize[0] += 10;
    npFileSetRename = npFaultyRename;
    gRenames = 0;
  }
  void TearDown() override {
    npFileSetRename = std::rename;
    gFailAt = gKillAt = -1;
    gFailAfter = false;
    FileSetTest::TearDown();
  }
  void Restore() {
    for (const auto& name : npFilesIn(dir)) fs::remove(dir / name);
    for (const auto& [name, bytes] : before) tmp.Write(name, bytes);
  }
  std::map<std::string, std::string> before;
};

// The third of five renames failed, yet "the previous set is kept" was
// posted over a set whose globals and node tables were already new. A
// failure at any rename now puts the whole old set back, and says so.
TEST_F(SetCommitTest, AFailedRenameAtAnyStepLeavesThePreviousSetWhole) {
  for (int step = 0; step < kSetRenames; step++) {
    Restore();
    gRenames = 0;
    gFailAt = step;
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    long long bytes = npSaveFileSetNumber(1, data);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bytes, 0) << step;
    EXPECT_TRUE(capture.HasPrefix("err 4319 - set kelp0001 not saved, the previous set is kept: ")) << step;
    EXPECT_EQ(npFolderBytes(dir), before) << "rename " << step;
  }
  // Without a fault the same save goes through.
  Restore();
  gFailAt = -1;
  testing::internal::CaptureStdout();
  EXPECT_GT(npSaveFileSetNumber(1, data), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(npFolderBytes(dir), before);
  EXPECT_EQ(npFilesIn(dir).size(), before.size());
}

// When putting the old files back fails too, the message says so, and the
// next set load puts them back from the journal.
TEST_F(SetCommitTest, AnUndoThatFailsIsFinishedByTheNextLoad) {
  gFailAt = 4;
  gFailAfter = true;
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  EXPECT_EQ(npSaveFileSetNumber(1, data), 0);
  EXPECT_TRUE(capture.HasPrefix("err 4319 - set kelp0001 not saved, and the previous set is not all back yet"));
  EXPECT_NE(npFolderBytes(dir), before);
  npFileSetRename = std::rename;
  npLoadFileSetNumber(1, data);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.Has("Set kelp0001: an interrupted save was undone, the previous set is back"));
  EXPECT_EQ(npFolderBytes(dir), before);
}

// One of twelve kill -9 during set saves left a mixed set. A process killed
// before any rename of its save, or after the last, leaves a folder whose
// next start gives the old set or the new one, byte for byte.
TEST_F(SetCommitTest, AKillAtAnyMomentGivesTheOldSetOrTheNewOne) {
  std::map<int, std::map<std::string, std::string>> after;
  // Only the saving child renames through the hook.
  npFileSetRename = std::rename;
  for (int step = 0; step <= kSetRenames; step++) {
    Restore();
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      gRenames = 0;
      gKillAt = step;
      npFileSetRename = npFaultyRename;
      freopen("/dev/null", "w", stdout);
      npSaveFileSetNumber(1, data);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;
    // The next start.
    Restart();
    NPmsgCapture capture;
    npFinishSetSaves(data);
    after[step] = npFolderBytes(dir);
    EXPECT_EQ(capture.HasPrefix("Set kelp0001: an interrupted save was "), step > 0) << step;
  }
  Restore();
  testing::internal::CaptureStdout();
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  testing::internal::GetCapturedStdout();
  std::map<std::string, std::string> fresh = npFolderBytes(dir);
  ASSERT_NE(fresh, before);
  for (int step = 0; step <= kSetRenames; step++)
    EXPECT_EQ(after[step], step < kSetRenames ? before : fresh) << "killed before rename " << step;
}

// A set file that is a pipe or a device is never replaced: the set is not
// saved and nothing of it changes.
TEST_F(SetCommitTest, ASetFileThatIsNotARegularFileIsNeverReplaced) {
  npFileSetRename = std::rename;
  std::string tags = Path("kelp0001tag.csv");
  fs::remove(tags);
  ASSERT_EQ(mkfifo(tags.c_str(), 0644), 0);
  before.erase("kelp0001tag.csv");
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  EXPECT_EQ(npSaveFileSetNumber(1, data), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.Has("err 4319 - set kelp0001 not saved, the previous set is kept: " + tags +
                          " is not a regular file"));
  EXPECT_TRUE(fs::is_fifo(tags));
  fs::remove(tags);
  EXPECT_EQ(npFolderBytes(dir), before);
}

// A title typed with a quote lost everything after it on save and reload.
// Quotes inside titles are doubled on write and read back as one; tag tables
// written before keep reading as they did, and titles without quotes are
// written byte for byte as before.
TEST_F(FileSetTest, TagTitlesKeepTheirQuotesThroughASetSaveAndLoad) {
  const char* titles[] = {
      "say \"hi\", then go",
      "ends with \"a quote\"",
      "\"",
      "\"\"",
      "a\"\"b, \"\"\"",
      "<a href=\"x.html\">x page</a>",
      "two\rlines, \"one\"\rquoted",
      "plain, no quotes",
  };
  int record = 100;
  for (const char* title : titles) npSetTitle(npNodeNew(kNodePin, nullptr, data), ++record, 7, title);
  data->io.gl.screenGrab = kNPgrabNone;
  testing::internal::CaptureStdout();
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  std::string text = npReadText(Path("kelp0001tag.csv"));
  EXPECT_NE(text.find("8,108,7,\"plain, no quotes\",\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1,101,7,\"say \"\"hi\"\", then go\",\"\"\n"), std::string::npos) << text;
  Restart();
  ASSERT_EQ(npLoadFileSetNumber(1, data), 1);
  testing::internal::GetCapturedStdout();
  record = 100;
  for (const char* title : titles) {
    NPnode* node = npFindRecord(data, ++record);
    ASSERT_NE(node, nullptr) << title;
    EXPECT_STREQ(node->tag->title, title);
  }

  // Rows as they were written before quotes were doubled.
  struct Old {
    const char* row;
    const char* title;
  } old[] = {
      {"1,201,7,\"<a href=\"y.html\">y</a>\",\"\"\n", "<a href=\"y.html\">y</a>"},
      {"2,202,7,\"say \"x\"\",\"\"\n", "say \"x\""},
      {"3,203,7,\"a \"b\" c\",\"d\"\n", "a \"b\" c"},
  };
  std::string table = "np_tag_id,record_id,table_id,title,description\n";
  for (const Old& o : old) table += o.row;
  tmp.Write("old.csv", table);
  Restart();
  for (int r = 201; r <= 203; r++) npSetTitle(npNodeNew(kNodePin, nullptr, data), r, 7, "");
  testing::internal::CaptureStdout();
  npLoadFileArg(Path("old.csv").c_str(), data);
  for (int r = 201; r <= 203; r++) npSetNodeTag(npFindRecord(data, r), data);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 3; i++) EXPECT_STREQ(npFindRecord(data, 201 + i)->tag->title, old[i].title) << old[i].row;
}

// Text of every script, and bytes that are not UTF-8, through an import, the
// tag editor, a set save and a load: valid text comes back byte for byte,
// the rest as the Latin-1 characters its bytes name, and the tag table
// Kelp writes is valid UTF-8.
TEST_F(FileSetTest, Utf8LabelsSurviveImportEditSaveAndLoad) {
  struct Case {
    const char* what;
    std::string label;
    std::string kept;  // after a save and a load
  } cases[] = {
      {"accents", "Jos\xc3\xa9 M\xc3\xbcller \xc3\x86r\xc3\xb8", "Jos\xc3\xa9 M\xc3\xbcller \xc3\x86r\xc3\xb8"},
      {"Cyrillic", "\xd0\x96\xd1\x91\xd0\xbb\xd1\x82\xd1\x8b\xd0\xb9", "\xd0\x96\xd1\x91\xd0\xbb\xd1\x82\xd1\x8b\xd0\xb9"},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe7\xad\xbe", "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe7\xad\xbe"},
      {"emoji", "\xf0\x9f\x90\x99 octopus", "\xf0\x9f\x90\x99 octopus"},
      {"Latin-1 bytes", "caf\xe9", "caf\xc3\xa9"},
      {"invalid bytes", "\xff\xfe x \xe4\xb8", "\xc3\xbf\xc3\xbe x \xc3\xa4\xc2\xb8"},
  };
  std::string table = "x,y,z,label\n";
  int x = 0;
  for (const Case& c : cases) table += std::to_string(x++) + ",0,0," + c.label + "\n";
  std::string path = tmp.Write("labels.csv", table);
  testing::internal::CaptureStdout();
  ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
  std::vector<NPnode*> pins;
  for (int i = kNProotFixedCount; i < data->map.nodeRootCount; i++)
    if (data->map.node[i] && data->map.node[i]->type == kNodePin) pins.push_back(data->map.node[i]);
  ASSERT_EQ(pins.size(), std::size(cases));

  // The import keeps the bytes; the tag editor appends " é" typed as keys.
  data->io.mouse.tool = kNPtoolTag;
  for (size_t i = 0; i < pins.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(std::string(pins[i]->tag->title), cases[i].label);
    npSelectNode(pins[i], data);
    npConsoleCmd(&data->io.gl.hud.console, data);
    npConsoleKey(124, kNPconsoleKeyArrow, data);
    for (int key : {int{' '}, 0xe9, int{kNPkeyEnter}}) npConsoleKey(key, kNPconsoleKeyChar, data);
    npConsoleKey(kNPkeyEsc, kNPconsoleKeyChar, data);
    EXPECT_EQ(std::string(pins[i]->tag->title), cases[i].label + " \xc3\xa9");
  }
  std::vector<int> records;
  for (NPnode* pin : pins) records.push_back(pin->recordID);

  data->io.gl.screenGrab = kNPgrabNone;
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  std::string saved = npReadText(Path("kelp0001tag.csv"));
  EXPECT_TRUE(npUtf8Valid(saved.data(), saved.size())) << saved;
  Restart();
  ASSERT_EQ(npLoadFileSetNumber(1, data), 1);
  for (size_t i = 0; i < pins.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    NPnode* node = npFindRecord(data, records[i]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->tag->title), cases[i].kept + " \xc3\xa9");
  }
  // A second save writes the same bytes.
  data->io.gl.screenGrab = kNPgrabNone;
  ASSERT_GT(npSaveFileSetNumber(2, data), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(npReadText(Path("kelp0002tag.csv")), saved);
}
