// The user guide against the program: every key it lists does what the key
// table says, every bound key is listed, the tools are the program's tools,
// and the example tables load.
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "app/npcmdline.h"
#include "console/npconsole.h"
#include "input/npkey.h"
#include "input/npmouse.h"
#include "io/csv/npfile.h"
#include "render/nphud.h"
#include "scene/npnode.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

// The guide is found under the folder in KELP_TEST_SOURCE, or under the working directory when
// that is unset, so a run by hand without it must start at the source root.
std::string npUsageText() {
  const char* source = std::getenv("KELP_TEST_SOURCE");
  return npReadText(std::string(source ? source : ".") + "/docs/USAGE.md");
}

// The rows of the first table after a marker line, split into trimmed cells.
std::vector<std::vector<std::string>> npTableAfter(const std::string& text, const std::string& marker) {
  std::vector<std::vector<std::string>> rows;
  size_t at = text.find(marker);
  // A marker missing from the guide gives no rows, which the callers' row-count checks turn into a
  // failure.
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at));
  std::string line;
  // Drops the rest of the marker's own line, so the search for the table starts on the line below
  // it.
  std::getline(in, line);
  bool started = false;
  while (std::getline(in, line)) {
    if (line.rfind("|", 0) != 0) {
      // Prose between the marker and the table is skipped, but once a row has been read the first
      // line without a leading bar ends the table.
      if (started) break;
      continue;
    }
    started = true;
    std::vector<std::string> cells;
    std::string cell;
    // The leading bar is cut off so that cells[0] is the first column: "| Tab | 5 |" gives "Tab"
    // and "5", and nothing follows the closing bar to make a third cell.
    std::istringstream cols(line.substr(1));
    while (std::getline(cols, cell, '|')) {
      size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      // A blank cell has no first non-space character, and substr from npos would throw, so it
      // becomes an empty string and keeps its column.
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    rows.push_back(cells);
  }
  // Header and the separator line.
  if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);
  return rows;
}

// A key as the guide names it, to its key index.
int npGuideKeyIndex(const std::string& name) {
  // The second number picks the key table, because the same code means different keys in each: 100
  // is the letter d as a character but Left as a special key.
  static const std::map<std::string, std::pair<int, int>> kNamed = {
      {"Tab", {'\t', kNPkeyTableChar}},       {"Enter", {'\r', kNPkeyTableChar}},
      {"Esc", {27, kNPkeyTableChar}},         {"Space", {' ', kNPkeyTableChar}},
      {"Delete", {127, kNPkeyTableChar}},     {"Backspace", {8, kNPkeyTableChar}},
      {"Equals (=)", {'=', kNPkeyTableChar}}, {"Minus (-)", {'-', kNPkeyTableChar}},
      {"Comma (,)", {',', kNPkeyTableChar}},  {"Period (.)", {'.', kNPkeyTableChar}},
      {"Backslash", {'\\', kNPkeyTableChar}}, {"Grave accent (~)", {'`', kNPkeyTableChar}},
      {"F1", {1, kNPkeyTableSpecial}},        {"F2", {2, kNPkeyTableSpecial}},
      {"F3", {3, kNPkeyTableSpecial}},
      {"F4", {4, kNPkeyTableSpecial}},        {"F5", {5, kNPkeyTableSpecial}},
      {"F6", {6, kNPkeyTableSpecial}},
      {"Left", {100, kNPkeyTableSpecial}},
      {"Up", {101, kNPkeyTableSpecial}},      {"Right", {102, kNPkeyTableSpecial}},
      {"Down", {103, kNPkeyTableSpecial}},    {"Home", {106, kNPkeyTableSpecial}},
      {"End", {107, kNPkeyTableSpecial}},
  };
  auto it = kNamed.find(name);
  if (it != kNamed.end()) return npKeyToIndex(it->second.first, it->second.second);
  // The guide may print letters in upper case; they are looked up in lower case. The cast keeps a
  // byte above 127 from reaching tolower as a negative value.
  if (name.size() == 1) return npKeyToIndex(std::tolower(static_cast<unsigned char>(name[0])), kNPkeyTableChar);
  return -2;
}

// Checks both directions: the first loop compares each listed key with the key map and collects
// its index, and the second walks the whole map for bound keys that were not collected.
TEST_F(NPdataTest, GuideListsEveryKeyWithItsCommand) {
  auto rows = npTableAfter(npUsageText(), "checks this table against the program's key table");
  ASSERT_GT(rows.size(), 40u);
  std::set<int> listed;
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 3u);
    // Several keys are separated by ", " (a lone comma is the Comma key).
    std::vector<std::string> names;
    // For "Delete, Backspace" the separator is at 6, so the first name is "Delete" and the next
    // search starts at 8. "Comma (,)" stays whole because its comma has no space after it.
    for (size_t from = 0;;) {
      size_t sep = row[0].find(", ", from);
      names.push_back(row[0].substr(from, sep == std::string::npos ? std::string::npos : sep - from));
      if (sep == std::string::npos) break;
      from = sep + 2;
    }
    for (const std::string& key : names) {
      int index = npGuideKeyIndex(key);
      // This has to stop the test, since a negative index would read outside the map on the next
      // line.
      ASSERT_GE(index, 0) << "the guide names an unknown key: " << key;
      EXPECT_EQ(data->io.key.map[1][index], std::atoi(row[1].c_str())) << key;
      listed.insert(index);
    }
  }
  for (int index = 0; index < kNPkeyMapSize; index++) {
    // A zero entry counts as an unbound key and need not be listed.
    if (!data->io.key.map[1][index]) continue;
    EXPECT_TRUE(listed.count(index)) << "key index " << index << " is not in the guide";
  }
}

TEST(NPusageGuide, FlagsAreThoseTheProgramKnows) {
  auto rows = npTableAfter(npUsageText(), "checks these flags against the program's flag list");
  ASSERT_GE(rows.size(), 7u);
  std::set<int> seen;
  for (const auto& row : rows) {
    // `-f PATH`, or several forms: `-v`, `--version`
    std::istringstream forms(row[0]);
    // Splitting "`-v`, `--version`" at the backticks gives an empty piece, "-v", ", " and
    // "--version"; the check below drops the empty piece and the separator.
    for (std::string form; std::getline(forms, form, '`');) {
      if (form.empty() || form[0] == ',' || form[0] == ' ') continue;
      // Cuts off the argument, so "-f PATH" is classified as "-f"; a flag without a space is kept
      // whole.
      std::string flag = form.substr(0, form.find(' '));
      int kind = npCmdLineClassify(flag.c_str());
      EXPECT_NE(kind, kNPflagUnknown) << flag;
      seen.insert(kind);
    }
  }
  // Every flag the program acts on is explained.
  for (int kind : {kNPflagMapItem, kNPflagURL, kNPflagFile, kNPflagPorts, kNPflagOSC, kNPflagHelp, kNPflagVersion,
                   kNPflagImportMap, kNPflagCapture, kNPflagFrames, kNPflagRender, kNPflagSize, kNPflagHud,
                   kNPflagLayout})
    EXPECT_TRUE(seen.count(kind)) << "flag kind " << kind;
}

// The `quoted` forms of a table cell.
std::vector<std::string> npQuotedForms(const std::string& cell) {
  std::vector<std::string> forms;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    forms.push_back(cell.substr(open + 1, close - open - 1));
    // Moves on to the closing backtick so that the next search begins after it; otherwise that
    // backtick would be taken as the opening of another form.
    open = close;
  }
  return forms;
}

TEST_F(NPdataTest, GuideConsoleCommandsAreCommands) {
  auto rows = npTableAfter(npUsageText(), "runs these commands through the console");
  ASSERT_GE(rows.size(), 8u);
  data->ctrl.startup = 0;
  // Commands refuse to run before start-up has finished.
  bool wasInitialized = gNPinitialized;
  gNPinitialized = true;
  for (const auto& row : rows) {
    for (const std::string& command : npQuotedForms(row[0])) {
      // Those two reach outside the scene (a folder walk, the network).
      if (command.rfind("fileviz", 0) == 0 || command == "gitviz") continue;
      for (int i = 0; i < 3; i++) npNodeNew(kNodePin, nullptr, data);
      NPconsole* console = &data->io.gl.hud.console;
      std::snprintf(console->input, sizeof console->input, "%s", command.c_str());
      console->inputLength = static_cast<int>(command.size());
      NPmsgCapture posts;
      npConsoleCommand(console, data);
      // Only a post starting with "Unknown" fails, so a command that is recognised but complains
      // about something else still passes.
      EXPECT_FALSE(posts.HasPrefix("Unknown")) << command;
    }
  }
  // The flag is global and outlives this test. The loop uses EXPECT, which does not return early;
  // an ASSERT there could skip this line and leave the flag changed for later tests.
  gNPinitialized = wasInitialized;
}

TEST(NPusageGuide, ToolsAreTheProgramsTools) {
  auto rows = npTableAfter(npUsageText(), "checks these names against the program's tool list");
  ASSERT_EQ(rows.size(), 18u);
  for (const auto& row : rows) {
    int tool = std::atoi(row[0].c_str());
    std::string name = npToolName(tool);
    // Table cells are already trimmed, so trailing spaces in the program's name must go too. An
    // all-blank name becomes empty, since npos + 1 wraps to 0.
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(row[1], name) << "tool " << tool;
  }
}

// The code block after a marker line.
std::string npCodeAfter(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  size_t open = text.find("```csv\n", at);
  size_t close = text.find("```", open + 7);
  // Both searches are checked only here: if open is npos, open + 7 wraps to a small offset and
  // close may still be found, but the result is thrown away. The 7 is the length of the opening
  // fence with its newline.
  if (open == std::string::npos || close == std::string::npos) return "";
  return text.substr(open + 7, close - open - 7);
}

TEST_F(NPdataTest, GuideExampleTablesLoad) {
  std::string text = npUsageText();
  NPtempDir dir;
  std::string nodes = dir.Write("example.csv", npCodeAfter(text, "The test suite loads this table."));
  std::string tags = dir.Write("tags.csv", npCodeAfter(text, "second table with the header"));
  NPmsgCapture posts;
  ASSERT_EQ(npLoadAnyFile(tags.c_str(), data), 0);
  ASSERT_EQ(npLoadAnyFile(nodes.c_str(), data), 0);
  for (const auto& p : posts.posts()) EXPECT_NE(p.kind, kNPmsgErr) << p.text;

  // Stops the test on any other count, because the pins are then read by position, at 4 and 5
  // behind the fixed roots.
  ASSERT_EQ(data->map.nodeRootCount, 6);  // four fixed roots and the two pins
  NPnode* first = data->map.node[4];
  NPnode* second = data->map.node[5];
  EXPECT_EQ(first->type, kNodePin);
  EXPECT_FLOAT_EQ(first->translate.x, -15.0f);
  EXPECT_FLOAT_EQ(second->translate.x, 10.0f);
  ASSERT_EQ(first->childCount, 2);
  EXPECT_EQ(first->child[0]->geometry, 7);
  NPnode* link = first->child[1];
  EXPECT_EQ(link->type, kNodeLink);
  // The link is a child of the first pin and has the second pin, itself a root, as its own first
  // child, so child pointers followed through a link lead into another root's tree.
  EXPECT_EQ(link->child[0], second);
  ASSERT_TRUE(first->tag && first->tag->title);
  EXPECT_STREQ(first->tag->title, "First");
}

}  // namespace
