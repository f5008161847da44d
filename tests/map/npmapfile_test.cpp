// The globals file: defaults, loading, bad files, quoting, the other kinds.
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/npfileset.h"
#include "io/csv/npfile.h"
#include "io/csv/npmapfile.h"
#include "map/npmap.h"
#include "render/nphud.h"
#include "scene/nplegend.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

// getline drops the line feed and adds no empty entry after a final one, so the size is the number
// of lines in the table. A carriage return would stay in the text and show up in a comparison.
std::vector<std::string> npLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The first line of a saved file is compared with this text byte for byte, so the spelling of the
// columns, "permisions" included, is part of the file format.
constexpr char kHeader[] = "np_globals_id,map_path,item_id,element,type,permisions,name,desc,value";

}  // namespace

// Gives a test its own temporary folder as the place where globals files are kept. Tests that
// replace data with a fresh session lose the csvPath set here, and set it again when they save or
// load through it rather than by a full path.
class NPglobalsTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    // The slash at the end matters: the program puts the file name straight after csvPath, as the
    // name in Globals() shows.
    std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
  }
  std::string Globals() const { return dir / "kelpglobals.csv"; }
  // Loads a globals file holding these lines after the header.
  int Load(const std::string& body) {
    dir.Write("g.csv", std::string(kHeader) + "\n" + body);
    return npLoadMapCSV((dir / "g.csv").c_str(), data);
  }
  NPtempDir dir;
};

TEST_F(NPglobalsTest, FirstRunWritesTheDefaultsAndTheNextLoadsThem) {
  testing::internal::CaptureStdout();
  npInitGlobals(data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Saved " + Globals()), std::string::npos) << out;

  auto lines = npLines(npReadText(Globals()));
  // A header and 23 items: of the 24 globals the password, item 16, gets no line. The IDs are not
  // closed up over the gap, so up to item 15 an item's line index equals its ID and after that it
  // is one less, as lines[16] with ID 17 shows.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], kHeader);
  EXPECT_EQ(lines[1], "1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"1\"");
  EXPECT_EQ(lines[4], "4,\"np_gl\",1,\"window_size_xy\",\"ii\",0,\"\",\"\",\"800,510\"");
  EXPECT_EQ(lines[8], "8,\"np_gl\",1,\"cull_mode\",\"i\",0,\"\",\"\",\"1\"");
  EXPECT_EQ(lines[10], "10,\"np_gl\",1,\"lod_pixels\",\"f\",0,\"\",\"\",\"3.000000\"");
  EXPECT_EQ(lines[15], "15,\"np_db\",1,\"user\",\"s\",0,\"\",\"\",\"root\"");
  EXPECT_EQ(lines[16], "17,\"np_db\",1,\"db_type\",\"s\",0,\"\",\"\",\"mysql\"");  // no password line
  EXPECT_EQ(lines[23], "24,\"np_globals\",1,\"item_count\",\"i\",1,\"\",\"\",\"24\"");

  // The user edits the file; the next start loads it.
  std::string text = npReadText(Globals());
  // Replaces the first match. If the old text is not there, find gives npos and replace throws, so
  // a changed default stops the test instead of silently leaving the file unedited.
  auto swap = [&](const std::string& a, const std::string& b) { text.replace(text.find(a), a.size(), b); };
  swap("\"fullscreen\",\"i\",0,\"\",\"\",\"1\"", "\"fullscreen\",\"i\",0,\"\",\"\",\"0\"");
  swap("\"800,510\"", "\"1024,768\"");
  swap("\"subsample\",\"i\",0,\"\",\"\",\"1\"", "\"subsample\",\"i\",0,\"\",\"\",\"-5\"");
  dir.Write("kelpglobals.csv", text);
  testing::internal::CaptureStdout();
  // The session still holds the defaults from the first call, so the values checked below can only
  // have come from the edited file.
  npInitGlobals(data);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loaded " + Globals()), std::string::npos) << out;
  EXPECT_EQ(data->io.gl.fullscreen, 0);
  EXPECT_EQ(data->io.gl.windowSize[0], 1024);
  EXPECT_EQ(data->io.gl.windowSize[1], 768);
  EXPECT_EQ(data->io.gl.subsample, -5);

  // A file with a header and no data line is replaced by the defaults.
  dir.Write("kelpglobals.csv", std::string(kHeader) + "\n");
  testing::internal::CaptureStdout();
  npInitGlobals(data);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Saved "), std::string::npos) << out;
  // The file held one line before the call, so 24 lines show that the whole table was written
  // again.
  EXPECT_EQ(npLines(npReadText(Globals())).size(), 24u);
}

TEST_F(NPglobalsTest, ALoadedToolShowsOnTheHUD) {
  // Nothing is drawn in between: the load itself has to bring the HUD item up to date with the
  // tool it has just set.
  ASSERT_EQ(Load("8,\"np_mouse\",1,\"tool\",\"i\",0,\"\",\"\",\"5\"\n"), 1);
  EXPECT_EQ(data->io.mouse.tool, kNPtoolMove);
  NPnode* item = npGetHUDItem(11, data);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->tag, nullptr);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // title begins with the text and leaves the rest of it free.
  EXPECT_EQ(std::string(item->tag->title).rfind("tool: Move", 0), 0u) << item->tag->title;
}

TEST_F(NPglobalsTest, PasswordIsReadButNeverWritten) {
  ASSERT_EQ(Load("13,\"np_db\",1,\"password\",\"s\",0,\"\",\"\",\"s3cret\"\n"), 1);
  EXPECT_STREQ(data->io.db.host[1]->password, "s3cret");
  ASSERT_GT(npSaveMapCSV("kelp", kNPmapGlobals, data), 0);
  std::string saved = npReadText(Globals());
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);
  // The element name is looked for as well as the value: the line is left out altogether, not
  // written with an empty value.
  EXPECT_EQ(saved.find("password"), std::string::npos);
}

TEST_F(NPglobalsTest, QuotesAndCommasInStringsSurviveASaveAndLoad) {
  const std::string url = "http://h/q.php?a=1,b=\"two\"&id=";
  std::snprintf(data->io.urlTemplate, sizeof data->io.urlTemplate, "%s", url.c_str());
  ASSERT_GT(npSaveMapCSV("kelp", kNPmapGlobals, data), 0);
  std::string saved = npReadText(Globals());
  // Inside a quoted field a quote is written twice and a comma stays as it is. The line feed in
  // the pattern shows that the value is the last column.
  EXPECT_NE(saved.find("\"http://h/q.php?a=1,b=\"\"two\"\"&id=\"\n"), std::string::npos) << saved;
  // Without this the last check would pass even if the load did nothing.
  std::snprintf(data->io.urlTemplate, sizeof data->io.urlTemplate, "x");
  ASSERT_EQ(npLoadMapCSV(Globals().c_str(), data), 1);
  EXPECT_EQ(std::string(data->io.urlTemplate), url);
}

// Bad lines change nothing and are named; the good lines around them apply.
TEST_F(NPglobalsTest, BadLinesAreSkippedAndNamed) {
  // The default alpha_mode is 1, so a 3 in the data shows that a good line was applied.
  const std::string good = "1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"3\"\n";
  struct Case {
    const char* what;
    std::string line;
    const char* skipped;  // the warning's line list, or null when nothing is skipped
  };
  const Case cases[] = {
      {"unknown element", "2,\"np_gl\",1,\"no_such\",\"i\",0,\"\",\"\",\"1\"\n", "line 3"},
      {"tag mismatch", "3,\"np_gl\",1,\"fullscreen\",\"f\",0,\"\",\"\",\"1\"\n", "line 3"},
      {"too few values", "4,\"np_gl\",1,\"window_size_xy\",\"ii\",0,\"\",\"\",\"5\"\n", "line 3"},
      {"not a number", "3,\"np_gl\",1,\"fullscreen\",\"i\",0,\"\",\"\",\"yes\"\n", "line 3"},
      {"unknown tag letter", "3,\"np_gl\",1,\"fullscreen\",\"x\",0,\"\",\"\",\"1\"\n", "line 3"},
      {"few fields", "3,\"np_gl\",1,\"fullscreen\"\n", "line 3"},
      {"open quote", "3,\"np_gl\",1,\"fullscreen\",\"i\",0,\"\",\"\",\"1\n", "line 3"},
      {"over-long", "19,\"np_browser\",1,\"url\",\"s\",0,\"\",\"\",\"" + std::string(kNPmapLineMax, 'u') + "\"\n",
       "line 3"},
      {"binary", std::string("3,\"np_gl\",1,\"full") + '\0' + "screen\",\"i\",0,\"\",\"\",\"0\"\n", "line 3"},
      {"crlf", "3,\"np_gl\",1,\"fullscreen\",\"i\",0,\"\",\"\",\"0\"\r\n", nullptr},
      {"blank line", "\n", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh session for each case, so that an alpha mode or fullscreen value set by the case
    // before cannot pass for this one's result.
    NPdata* fresh = npNewTestData();
    data = fresh;
    std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(good + c.line + good), 1) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data->io.gl.alphaMode, 3) << c.what;
    // The default is 1 and the CR LF line sets 0, so it was applied and its carriage return did
    // not spoil the last field. In the other cases the 1 has to survive.
    EXPECT_EQ(data->io.gl.fullscreen, std::string(c.what) == "crlf" ? 0 : 1) << c.what;
    EXPECT_EQ(data->io.gl.windowSize[0], 800) << c.what;
    bool warned = capture.HasPrefix("warn 8326 - ");
    EXPECT_EQ(warned, c.skipped != nullptr) << c.what;
    if (c.skipped) {
      std::string expected = std::string(": 1 lines skipped (") + c.skipped + ")";
      bool named = false;
      // The warning names the file first, so the line list is searched for within the posts
      // instead of comparing a whole message.
      for (const auto& p : capture.posts()) named = named || p.text.find(expected) != std::string::npos;
      EXPECT_TRUE(named) << c.what;
    }
  }
}

// "700,500,9" for a two-value size or "2x" for an integer refused the whole
// line; the file's number parsers read each number from the start of its
// part, so the item takes its values and a warning names the line. Only a
// missing part, or one with no number, still refuses it.
TEST_F(NPglobalsTest, ExtraPartsAndTrailingTextAreLeftOutWithAWarning) {
  struct Case {
    const char* element;
    const char* tag;
    const char* value;
    int first, second;  // window size, or hud level and 0
    bool applied;
  };
  // The value is split at its commas before the numbers are read: "700x,500 px" gives the parts
  // "700x" and "500 px", and so 700 and 500. In "700," the second part is empty and in "x700,500"
  // the first does not start with a number. Both leave 800 by 510 standing, so a readable half is
  // not stored by itself.
  const Case cases[] = {
      {"window_size_xy", "ii", "700,500,9", 700, 500, true},
      {"window_size_xy", "ii", "700x,500 px", 700, 500, true},
      {"hud_level", "i", "2x", 2, 0, true},
      {"hud_level", "i", "1,2", 1, 0, true},
      {"window_size_xy", "ii", "700", 800, 510, false},
      {"window_size_xy", "ii", "700,", 800, 510, false},
      {"window_size_xy", "ii", "x700,500", 800, 510, false},
  };
  for (const Case& c : cases) {
    data = npNewTestData();
    std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
    // Starts the level at a value that no case expects, so the 2 and the 1 must come from the
    // loaded line.
    data->io.gl.hud.console.level = 0;
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    std::string line = std::string("4,\"np_gl\",1,\"") + c.element + "\",\"" + c.tag + "\",0,\"\",\"\",\"" + c.value + "\"\n";
    Load("1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"3\"\n" + line);
    testing::internal::GetCapturedStdout();
    bool size = std::string(c.element) == "window_size_xy";
    if (size) {
      EXPECT_EQ(data->io.gl.windowSize[0], c.first) << c.value;
      EXPECT_EQ(data->io.gl.windowSize[1], c.second) << c.value;
    } else {
      EXPECT_EQ(data->io.gl.hud.console.level, c.first) << c.value;
    }
    EXPECT_EQ(data->io.gl.alphaMode, 3) << c.value;
    std::string warned = "warn 8327 - " + (dir / "g.csv") +
                         ": 1 values have more than their setting takes, the rest ignored (line 3)";
    // The two warnings exclude each other: 8327 means that the item took its values and the
    // surplus was dropped, 8326 that the line was refused and the setting kept.
    EXPECT_EQ(capture.Has(warned), c.applied) << c.value;
    EXPECT_EQ(capture.HasPrefix("warn 8326 - "), !c.applied) << c.value;
  }
}

TEST_F(NPglobalsTest, FilesThatHoldNoLines) {
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  // A return of 0 covers several causes: no such file, blank text, a header with no line end, and
  // a table whose one line is cut off. The messages are what tells them apart.
  EXPECT_EQ(npLoadMapCSV((dir / "missing.csv").c_str(), data), 0);
  dir.Write("blank.csv", " \n\r\n\t");
  EXPECT_EQ(npLoadMapCSV((dir / "blank.csv").c_str(), data), 0);
  dir.Write("noeol.csv", kHeader);
  EXPECT_EQ(npLoadMapCSV((dir / "noeol.csv").c_str(), data), 0);
  // A truncated file: the cut last line is named and never applied.
  dir.Write("cut.csv", std::string(kHeader) + "\n3,\"np_gl\",1,\"fullscreen\",\"i\",0,\"\",\"\",\"0");
  EXPECT_EQ(npLoadMapCSV((dir / "cut.csv").c_str(), data), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.HasPrefix("warn 7888 - could not open file: "));
  EXPECT_TRUE(capture.Has("err 8311 - file buffer is blank"));
  // This message is looked for in the printed output, while the two before it are looked for among
  // the posts.
  EXPECT_NE(out.find(" err 8312 - no EOL in file chunk"), std::string::npos);
  EXPECT_NE(out.find("line 2 skipped: no line end"), std::string::npos) << out;
  // The cut line reads 0 as far as it goes, but its closing quote and line end are missing, so the
  // default of 1 has to stay.
  EXPECT_EQ(data->io.gl.fullscreen, 1);
}

TEST_F(NPglobalsTest, GenericLoaderAndSetsApplyGlobals) {
  ASSERT_EQ(Load("1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"0\"\n"), 1);
  dir.Write("x.csv", std::string(kHeader) + "\n1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"2\"\n");
  // The name x.csv says nothing about the contents, so the general loader has to know a globals
  // table by its header.
  npLoadAnyFile((dir / "x.csv").c_str(), data);
  EXPECT_EQ(data->io.gl.alphaMode, 2);

  // A scene set keeps its globals: save, change, load back.
  data->io.backgroundRGBA = {0.5f, 0.25f, 0.125f, 1.0f};
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  // Both settings are moved away from what was saved, the background to black and the alpha mode
  // from 2 to 1, so that the load has something to restore.
  data->io.backgroundRGBA = {0, 0, 0, 1};
  data->io.gl.alphaMode = 1;
  npLoadFileSetNumber(1, data);
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.g, 0.25f);
  EXPECT_EQ(data->io.gl.alphaMode, 2);
}

TEST_F(NPglobalsTest, OtherKindsRenderAndUnknownKindsFail) {
  std::vector<char> buffer(kNPfileBlockSize);
  int n = npMapToCSV(buffer.data(), kNPfileBlockSize, kNPmapOSC, data);
  auto lines = npLines(std::string(buffer.data(), n));
  // A header and items 1 to 63: item 0 is not written, so the line index equals the item's ID.
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0].rfind("np_osc_id,map_path,", 0), 0u);
  EXPECT_EQ(lines[63], "63,\"osc\",0,\"item_count\",\"i\",1,\"Map item count\",\"designates end of list\",\"63\"");

  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->recordID = 42;
  pin->tableID = 7;
  npTagSetTitle(pin->tag, "forty two");
  n = npMapToCSV(buffer.data(), kNPfileBlockSize, kNPmapTag, data);
  // The result is the number of bytes without a terminator, as a string of exactly that length
  // equals the table. The record and table IDs come from the node, the title from its tag, and the
  // row number counts from 1.
  EXPECT_EQ(std::string(buffer.data(), n),
            "np_tag_id,record_id,table_id,title,description\n1,42,7,\"forty two\",\"\"\n");
  EXPECT_GT(npMapToCSV(buffer.data(), kNPfileBlockSize, kNPmapTextures, data), 0);
  EXPECT_GT(npMapToCSV(buffer.data(), kNPfileBlockSize, kNPmapModels, data), 0);

  // A buffer too small for the table holds only whole lines.
  n = npMapToCSV(buffer.data(), 200, kNPmapGlobals, data);
  EXPECT_LT(n, 200);
  EXPECT_EQ(buffer[n - 1], '\n');

  NPmsgCapture capture;
  // A kind with no table to write gives 0 bytes and a post, so a caller can tell it from a table
  // without rows, which still has its header.
  EXPECT_EQ(npMapToCSV(buffer.data(), kNPfileBlockSize, kNPmapTrack, data), 0);
  EXPECT_TRUE(capture.Has("err 4545 - unknown mapType"));
}

TEST_F(NPglobalsTest, AFailedSaveSaysSoAndKeepsTheOldFile) {
  ASSERT_GT(npSaveMapCSV("kelp", kNPmapGlobals, data), 0);
  std::string before = npReadText(Globals());
  // A folder standing where the temporary file must go.
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", (dir / "blocked").c_str());
  // "blocked" is a plain file, and csvPath now uses it as a folder. No file can be created beneath
  // it, so the save has to fail whatever rights the test runs with.
  dir.Write("blocked", "a file, not a folder");
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  EXPECT_EQ(npSaveMapCSV("kelp", kNPmapGlobals, data), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.HasPrefix("err 4317 - file write failed"));
  // Globals() goes by dir and not by csvPath, so it still names the file of the first save.
  EXPECT_EQ(npReadText(Globals()), before);
}

TEST_F(NPglobalsTest, AGlobalsFileDeepInTheTreeLoads) {
  // The three names add 302 characters to the temporary folder's path, while each one stays below
  // the 255 that common file systems allow for a name.
  std::string deep = dir.Mkdir(std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c'));
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", deep.c_str());
  testing::internal::CaptureStdout();
  npInitGlobals(data);
  // The first call found no file and wrote the defaults with alpha mode 1. Clearing it here means
  // that the 1 at the end was read back from the deep path; a path cut short on the way would not
  // get there.
  data->io.gl.alphaMode = 0;
  npInitGlobals(data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loaded " + deep + "/kelpglobals.csv"), std::string::npos) << out;
  EXPECT_EQ(data->io.gl.alphaMode, 1);
}

// The legend of a scene set: two mappings filled as an import fills them,
// saved with the set, and read back into a fresh session field for field.
TEST_F(NPglobalsTest, LegendComesBackWithItsSet) {
  const uint8_t ramp[3][3] = {{0, 0, 255}, {255, 255, 255}, {255, 0, 0}};
  const uint8_t rest[3] = {90, 90, 90};
  struct Case {
    const char* what;
    void (*fill)(NPlegend& legend, const uint8_t (*ramp)[3], const uint8_t* rest);
  };
  // A lambda without captures converts to a plain function pointer, which is why the colours are
  // passed in as arguments instead of being taken from the test.
  const Case cases[] = {
      {"ramp and size",
       [](NPlegend& l, const uint8_t (*stops)[3], const uint8_t*) {
         npLegendSetRamp(l, "magnitude (Richter)", 4.0, 6.4000000000000004, stops, 3);
         npLegendSetSize(l, "stations", 10, 132, 0.25f, 2.5f);
       }},
      {"categories past what is kept",
       [](NPlegend& l, const uint8_t (*)[3], const uint8_t* restColor) {
         // Legend values use semicolons between their parts, as in "red;4", and the file puts
         // quotes around fields. A name holding both has to get through the two layers unchanged.
         npLegendSetCategories(l, "species; \"kind\"");
         // Six categories more than the legend keeps, so the saved legend must also carry what it
         // holds about those it could not list.
         for (int i = 0; i < kNPlegendCategoryMax + 6; i++) {
           uint8_t c[3] = {static_cast<uint8_t>(i * 3), 200, static_cast<uint8_t>(255 - i)};
           std::string name = i == 0 ? "Jos\xc3\xa9; \"the first\"" : "k" + std::to_string(i);
           npLegendAddCategory(l, name.c_str(), c, i + 1);
         }
         std::memcpy(l.restColor, restColor, 3);
         l.show = 0;  // switched off, and kept so
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data = npNewTestData();
    npLegendClear(data->map.legend);
    data->map.legend.show = 1;
    c.fill(data->map.legend, ramp, rest);
    NPlegend saved = data->map.legend;
    std::string path = dir / "set_globals.csv";
    testing::internal::CaptureStdout();
    // Saves to a full path, so the fresh session needs no csvPath.
    ASSERT_GT(npSaveMapCSVPath(path.c_str(), kNPmapGlobals, data), 0);
    // Nothing of the filled legend is left in the new session, so whatever matches afterwards came
    // from the file.
    data = npNewTestData();
    NPmsgCapture capture;
    EXPECT_EQ(npLoadMapCSV(path.c_str(), data), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(capture.HasPrefix("warn 8326 - ")) << "every legend line is read";
    // The comparison covers the whole struct, unused entries and any padding included. A load must
    // therefore leave the same bytes there as clearing and filling did, and a new field that is
    // not saved fails here once a case sets it.
    EXPECT_EQ(std::memcmp(&data->map.legend, &saved, sizeof saved), 0);
  }
  // Through a scene set: its load replaces the legend there was, with its
  // own or with none.
  data = npNewTestData();
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
  npLegendSetRamp(data->map.legend, "depth", -5, 680, ramp, 3);
  NPlegend kept = data->map.legend;
  testing::internal::CaptureStdout();
  ASSERT_GT(npSaveFileSetNumber(1, data), 0);
  npLegendClear(data->map.legend);
  ASSERT_GT(npSaveFileSetNumber(2, data), 0);
  // A third legend stands in the session before the loads. Set 1 must turn these categories into
  // its ramp, and set 2, saved with no legend, must then take the ramp away instead of leaving it.
  npLegendSetCategories(data->map.legend, "other");
  npLoadFileSetNumber(1, data);
  EXPECT_EQ(std::memcmp(&data->map.legend, &kept, sizeof kept), 0);
  npLoadFileSetNumber(2, data);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(npLegendVisible(data->map.legend));

  // A table without a legend is the table it was: no lines of its own.
  data = npNewTestData();
  npLegendClear(data->map.legend);
  char text[65536];
  npMapToCSV(text, sizeof text, kNPmapGlobals, data);
  EXPECT_EQ(std::string(text).find("legend"), std::string::npos);
}

// An item of a later Kelp, or a legend line that does not read, is skipped
// with the warning of any unknown line, and the rest of the table applies.
TEST_F(NPglobalsTest, UnreadableLegendLinesAreSkippedLikeUnknownItems) {
  const std::string good = "1,\"np_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"3\"\n";
  // Three ways to be unreadable: a colour kind that is not known, a category whose colour is not a
  // number, and an item name that the table does not have.
  const char* lines[] = {
      "30,\"np_legend\",0,\"legend_color\",\"s\",1,\"legend\",\"\",\"spiral;x\"\n",
      "31,\"np_legend\",0,\"legend_category\",\"s\",1,\"legend\",\"\",\"red;4\"\n",
      "32,\"np_legend\",0,\"legend_opacity\",\"s\",1,\"legend\",\"\",\"0.5\"\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    data = npNewTestData();
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(good + line), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data->io.gl.alphaMode, 3);
    EXPECT_TRUE(capture.HasPrefix("warn 8326 - "));
    // A legend line that fails must not leave a half-made legend behind: the colour kind stays at
    // none, so no mapping appears that the file did not fully describe.
    EXPECT_EQ(data->map.legend.colorKind, kNPlegendColorNone);
  }
}
