// Loads and saves give the same bytes and the same scene whatever the
// number of threads (KELP_THREADS), across block edges and save pieces.
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "console/npfileset.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npiotest.h"

namespace {

class ThreadCountTest : public NPdataTest {
 protected:
  void TearDown() override { unsetenv("KELP_THREADS"); }
  static void UseThreads(int n) { setenv("KELP_THREADS", std::to_string(n).c_str(), 1); }

  std::string Save(const std::string& name) {
    std::string path = dir / name;
    NPstdoutCapture quiet;
    EXPECT_EQ(npSaveNodeFile(path.c_str(), data), 1);
    return path;
  }
  void Load(const std::string& path) {
    NPstdoutCapture quiet;
    EXPECT_EQ(npLoadAnyFile(path.c_str(), data), 0);
  }

  // Over 10 MiB of trees (so a load reads three blocks and a save formats
  // many pieces), with links from early trees to late ones and back.
  void BuildScene() {
    std::vector<NPnode*> roots;
    for (int r = 0; r < 700; r++) {
      NPnode* root = npNodeNew(kNodePin, nullptr, data);
      roots.push_back(root);
      root->translate = {0.1f * r, -0.37f * r, 1.0f / (r + 1)};
      for (int c = 0; c < 28; c++) {
        NPnode* child = npNodeNew(kNodePin, root, data);
        child->translate.z = 0.123456f * c;
        child->colorIndex = (r + c) % 20;
        if (c % 14 == 0) child->recordID = r * 100 + c + 1;
      }
    }
    for (int i = 0; i < 60; i++) {
      NPnode* a = roots[static_cast<size_t>(i)]->child[i % 28];
      NPnode* b = roots[static_cast<size_t>(699 - i)]->child[(i * 7) % 28];
      ASSERT_NE(npNodeNewLink(a, b, data), nullptr);
      ASSERT_NE(npNodeNewLink(b, roots[static_cast<size_t>(i)], data), nullptr);
    }
  }

  // The built scene saved, loaded on one thread and saved again, as
  // reference.csv: from then on a load and a save give back these bytes.
  std::string ReferenceTable() {
    BuildScene();
    UseThreads(1);
    std::string path = Save("scene.csv");
    data = npNewTestData();
    Load(path);
    return npReadText(Save("reference.csv"));
  }

  // Each thread count loads path without an error or a warning, and a save
  // on one thread gives back reference.
  void LoadOnEachThreadCount(const std::string& path, std::initializer_list<int> counts,
                             const std::string& reference) {
    for (int threads : counts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      UseThreads(threads);
      data = npNewTestData();
      NPmsgCapture posts;
      Load(path);
      EXPECT_FALSE(posts.HasPrefix("err"));
      EXPECT_FALSE(posts.HasPrefix("warn"));
      UseThreads(1);
      EXPECT_TRUE(npReadText(Save("again.csv")) == reference);
    }
  }

  NPtempDir dir;
};

TEST_F(ThreadCountTest, SaveIsByteIdenticalForEveryThreadCount) {
  BuildScene();
  UseThreads(1);
  std::string reference = npReadText(Save("one.csv"));
  ASSERT_GT(reference.size(), 10u << 20);
  for (int threads : {2, 3, 16}) {
    SCOPED_TRACE(threads);
    UseThreads(threads);
    EXPECT_TRUE(npReadText(Save("many.csv")) == reference);
  }
  // The selection alone, too.
  for (int r = 4; r < data->map.nodeRootCount; r += 3) data->map.node[r]->selected = 1;
  UseThreads(1);
  data->io.saveSelected = 1;
  std::string selected = npReadText(Save("sel1.csv"));
  UseThreads(16);
  data->io.saveSelected = 1;
  EXPECT_TRUE(npReadText(Save("sel16.csv")) == selected);
  EXPECT_LT(selected.size(), reference.size());
}

TEST_F(ThreadCountTest, SaveThatRunsOutOfRoomKeepsThePreviousFile) {
  BuildScene();
  std::string path = dir / "keep.csv";
  npWriteFile(path, "previous contents\n");
  for (int threads : {1, 2, 16}) {
    SCOPED_TRACE(threads);
    UseThreads(threads);
    NPmsgCapture posts;
    int result;
    {
      // The file may not grow past 1 MiB: the save stops among its pieces.
      NPfileSizeLimit full(1 << 20);
      ASSERT_TRUE(full.ok());
      NPstdoutCapture quiet;
      result = npSaveNodeFile(path.c_str(), data);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(npReadText(path), "previous contents\n");
    EXPECT_TRUE(posts.HasPrefix("err 4221 - writing " + path + " failed: "));
    EXPECT_EQ(dir.FileCount(), 1u);  // no temporary file left behind
  }
}

TEST_F(ThreadCountTest, LoadGivesTheSameSceneForEveryThreadCountAndLineEnd) {
  std::string reference = ReferenceTable();
  npWriteFile(dir / "crlf.csv", npToCRLF(reference));
  // Tags with quoted commas and line breaks for the record nodes.
  std::string tags = "np_tag_id,record_id,table_id,title,description\n";
  for (int r = 0, n = 1; r < 700; r++)
    for (int c : {0, 14}) {
      int id = r * 100 + c + 1;
      tags += std::to_string(n++) + "," + std::to_string(id) + ",0,\"tag " + std::to_string(id) +
              ", line one\nline two\",\n";
    }
  npWriteFile(dir / "tags.csv", tags);
  std::string tagReference;
  for (int threads : {1, 2, 3, 16}) {
    for (const char* name : {"reference.csv", "crlf.csv"}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + name);
      UseThreads(threads);
      data = npNewTestData();
      Load(dir / name);
      Load(dir / "tags.csv");
      UseThreads(1);
      EXPECT_TRUE(npReadText(Save("again.csv")) == reference);
      std::string tagged = dir / "tagged.csv";
      {
        NPstdoutCapture quiet;
        ASSERT_GT(npSaveTagFile(tagged.c_str(), data), 0);
      }
      std::string text = npReadText(tagged);
      EXPECT_NE(text.find("\"tag 69915, line one"), std::string::npos);
      if (tagReference.empty()) tagReference = text;
      EXPECT_TRUE(text == tagReference);
    }
  }
}

// The rows a load cannot take as they come (a repeated file ID, an orphan, a
// bad row) sit mid-block among rows that it can: what it prints, in order,
// and the scene it makes are the same on every thread count.
TEST_F(ThreadCountTest, LoadPrintsTheSameForEveryThreadCount) {
  BuildScene();
  UseThreads(1);
  std::vector<std::string> lines = npSplitLines(npReadText(Save("scene.csv")));
  ASSERT_GT(lines.size(), 9000u);
  auto withParent = [](std::string row, const std::string& parent) {
    size_t at = 0;
    for (int comma = 0; comma < 4; comma++) at = row.find(',', at) + 1;
    return row.replace(at, row.find(',', at) - at, parent);
  };
  std::string odd;
  for (size_t i = 0; i < lines.size(); i++) {
    odd += lines[i] + "\n";
    if (i == 4000) odd += lines[3000] + "\n";                       // file ID used again
    if (i == 6000) odd += withParent(lines[5990], "1999999") + "\n";  // parent never comes
    if (i == 8000) odd += "9999,5,0\n";                             // too few fields
  }
  npWriteFile(dir / "odd.csv", odd);
  std::string printed, saved;
  for (int threads : {1, 2, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    UseThreads(threads);
    data = npNewTestData();
    std::string out;
    {
      NPstdoutCapture capture;
      EXPECT_EQ(npLoadAnyFile((dir / "odd.csv").c_str(), data), 0);
      out = capture.Text();
    }
    // Only the timings may differ, and where the opener's own "loading"
    // line falls among the loader thread's first lines.
    for (size_t flag; (flag = out.find("\nloading = 1")) != std::string::npos;) out.erase(flag, 12);
    std::string kept;
    for (size_t at = 0, next; at < out.size(); at = next + 1) {
      next = out.find('\n', at);
      if (next == std::string::npos) next = out.size();
      std::string line = out.substr(at, next - at);
      if (line.find("time") == std::string::npos) kept += line + "\n";
    }
    EXPECT_NE(kept.find("warning 4834"), std::string::npos);
    UseThreads(1);
    std::string again = npReadText(Save("again.csv"));
    if (printed.empty()) {
      printed = kept;
      saved = again;
    }
    EXPECT_TRUE(kept == printed);
    EXPECT_TRUE(again == saved);
  }
}


// A node table is cut into runs at line ends found a little past each run's
// nominal end. A CR LF split by the first cut, and a row long enough to
// reach past the look at the second (so the block reader takes the rest),
// load every row once, the same on every thread count.
TEST_F(ThreadCountTest, RunCutsInsideLineEndsAndLongRowsLoseNoRow) {
  std::string reference = ReferenceTable();
  std::string crlf = npToCRLF(reference);
  size_t rowStart = crlf.find('\n') + 1;
  // Trailing blanks keep a row whole: the row before the first look ends
  // with its CR exactly there.
  size_t look = rowStart + kNPrunSpan - 1;
  size_t cr = crlf.rfind('\r', look);
  ASSERT_NE(cr, std::string::npos);
  crlf.insert(cr, std::string(look - cr, ' '));
  ASSERT_EQ(crlf[look], '\r');
  ASSERT_EQ(crlf[look + 1], '\n');
  // A row of 2 MiB around the second look.
  size_t second = rowStart + 2 * static_cast<size_t>(kNPrunSpan);
  size_t end = crlf.rfind('\r', second - (1 << 20));
  ASSERT_NE(end, std::string::npos);
  crlf.insert(end, std::string(2 << 20, ' '));
  ASSERT_GT(crlf.size(), second + (2 << 20));
  npWriteFile(dir / "cuts.csv", crlf);
  LoadOnEachThreadCount(dir / "cuts.csv", {1, 2, 16}, reference);
}

// File IDs far apart (a table written by another program) are found by
// the same parent and link lookups as IDs that count up row by row.
TEST_F(ThreadCountTest, SparseFileIDsLoadTheSameOnEveryThreadCount) {
  std::string reference = ReferenceTable();
  // Every ID past the fixed nodes' is spread 50 apart: id, parent_id and child_id.
  auto spread = [](const std::string& field) {
    long v = std::strtol(field.c_str(), nullptr, 10);
    return v < 35 ? field : std::to_string(35 + (v - 35) * 50);
  };
  std::vector<std::string> lines = npSplitLines(reference);
  std::string sparse = lines[0] + "\n";
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> fields = npSplitFields(lines[i]);
    for (size_t column : {0u, 4u, 6u}) fields[column] = spread(fields[column]);
    for (size_t f = 0; f < fields.size(); f++) sparse += (f ? "," : "") + fields[f];
    sparse += "\n";
  }
  npWriteFile(dir / "sparse.csv", sparse);
  LoadOnEachThreadCount(dir / "sparse.csv", {1, 16}, reference);
}

}  // namespace
