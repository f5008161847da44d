// Loading tables: kinds, blocks, node and tag rows, round trips.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "io/csv/npcsvload.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npiotest.h"
#include "scene/nprelink.h"
#include "scene/nptag.h"

namespace {

// Fixture for saving a scene, putting a fresh one in data and loading the file into that.
// Replacing data between the two steps matters: otherwise nodes still there from the build could
// satisfy the checks.
class CSVLoadTest : public NPdataTest {
 protected:
  NPtempDir dir;

  std::string Save(const std::string& name) {
    std::string path = dir / name;
    EXPECT_EQ(npSaveNodeFile(path.c_str(), data), 1);
    return path;
  }
  // The loader returns 0 for refused files too, so this does not show that anything was loaded.
  // Tests of refusals look at the posted messages and the node count instead.
  void Load(const std::string& path) { EXPECT_EQ(npLoadAnyFile(path.c_str(), data), 0); }
  // Each node's row without the columns that hold node IDs, which a load
  // hands out afresh.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    char buffer[kNPnodeRowMax];
    for (NPnode* n : npForest(data)) {
      std::string row(buffer, static_cast<size_t>(npWriteNodeRow(buffer, n, nullptr)));
      std::vector<std::string> f = npSplitFields(row);
      // These are the id, data, parent_id and child_id columns. Branch level, child index and
      // child count stay in the row, so a node hung in the wrong place can still show up as a
      // difference.
      f[0] = f[2] = f[4] = f[6] = "-";
      std::string joined;
      for (auto& x : f) joined += x + ",";
      rows.push_back(joined);
    }
    return rows;
  }
  // Counts pins alone, so the cameras and grid of a new scene, and links, do not disturb the
  // totals.
  int Pins() {
    int n = 0;
    for (NPnode* node : npForest(data))
      if (node->type == kNodePin) n++;
    return n;
  }
  // A scene using every column with values away from the defaults.
  void BuildScene() {
    // Two root pins, a and b, with a1 under a and a11 under a1. The link runs from a11 across to
    // b, so relinking has to join two separate trees, and the extra grid is a child, not the main
    // one.
    NPnode* a = npNodeNew(kNodePin, nullptr, data);
    NPnode* b = npNodeNew(kNodePin, nullptr, data);
    NPnode* a1 = npNodeNew(kNodePin, a, data);
    NPnode* a11 = npNodeNew(kNodePin, a1, data);
    npNodeNewLink(a11, b, data);
    NPnode* g = npNodeNew(kNodeGrid, a, data);
    g->auxA = {5, 6, 7};
    int k = 1;
    // k runs from 1 to 4 in this order, and most values depend on it, so that rows swapped between
    // nodes differ. Only b is hidden (k is 2) and only a1 is frozen (k is 3).
    for (NPnode* n : {a, b, a1, a11}) {
      float f = static_cast<float>(k);
      n->selected = k % 2;
      n->chInputID = k;
      n->chOutputID = -k;
      n->chLastUpdated = 3 * k;
      n->average = k + 1;
      n->sample = k + 2;
      n->auxA = {f * 0.5f, -f, 1e-3f * f};
      n->auxB = {f, f * 2, f * 3};
      n->colorShift = -12.25f * f;
      n->rotateVec = {0.1f * f, 0.2f * f, 0.3f * f, 10.0f * f};
      n->scale = {1.5f, 2.5f, 3.5f * f};
      // Hard cases for text: floats near 123456.789 lie 0.0078125 apart, and 1e-7 disappears at
      // six decimals.
      n->translate = {-27.5f * f, 123456.789f, 1e-7f};
      n->tagOffset = {0, 1.5f, 5.5f};
      n->rotateRate = {0.01f, -0.02f, 0.03f};
      n->rotate = {75, 30, -45.5f};
      n->scaleRate = {0.001f, 0, -0.001f};
      n->translateRate = {1, -1, 0.333333f};
      n->translateVec = {9, 8, 7};
      n->shader = k;
      n->geometry = 10 + k;
      n->lineWidth = 2.5f;
      n->pointSize = 3.0f;
      n->ratio = 0.25f;
      n->colorIndex = -k;
      n->color = {static_cast<uint8_t>(10 * k), 20, 30, 200};
      n->colorFade = k;
      n->textureID = k;
      n->hide = k == 2;
      n->freeze = k == 3;
      n->topo = k;
      n->facet = k + 4;
      n->autoZoom = {1, 0, 1};
      n->triggerHi = {1, 1, 0};
      n->triggerLo = {0, 1, 1};
      n->setHi = {100, 200, 300};
      n->setLo = {-100, -200, 0};
      n->proximity = {1.25f, 0, 0};
      n->proximityMode = {1, 2, 3};
      n->segments = {16, 8, k};
      n->tagMode = 1;
      n->formatID = k;
      n->tableID = 5;
      // Table 5 and records 101 to 104 are what the tag tables in the tests below refer to; change
      // them together.
      n->recordID = 100 + k;
      k++;
    }
  }
};

TEST_F(CSVLoadTest, RoundTripKeepsEveryFieldAndIsStable) {
  BuildScene();
  std::vector<std::string> before = Rows();
  std::string a = Save("a.csv");

  data = npNewTestData();
  Load(a);
  std::vector<std::string> after = Rows();
  ASSERT_EQ(after.size(), before.size());
  // Both sides are rows as the writer prints them, so this catches a value that the load changes,
  // not a digit that the writer leaves out of both.
  for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i], before[i]) << i;
  // The link found its far end in both child lists.
  NPnode* link = nullptr;
  for (NPnode* n : npForest(data))
    if (n->type == kNodeLink) link = n;
  ASSERT_TRUE(link);
  NPnode* farEnd = npNodeChild(link, 0);
  ASSERT_TRUE(farEnd);
  EXPECT_EQ(farEnd->branchLevel, 0);
  bool listed = false;
  // The link must also appear among the children of its far end, not just point at it.
  for (int i = 0; i < farEnd->childCount; i++) listed |= farEnd->child[i] == link;
  EXPECT_TRUE(listed);

  // From the second load on, load-and-save gives the same bytes.
  std::string b = Save("b.csv");
  // a.csv is not compared byte for byte, because its node IDs come from the scene as built and a
  // load hands out others. b.csv was written after a load, so another pass must leave it
  // unchanged.
  data = npNewTestData();
  Load(b);
  std::string c = Save("c.csv");
  EXPECT_EQ(npReadText(c), npReadText(b));
}

TEST_F(CSVLoadTest, CRLFLoadsLikeLF) {
  BuildScene();
  std::string lf = npReadText(Save("lf.csv"));
  npWriteFile(dir / "crlf.csv", npToCRLF(lf));

  data = npNewTestData();
  Load(dir / "lf.csv");
  std::string fromLF = npReadText(Save("lf2.csv"));
  data = npNewTestData();
  Load(dir / "crlf.csv");
  std::string fromCRLF = npReadText(Save("crlf2.csv"));
  EXPECT_EQ(fromCRLF, fromLF);
  // Equal output alone would also hold if both loads lost the same rows, so the line count is
  // checked against the file first saved.
  EXPECT_EQ(npSplitLines(fromLF).size(), npSplitLines(lf).size());
}

TEST_F(CSVLoadTest, TenMiBTableLoadsInThreeBlocksEveryRowOnce) {
  // Root pins with children, about 10 MiB in all.
  for (int r = 0; r < 660; r++) {
    NPnode* root = npNodeNew(kNodePin, nullptr, data);
    for (int c = 0; c < 29; c++) npNodeNew(kNodePin, root, data)->translate.z = 0.123456f * c;
  }
  std::string path = Save("ten.csv");
  std::string text = npReadText(path);
  // The bounds hold the block count below at three: over 8 MiB and under 12 MiB, with blocks of 4
  // MiB. If the row format changes length, adjust the number of pins.
  ASSERT_GT(text.size(), 10u << 20);
  ASSERT_LT(text.size(), 12u << 20);
  int rows = static_cast<int>(npSplitLines(text).size()) - 1;

  data = npNewTestData();
  NPstdoutCapture out;
  Load(path);
  // The line end is part of the search, so the closing "6524 npCSVtoC after" is not counted as a
  // block.
  EXPECT_EQ(out.Count("6524 npCSVtoC\n"), 3);
  EXPECT_TRUE(out.Has("Total Nodes: " + std::to_string(rows) + "\n"));
  EXPECT_FALSE(out.Has("err "));
  EXPECT_EQ(data->map.sortCount, rows);
  // 660 roots with 29 children each make 30 pins a tree, 19800 in all.
  EXPECT_EQ(Pins(), 660 * 30);
  // Every saved row became exactly one node: save again and compare by row.
  EXPECT_EQ(npReadText(Save("ten2.csv")).size(), text.size());
}

TEST_F(CSVLoadTest, BlockEdgesLoseNoRow) {
  for (int r = 0; r < 300; r++) {
    NPnode* root = npNodeNew(kNodePin, nullptr, data);
    for (int c = 0; c < 29; c++) npNodeNew(kNodePin, root, data);
  }
  std::string lf = npReadText(Save("edges.csv"));
  int rows = static_cast<int>(npSplitLines(lf).size()) - 1;
  std::string crlf = npToCRLF(lf);
  // Pad the row before the first block's end so that its CR is the block's
  // last character and its LF the next block's first.
  size_t cr = crlf.rfind('\r', kNPfileBlockSize - 1);
  ASSERT_NE(cr, std::string::npos);
  // The search stops at the block's last position, so the CR is there or earlier. If it sits 10
  // characters before, 10 spaces go in front of it and push it, and the LF behind it, exactly onto
  // the edge.
  crlf.insert(cr, std::string(kNPfileBlockSize - 1 - cr, ' '));
  ASSERT_EQ(crlf[kNPfileBlockSize - 1], '\r');
  ASSERT_EQ(crlf[kNPfileBlockSize], '\n');
  npWriteFile(dir / "split.csv", crlf);
  data = npNewTestData();
  NPmsgCapture posts;
  Load(dir / "split.csv");
  // A row lost at the edge, or read once in each block, would change this count.
  EXPECT_EQ(data->map.sortCount, rows);
  EXPECT_FALSE(posts.HasPrefix("err"));

  // A row longer than a block is dropped with its message; the rest loads.
  std::string header = lf.substr(0, lf.find('\n') + 1);
  std::vector<std::string> lines = npSplitLines(lf);
  std::string table = header + lines[1] + "\n" + std::string(kNPfileBlockSize + 1000, '7') + "\n";
  // lines[0] is the header and lines[1] is already in the table, so 2 to 39 add 38 rows after the
  // long one. With the first that makes the 39 expected below.
  for (int i = 2; i < 40; i++) table += lines[static_cast<size_t>(i)] + "\n";
  npWriteFile(dir / "long.csv", table);
  data = npNewTestData();
  NPstdoutCapture out;
  Load(dir / "long.csv");
  EXPECT_TRUE(out.Has("err 4986 - row size "));
  EXPECT_EQ(data->map.sortCount, 39);
}

TEST_F(CSVLoadTest, QuotedTitlesAcrossBlocksStayWhole) {
  std::string tags = "id,record_id,table_id,title,description\n";
  int count = 0;
  // Goes 1 MiB past a block, so the first block's edge falls among these rows, each of which has
  // line ends inside its quotes.
  while (tags.size() < static_cast<size_t>(kNPfileBlockSize) + (1 << 20)) {
    count++;
    tags += std::to_string(count) + "," + std::to_string(count) + ",3,\"line one, of " +
            std::to_string(count) + "\nline two\r\nline three\",d\n";
  }
  npWriteFile(dir / "bigtags.csv", tags);
  NPmsgCapture posts;
  Load(dir / "bigtags.csv");
  NPtags& list = data->io.gl.hud.tags;
  ASSERT_EQ(list.recordCount, count);
  for (int i = 0; i < count; i++) {
    // Inside a title both LF and CRLF are stored as a single CR, and the comma is kept as text.
    std::string expected = "line one, of " + std::to_string(i + 1) + "\rline two\rline three";
    ASSERT_EQ(list.recordList[i]->title, expected) << i;
    ASSERT_EQ(list.recordList[i]->recordID, i + 1);
  }
  EXPECT_EQ(data->map.tagCount, count);
}

// Reading used to restart inside the quotes of a dropped field (its lines
// came back as a million fake tags), and an unclosed quote swallowed the rest
// of the table into one title.
TEST_F(CSVLoadTest, OverlongAndUnclosedQuotedFieldsLoseOnlyTheirOwnRow) {
  // Unquoted titles: a later quoted one would close an unclosed quote, and
  // what lies between would then be one valid multi-line title.
  auto rows = [](int from, int to) {
    std::string text;
    for (int i = from; i <= to; i++) text += std::to_string(i) + "," + std::to_string(i) + ",3,t" + std::to_string(i) + ",d\n";
    return text;
  };
  std::string header = "id,record_id,table_id,title,description\n";
  // The quoted lines look like tag rows on purpose: a reader that resumed inside the field would
  // turn them into tags and spoil the count.
  std::string huge = "\"";
  while (huge.size() < static_cast<size_t>(kNPfileBlockSize) + 100) huge += "fake,1,1,row inside the quotes\n";
  huge += "\"";
  // The bad row's first line is file line 4 in each case; the last case is
  // larger than a read block, so its quote is only found unclosed at the end.
  struct Case {
    std::string name, text, message;
    // Tags left once row 3 is gone: 2 + 3 = 5, then 2 + 1996 = 1998, then 2 + 299997 = 299999.
    int tags;
  } cases[] = {
      {"overlong.csv", header + rows(1, 2) + "3,3,3," + huge + ",d\n" + rows(4, 6),
       "err 4986 - row on line 4 is longer than 4194304 characters, skipped", 5},
      {"unclosed.csv", header + rows(1, 2) + "3,3,3,\"no end\n" + rows(4, 1999),
       "err 4976 - unclosed quote in the row on line 4, row skipped", 1998},
      {"unclosed-big.csv", header + rows(1, 2) + "3,3,3,\"no end\n" + rows(4, 300000),
       "err 4976 - unclosed quote in the row on line 4, row skipped", 299999},
  };
  for (const Case& c : cases) {
    data = npNewTestData();
    npWriteFile(dir / c.name, c.text);
    NPmsgCapture posts;
    {
      // The capture covers just the load, so that what the checks below print is not swallowed.
      NPstdoutCapture quiet;
      Load(dir / c.name);
    }
    EXPECT_TRUE(posts.Has(c.message)) << c.name;
    NPtags& list = data->io.gl.hud.tags;
    ASSERT_EQ(list.recordCount, c.tags) << c.name;
    // With row 3 missing, titles run one ahead of the count: 5 tags end in t6, and index 2 holds
    // t4.
    EXPECT_STREQ(list.recordList[c.tags - 1]->title, ("t" + std::to_string(c.tags + 1)).c_str()) << c.name;
    EXPECT_STREQ(list.recordList[2]->title, "t4") << c.name;
  }
}

TEST_F(CSVLoadTest, LoadReportsAndSynchronisesInOrder) {
  BuildScene();
  std::string nodes = Save("order.csv");
  std::string tags = dir / "order_tags.csv";
  // Record 101 in table 5 belongs to a node of BuildScene. The tags are loaded before the captures
  // begin, so the text examined comes from the node load alone.
  npWriteFile(tags, "np_tag_id,record_id,table_id,title,description\n1,101,5,first,d\n");
  data = npNewTestData();
  Load(tags);
  NPmsgCapture posts;
  NPstdoutCapture out;
  Load(nodes);
  const std::string steps[] = {
      "1f gl error : 0", "File Open: " + nodes, "CSV node table\n",
      "6524 npCSVtoC\n", "File Version 36 Contents: 1,0,1,", "Processing Nodes...\n",
      "6524 npCSVtoC after\n", "\nTotal Bytes: ", "Total Nodes: 12\n", "load time: ",
      "Map Sort...\n", "Sync Channel Map...\n", "Tags are READY before nodes...\n",
      "Sort Tags... Sync Tags...\n", "tag count J: ", "Sync Done!", "sync time: "};
  size_t at = 0;
  for (const std::string& step : steps) {
    // Each search begins behind the previous hit, so a step printed too early is reported as
    // missing.
    size_t found = out.Text().find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step;
    at = found + step.size();
  }
  // The opener reports the flag while the loader thread has begun its own
  // lines, so this one has no fixed place among them.
  EXPECT_TRUE(out.Has("\nloading = 1"));
  for (const char* status : {"File Open: ", "load time: ", "sync time: ", "Sync Done!"}) {
    for (const auto& p : posts.posts()) {
      // A prefix test, as the rest of the text varies. That these lines appear at all is checked
      // on standard output above; here it is their kind.
      if (p.text.rfind(status, 0) == 0) {
        EXPECT_EQ(p.kind, kNPmsgStatus) << p.text;
      }
    }
  }
  // The first loaded tree ends up active, and the tag sync used both flags.
  EXPECT_EQ(data->map.currentNode, data->map.node[4]);
  // Loading tags alone leaves tagsReady at 1. Once nodes and tags are both there, the sync sets
  // the two flags back to 0.
  EXPECT_EQ(data->map.nodesReady, 0);
  EXPECT_EQ(data->map.tagsReady, 0);
}

TEST_F(CSVLoadTest, RejectsShortUnknownAndUnsupportedFiles) {
  NPmsgCapture posts;
  // Short text is tried as a data table to import; short bytes are not.
  std::string shortFile = dir / "short.csv";
  // The length is given because the text contains a NUL, at which the string would otherwise end.
  npWriteFile(shortFile, std::string("\x01\x00\x02\n", 4));
  Load(shortFile);
  EXPECT_TRUE(posts.Has("err 3459 - unknown file type"));

  posts.Clear();
  std::string unknown = dir / "unknown.csv";
  // Kept apart from the text that follows, because the E of ELF is a hex digit and would be read
  // as part of the escape.
  std::string binary = "\x7f";
  binary += '\0';
  binary += "ELF binary, not a table of any kind at all\n";
  npWriteFile(unknown, binary);
  Load(unknown);
  EXPECT_TRUE(posts.Has("err 4977 - unknown data type"));

  posts.Clear();
  Load(dir / "missing.csv");
  EXPECT_TRUE(posts.Has("err 4988 - cannot open file: " + (dir / "missing.csv") + ": No such file or directory"));

  posts.Clear();
  // Images and models go to their loaders, which refuse missing files.
  EXPECT_EQ(npLoadAnyFile((dir / "photo.PNG").c_str(), data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 4301 - failed to load image: "));
  EXPECT_EQ(npLoadAnyFile((dir / "mesh.obj").c_str(), data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 4313 - cannot import model: "));
  EXPECT_EQ(npLoadAnyFile((dir / "notes.txt").c_str(), data), 0);
  EXPECT_TRUE(posts.Has("err 4989 - File type not supported"));
  // The opener never stays blocked, whatever the file.
  EXPECT_EQ(data->io.fileLoading, 0);
  // 34 is the node count of a new test scene, so none of the refused files left a node behind.
  EXPECT_EQ(data->map.nodeCount, 34);
}

// Opening a FIFO used to block the loader, and the window with it, for good.
TEST_F(CSVLoadTest, FilesThatAreNotRegularOrHaveNoRowsAreRefusedWithAReason) {
  std::string folder = dir.Mkdir("folder.csv");
  std::string fifo = dir / "pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string device = dir / "null.csv";
  // The link's own name ends in .csv, so it gets past the choice by extension and has to be
  // refused for what it points to.
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  std::string empty = dir.Write("empty.csv", "");
  std::string header = npReadText(Save("header.csv"));
  // The two blank lines after the header must not count as rows.
  std::string headerOnly = dir.Write("header-only.csv", header.substr(0, header.find('\n') + 1) + "\n\n");
  struct Case {
    std::string path, message;
  } cases[] = {
      {folder, "err 4984 - cannot open file: " + folder + " is a folder"},
      {fifo, "err 4984 - cannot open file: " + fifo + " is a FIFO"},
      {device, "err 4984 - cannot open file: " + device + " is a character device"},
      {empty, "warn 4983 - file is empty: " + empty},
      {headerOnly, "warn 4982 - table has a header and no rows: " + headerOnly},
      {std::string(100000, 'x') + ".csv",
       "err 2341 - kNPmaxPath exceeded: cannot open a path of 4096 or more characters"},
  };
  int nodes = data->map.nodeCount;
  NPstdoutCapture quiet;
  for (const Case& c : cases) {
    NPmsgCapture posts;
    Load(c.path);
    EXPECT_TRUE(posts.Has(c.message)) << c.message;
    EXPECT_FALSE(posts.Has("err 4989 - File type not supported"));
    EXPECT_EQ(data->io.fileLoading, 0);
  }
  EXPECT_EQ(data->map.nodeCount, nodes);
}

TEST_F(CSVLoadTest, RowRepairsAndTheSizeCheck) {
  std::string header = npReadText(Save("h.csv"));
  header = header.substr(0, header.find('\n') + 1);
  // Writes a row of 94 fields by hand, leaving open those that the loader repairs or checks: auxA
  // is fields 15 to 17, topo is field 64 and the size comes last.
  auto row = [](int id, int type, int parent, int level, const std::string& auxA, int topo,
                int size) {
    std::string r = std::to_string(id) + "," + std::to_string(type) + "," + std::to_string(id) +
                    ",0," + std::to_string(parent) + "," + std::to_string(level) +
                    ",0,0,0,0,0,0,0,1," + auxA;
    for (int i = 0; i < 32; i++) r += ",0.000000";
    r += ",0,16,1.0,0,0.1,0,50,101,101,255,0,0,0,0," + std::to_string(topo) + ",0";
    for (int i = 0; i < 9; i++) r += ",0";
    for (int i = 0; i < 9; i++) r += ",0.0";
    for (int i = 0; i < 6; i++) r += ",0";
    r += ",0,0,0,0," + std::to_string(size) + "\n";
    return r;
  };
  // Guards the helper itself: with a field too many or too few, the checks below would test the
  // wrong columns.
  ASSERT_EQ(npSplitFields(row(1, 5, 0, 0, "0,0,0", 0, 420)).size(), 94u);
  std::string table = header + row(500, 6, 0, 0, "0,12.5,0", 0, 420) +  // the main grid
                      row(501, 5, 0, 0, "0,0,0", 0, 420) +               // root pin, topo 0
                      row(502, 5, 501, 1, "0,0,0", 0, 420) +
                      row(503, 5, 0, 0, "0,0,0", 0, 421) +               // bad size: skipped
                      row(504, 5, 0, 0, "0,0,0", 0, 420);
  std::string path = dir / "rows.csv";
  npWriteFile(path, table);
  NPstdoutCapture out;
  Load(path);
  NPnode* grid = data->map.node[kNProotGrid];
  // On the main grid a zero spacing is replaced by 30, while a value that was given stays: 0,
  // 12.5, 0 becomes 30, 12.5, 30.
  EXPECT_EQ(grid->auxA.x, 30.0f);
  EXPECT_EQ(grid->auxA.y, 12.5f);
  EXPECT_EQ(grid->auxA.z, 30.0f);
  ASSERT_GE(data->map.nodeRootCount, 5);
  NPnode* root = data->map.node[4];
  // Topo 0 in the file is replaced according to depth: 5 for a root pin, 3 for its child.
  EXPECT_EQ(root->topo, 5);
  ASSERT_EQ(root->childCount, 1);
  EXPECT_EQ(root->child[0]->topo, 3);
  EXPECT_TRUE(out.Has("err 4257 - unexpected end line size: 421\n"));
  // The bad row makes no node; the row after it loads.
  EXPECT_EQ(data->map.nodeRootCount, 6);
  EXPECT_EQ(npMapSortFind(504, data), data->map.node[5]);
  // An ID that was not loaded yields the null root, not a null pointer.
  EXPECT_EQ(npMapSortFind(503, data), data->map.node[kNProotNull]);

  // A last row without a line end is ended by the end of the file.
  data = npNewTestData();
  std::string last = row(504, 5, 0, 0, "0,0,0", 0, 420);
  last.pop_back();
  npWriteFile(path, header + row(501, 5, 0, 0, "0,0,0", 0, 420) + last);
  Load(path);
  // Four fixed roots plus 501 and 504, so the unterminated row counts.
  EXPECT_EQ(data->map.nodeRootCount, 6);
}

TEST_F(CSVLoadTest, LoadingTwiceReusesCamerasAndGrid) {
  BuildScene();
  std::string path = Save("twice.csv");
  data = npNewTestData();
  Load(path);
  int roots = data->map.nodeRootCount;
  int cams = data->map.node[kNProotCamera]->childCount;
  int pins = Pins();
  Load(path);
  EXPECT_EQ(data->map.node[kNProotCamera]->childCount, cams);
  EXPECT_EQ(data->map.node[kNProotGrid]->type, kNodeGrid);
  // The second load adds just the roots a and b; the camera root and main grid in the file fall on
  // those already there.
  EXPECT_EQ(data->map.nodeRootCount, roots + 2);
  EXPECT_EQ(Pins(), 2 * pins);
}

TEST_F(CSVLoadTest, TagTablesLabelNodesInEitherOrder) {
  std::string longTitle(400, 'x');
  std::string tags =
      "np_tag_id,record_id,table_id,title,description\n"
      "1,101,5,\"Alpha, the first\",d\n"
      "2,102,5,\"<a href=\"http://x/7\">Issue 7</a>\",\n"
      "3,103,5,\"two\nlines\",d\n"
      "4,101,5,second wins never,d\n"
      "5,104,5," + longTitle + ",d\n";
  std::string tagPath = dir / "tags.csv";
  npWriteFile(tagPath, tags);
  BuildScene();
  std::string nodePath = Save("nodes.csv");

  auto checkLabels = [&] {
    std::map<int, const NPtag*> byRecord;
    for (NPnode* n : npForest(data))
      if (n->recordID) byRecord[n->recordID] = n->tag;
    // The link and the child grid have no record ID and are passed over, which leaves records 101
    // to 104.
    ASSERT_EQ(byRecord.size(), 4u);
    // Record 101 has two rows in the tag table, and the first one wins.
    EXPECT_STREQ(byRecord[101]->title, "Alpha, the first");
    EXPECT_STREQ(byRecord[103]->title, "two\rlines");
    // Only "Issue 7" counts, without the markup around it: 7 characters, and a box of 7 * 9 + 10 =
    // 73.
    EXPECT_EQ(byRecord[102]->visibleLength, 7);
    EXPECT_EQ(byRecord[102]->boxWidth, 73);
    // The title of 400 characters is cut to 333.
    EXPECT_EQ(std::strlen(byRecord[104]->title), 333u);
    EXPECT_EQ(byRecord[104]->boxWidth, 333 * 9 + 10);
  };
  {
    data = npNewTestData();
    NPstdoutCapture out;
    Load(tagPath);
    EXPECT_TRUE(out.Has("CSV Tag File Ver: 1\n"));
    // The report shows the first 12 characters of the title.
    EXPECT_TRUE(out.Has("id: 1  record_id: 101 table_id: 5 tag: Alpha, the f \n"));
    EXPECT_TRUE(out.Has("Tag Count: 5\n"));
    EXPECT_EQ(data->map.tagCount, 5);
    EXPECT_EQ(data->map.tagsReady, 1);
    NPstdoutCapture nodesOut;
    Load(nodePath);
    EXPECT_TRUE(nodesOut.Has("Tags are READY before nodes...\n"));
    checkLabels();
  }
  {
    // The other order: the nodes are there first and get their labels when the tags arrive.
    data = npNewTestData();
    Load(nodePath);
    Load(tagPath);
    checkLabels();
  }
}

}  // namespace
