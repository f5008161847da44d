// The on-screen console: keys, the command grammar and its replies, the tag
// editor and the rows the HUD shows.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/npconsole.h"
#include "core/nputf8.h"
#include "core/nphooks.h"
#include "render/nphud.h"
#include "input/npctrl.h"
#include "render/nplabels.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

constexpr int kLeft = 123, kRight = 124, kDown = 125, kUp = 126;

class NPconsoleTest : public NPdataTest {
 protected:
  // Console lines end in control commands, which need a started Kelp.
  void SetUp() override {
    NPdataTest::SetUp();
    wasInitialized_ = gNPinitialized;
    gNPinitialized = true;
    capture.Clear();
  }
  void TearDown() override { gNPinitialized = wasInitialized_; }
  NPconsole& Console() { return data->io.gl.hud.console; }
  std::string Input() { return Console().input; }

  void Open() { npConsoleCmd(&Console(), data); }
  void Type(const std::string& text) {
    for (unsigned char c : text) npConsoleKey(c, kNPconsoleKeyChar, data);
  }
  void Arrow(int code) { npConsoleKey(code, kNPconsoleKeyArrow, data); }
  // Opens the command console, types the line, presses Enter; returns the
  // posts of the command alone.
  std::vector<NPpost> Run(const std::string& line) {
    if (Console().mode != kNPconsoleCmd) Open();
    Type(line);
    capture.Clear();
    npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
    return capture.posts();
  }
  std::vector<std::string> Replies(const std::string& line) {
    std::vector<std::string> texts;
    for (const auto& p : Run(line)) texts.push_back(p.text);
    return texts;
  }
  bool Replied(const std::string& line, const std::string& reply) {
    for (const auto& r : Replies(line))
      if (r == reply) return true;
    return false;
  }

  // Root pins, each with `children` child pins; returns the roots.
  std::vector<NPnode*> Pins(int roots, int children) {
    std::vector<NPnode*> made;
    for (int r = 0; r < roots; r++) {
      NPnode* root = npNodeNew(kNodePin, nullptr, data);
      for (int c = 0; c < children; c++) npNodeNew(kNodePin, root, data);
      made.push_back(root);
    }
    return made;
  }
  std::vector<int> SelectedIDs() {
    std::vector<int> ids;
    for (int id = 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && n->selected) ids.push_back(id);
    return ids;
  }

  NPmsgCapture capture;
  bool wasInitialized_ = false;
};

//------------------------------------------------------------------------------
// Opening, closing and the input line

TEST_F(NPconsoleTest, OpensWithItsHeaderAndLeavesWithEscape) {
  Open();
  EXPECT_EQ(Console().mode, kNPconsoleCmd);
  EXPECT_EQ(Console().visible, 1);
  ASSERT_GE(capture.posts().size(), 3u);
  EXPECT_EQ(capture.posts()[0].text, "+------------------------ COMMAND CONSOLE --------------------------+");
  EXPECT_EQ(capture.posts()[1].text, "+------- Type 'help' and press Enter to get list of commands -------+");
  EXPECT_EQ(capture.posts()[2].text, ">");
  EXPECT_EQ(capture.posts()[0].kind, kNPmsgConsole);

  capture.Clear();
  npConsoleKey(kNPkeyEsc, kNPconsoleKeyChar, data);
  EXPECT_EQ(Console().mode, kNPconsoleMessage);
  EXPECT_EQ(Console().visible, 0);
  ASSERT_EQ(capture.posts().size(), 2u);
  EXPECT_EQ(capture.posts()[0].text, "Leave Console");
  EXPECT_EQ(capture.posts()[1].text, "Keyboard: Game Mode");
  // Closed, the console takes no keys.
  Type("x");
  EXPECT_EQ(Input(), "");
}

TEST_F(NPconsoleTest, EditingKeys) {
  Open();
  Type("abc");
  Arrow(kLeft);
  Type("X");
  EXPECT_EQ(Input(), "abXc");
  EXPECT_EQ(Console().cursor, 3);
  npConsoleKey(8, kNPconsoleKeyChar, data);  // Backspace
  EXPECT_EQ(Input(), "abc");
  npConsoleKey(127, kNPconsoleKeyChar, data);  // Delete, forward
  EXPECT_EQ(Input(), "ab");
  for (int i = 0; i < 5; i++) Arrow(kRight);  // clamped at the end
  EXPECT_EQ(Console().cursor, 2);
  for (int i = 0; i < 5; i++) Arrow(kLeft);
  EXPECT_EQ(Console().cursor, 0);
  npConsoleKey(8, kNPconsoleKeyChar, data);  // nothing before the cursor
  EXPECT_EQ(Input(), "ab");
  // Braces are text; only the arrow kind moves the cursor.
  Type("{|}~");
  EXPECT_EQ(Input(), "{|}~ab");
  // Control characters other than Tab are not text.
  npConsoleKey(3, kNPconsoleKeyChar, data);
  npConsoleKey(9, kNPconsoleKeyChar, data);
  EXPECT_EQ(Input(), "{|}~\tab");
}

TEST_F(NPconsoleTest, SelectedInputIsReplacedOrCleared) {
  Open();
  Type("old line");
  Console().inputSelected = 1;
  Type("n");
  EXPECT_EQ(Input(), "n");
  EXPECT_EQ(Console().inputSelected, 0);

  Type("ew");
  Console().inputSelected = 1;
  npConsoleKey(8, kNPconsoleKeyChar, data);
  EXPECT_EQ(Input(), "");

  Type("abc");
  Console().inputSelected = 1;
  Arrow(kLeft);  // without shift: to the start, selection dropped
  EXPECT_EQ(Console().cursor, 0);
  EXPECT_EQ(Console().inputSelected, 0);
  EXPECT_EQ(Input(), "abc");
}

TEST_F(NPconsoleTest, InputHoldsAtMost4094Characters) {
  Open();
  Type(std::string(5000, 'x'));
  EXPECT_EQ(Console().inputLength, 4094);
  EXPECT_EQ(Input().size(), 4094u);
  // Inserting inside a full line lets the last character fall off.
  for (int i = 0; i < 10; i++) Arrow(kLeft);
  Type("y");
  EXPECT_EQ(Console().inputLength, 4094);
  EXPECT_EQ(Input()[4084], 'y');
  // A very long line is answered like any other and quotes 20 characters.
  auto replies = Replies("");
  EXPECT_EQ(replies.front(), ">" + std::string(76, 'x') + "...");
  EXPECT_EQ(replies[1], "Unknown Command: " + std::string(20, 'x'));
  EXPECT_EQ(Input(), "");
}

TEST_F(NPconsoleTest, ArrowsUpAndDownRunTheLine) {
  Open();
  Type("bogus");
  capture.Clear();
  Arrow(kUp);
  EXPECT_TRUE(capture.Has("Unknown Command: bogus"));
  EXPECT_EQ(Input(), "");
  Type("other");
  capture.Clear();
  Arrow(kDown);
  EXPECT_TRUE(capture.Has("Unknown Command: other"));
}

// Rows the HUD shows: the input wraps ">" + 79, then 80 a row, under the
// newest messages; prompt lines stand for the input row.
TEST_F(NPconsoleTest, InputRowsWrapAndFollowTheCursor) {
  Open();
  Type(std::string(79, 'a') + std::string(80, 'b') + "cc");
  NPconsole& c = Console();
  ASSERT_EQ(c.inputRowCount, 3);
  EXPECT_EQ(std::string(c.inputRow[0]), ">" + std::string(79, 'a'));
  EXPECT_EQ(std::string(c.inputRow[1]), std::string(80, 'b'));
  EXPECT_EQ(std::string(c.inputRow[2]), "cc");
  EXPECT_EQ(c.cursorRow, 2);
  EXPECT_EQ(c.cursorColumn, 2);

  std::strcpy(c.line[0], "older");
  std::strcpy(c.line[1], "newest");
  std::strcpy(c.line[2], ">");
  c.lineIndex = 2;
  const char* rows[5];
  int cursor = -1;
  ASSERT_EQ(npConsoleViewRows(&c, rows, 5, &cursor), 5);
  EXPECT_STREQ(rows[0], "cc");
  EXPECT_STREQ(rows[2], c.inputRow[0]);
  EXPECT_STREQ(rows[3], "newest");
  EXPECT_STREQ(rows[4], "older");
  EXPECT_EQ(cursor, 0);

  // One row shown (level 1): the cursor's row, wherever it is.
  for (int i = 0; i < 100; i++) Arrow(kLeft);
  ASSERT_EQ(npConsoleViewRows(&c, rows, 1, &cursor), 1);
  EXPECT_EQ(c.cursorRow, 0);
  EXPECT_STREQ(rows[0], c.inputRow[0]);
  EXPECT_EQ(cursor, 0);
}

//------------------------------------------------------------------------------
// Grammar

struct NPreplyCase {
  const char* line;
  const char* reply;
};

TEST_F(NPconsoleTest, EveryRefusalIsAnswered) {
  Pins(2, 1);
  const NPreplyCase cases[] = {
      {"hello", "Unknown Command: hello"},
      {"a command that is far too long", "Unknown Command: a command that is fa"},
      {"Help", "Unknown Command: Help"},  // case-sensitive
      {"sel", "Unknown Command: sel"},
      {"delx", "Unknown Command: delx"},
      {"new cam", "Unknown Parameter: new cam"},
      {"new ", "Unknown Parameter: new "},
      {"newt", "Unknown Parameter: newt"},
      {"pick x", "Unknown: pick x"},
      {"pick -3", "Unknown: pick -3"},
      {"pick 99999999999999", "Out of Range: pick 99999999999999"},
      {"sel next", "Unknown: sel next"},
      {"sel prev", "Unknown: sel prev"},
      {"sel ", "Unknown: sel "},
      {"sel -5", "Unknown: sel -5"},
      {"sel 5:3", "Unknown Range: sel 5:3"},
      {"sel 5--3", "Unknown Range: sel 5--3"},
      {"sel 9:abc", "Unknown Range: sel 9:abc"},
      {"sel branch", "Unknown: sel branch"},
      {"sel branch=x", "Unknown: sel branch=x"},
      {"sel branch=3:1", "Unknown Range: sel branch=3:1"},
      {"sel not 3", "parsing under construction: err 'not'"},
      {"sel !3", "parsing under construction: err 'not'"},
      {"sel or", "parsing under construction: 'or'"},
      {"sel || 2", "parsing under construction: 'or'"},
      {"sel and", "parsing under construction: 'and'"},
      {"sel && 1", "parsing under construction: 'and'"},
      {"del foo", "Unknown: del foo"},
      {"del 9-2", "Unknown Range: del 9-2"},
      {"fileviz/tmp", "Unknown Command: fileviz/tmp"},
      // Keys are Latin-1 characters, kept as UTF-8; a C1 control is no text.
      {"\xff\xfe\x80 bytes", "Unknown Command: \xc3\xbf\xc3\xbe bytes"},
  };
  int before = data->map.nodeCount;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto replies = Replies(c.line);
    bool found = false;
    for (const auto& r : replies) found = found || r == c.reply;
    EXPECT_TRUE(found) << (replies.size() > 1 ? replies[1] : "no reply");
    EXPECT_EQ(replies.back(), ">");  // every reply ends with the prompt
  }
  EXPECT_EQ(data->map.nodeCount, before);  // no refusal changed the scene
  EXPECT_TRUE(SelectedIDs().empty());
}

TEST_F(NPconsoleTest, HelpShowsTheBoxAndRaisesTheLevel) {
  auto replies = Replies("help");
  ASSERT_EQ(replies.size(), 1u + 27u + 1u);  // echo, box, prompt
  EXPECT_EQ(replies[1], "+---------------------- Command Console Help -----------------------+");
  EXPECT_EQ(replies[27], "+-------------------------------------------------------------------+");
  for (size_t i = 1; i < 28; i++) EXPECT_EQ(replies[i].size(), 69u) << replies[i];
  EXPECT_EQ(Console().level, 3);
  Console().level = 1;
  EXPECT_EQ(Replies("?").size(), 29u);
  EXPECT_EQ(Console().level, 3);
}

TEST_F(NPconsoleTest, KeysPrintsTheKeyHelpLineByLine) {
  auto saved = npHooks().keyHelpText;
  npHooks().keyHelpText = [](NPdata*) { return "Keys\n  A          move -x (hold)\nTools\n   1 Select"; };
  Console().level = 1;
  testing::internal::CaptureStdout();
  auto replies = Replies("keys");
  std::string out = testing::internal::GetCapturedStdout();
  npHooks().keyHelpText = saved;
  EXPECT_EQ(replies, (std::vector<std::string>{">keys", "Keys", "  A          move -x (hold)", "Tools", "   1 Select", ">"}));
  EXPECT_NE(out.find("Keys\n  A          move -x (hold)\nTools\n   1 Select\n"), std::string::npos) << out;
  EXPECT_EQ(Console().level, 3);
  // Only the word itself: more after it is another command.
  EXPECT_TRUE(Replied("keys x", "Unknown Command: keys x"));
}

TEST_F(NPconsoleTest, SelectByIdRangeAndBranch) {
  auto roots = Pins(3, 2);  // ids r, r+1, r+2 per tree
  int first = roots[0]->id;
  std::string range = "sel " + std::to_string(first + 1) + "-" + std::to_string(first + 3);
  EXPECT_TRUE(Replied(range, "Selected 3 nodes"));
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{first + 1, first + 2, first + 3}));
  EXPECT_EQ(data->map.currentNode->id, first + 3);

  EXPECT_TRUE(Replied("sel none", "Select NONE"));
  EXPECT_TRUE(SelectedIDs().empty());  // and the current node stays unmarked

  // A single id selects and makes it current; the colon form, blanks before.
  Replies("sel   " + std::to_string(first + 4));
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{first + 4}));
  Replies("select none");
  Replies("sel " + std::to_string(first) + ":" + std::to_string(first));
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{first}));
  Replies("sel none");

  // Every node of level 1 (pins, preset cameras), but HUD items are not scene nodes.
  int level1 = 0, scene = 0;
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* n = data->map.nodeID[id];
    if (!n || n->type == kNodeHUD) continue;
    scene++;
    if (n->branchLevel == 1) level1++;
  }
  EXPECT_TRUE(Replied("sel branch=1", "Selected " + std::to_string(level1) + " nodes with branch_level 1 to 1"));
  EXPECT_EQ(SelectedIDs().size(), static_cast<size_t>(level1));
  for (int id : SelectedIDs()) EXPECT_EQ(data->map.nodeID[id]->branchLevel, 1);
  EXPECT_TRUE(data->map.currentNode->selected);
  Replies("sel none");

  // Ranges far past the last id, and numbers past int, end at once.
  EXPECT_TRUE(Replied("sel 1-99999999999999999999", "Selected " + std::to_string(scene) + " nodes"));
}

TEST_F(NPconsoleTest, PickMakesCurrentWithoutSelecting) {
  auto roots = Pins(2, 1);
  Replies("pick " + std::to_string(roots[1]->id));
  EXPECT_EQ(data->map.currentNode, roots[1]);
  EXPECT_TRUE(SelectedIDs().empty());
  // A deleted id leaves the camera current.
  int gone = roots[0]->id;
  npNodeDelete(roots[0], data);
  EXPECT_TRUE(Replied("pick " + std::to_string(gone), "No node id: " + std::to_string(gone)));
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
}

TEST_F(NPconsoleTest, SelectFirstLastParentChild) {
  Replies("sel last");  // no user roots: the camera, never a fixed root
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
  auto roots = Pins(3, 1);
  Replies("sel first");
  EXPECT_EQ(data->map.currentNode, roots[0]);
  Replies("sel last");
  EXPECT_EQ(data->map.currentNode, roots[2]);
  Replies("sel child");
  EXPECT_EQ(data->map.currentNode, roots[2]->child[0]);
  Replies("sel parent");
  EXPECT_EQ(data->map.currentNode, roots[2]);
  EXPECT_EQ(SelectedIDs().size(), 3u);  // first, last (twice) and the child
}

TEST_F(NPconsoleTest, NewSwitchesToTheTypeFirst) {
  data->io.mouse.pickMode = kNPmodeCamera;
  int pins = data->map.nodeRootCount;
  Replies("new");
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodePin);
  EXPECT_EQ(data->map.nodeRootCount, pins + 1);
  EXPECT_EQ(data->map.currentNode->type, kNodePin);

  int grids = data->map.node[kNProotGrid]->childCount;
  Replies("new grid");
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodeGrid);
  EXPECT_EQ(data->map.node[kNProotGrid]->childCount, grids + 1);

  int cameras = data->map.node[kNProotCamera]->childCount;
  Replies("new camera");
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodeCamera);
  EXPECT_EQ(data->map.currentNode->type, kNodeCamera);
  EXPECT_EQ(data->map.node[kNProotCamera]->childCount, cameras + 1);
}

TEST_F(NPconsoleTest, DeleteAllRangesAndTheCurrentNode) {
  auto roots = Pins(4, 2);
  // An id names what is deleted, whatever node is current.
  npSelectNode(roots[0], data);
  int target = roots[2]->id;
  EXPECT_TRUE(Replied("del " + std::to_string(target), "Deleted 3 nodes"));
  EXPECT_EQ(data->map.nodeID[target], nullptr);
  EXPECT_NE(data->map.nodeID[roots[0]->id], nullptr);

  // The fixed trees (presets, grids, HUD) in a range are left alone.
  int fixedCount = data->map.nodeCount - 9;
  Replies("del 1-" + std::to_string(roots[1]->id + 2));
  EXPECT_EQ(data->map.nodeCount, fixedCount + 3);

  Replies("delete");  // the current node
  EXPECT_EQ(data->map.nodeCount, fixedCount);

  Pins(5, 3);
  Replies("del all");
  EXPECT_EQ(data->map.nodeRootCount, 4);
  EXPECT_EQ(data->map.nodeCount, fixedCount);
  Pins(2, 0);
  Replies("delete *");
  EXPECT_EQ(data->map.nodeRootCount, 4);
}

// Bulk deletes post one summary; one node keeps its lines.
TEST_F(NPconsoleTest, BulkDeletesPostOneSummary) {
  struct Case {
    std::string line;
    bool perNode;  // the per-node lines are posted
  };
  const Case cases[] = {{"del all", false}, {"del *", false}, {"delete all", false}, {"del 1:100000", false},
                        {"del 1-100000", false}, {"one", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<NPnode*> roots = Pins(4, 3);
    int before = data->map.nodeCount;
    std::string line = c.line == "one" ? "del " + std::to_string(roots[0]->id) : c.line;
    std::vector<std::string> replies = Replies(line);
    int gone = before - data->map.nodeCount;
    EXPECT_EQ(gone, c.perNode ? 4 : 16);
    int perNode = 0;
    for (const std::string& r : replies)
      perNode += r.rfind("Delete id: ", 0) == 0 || r.rfind("Delete Child id: ", 0) == 0 || r.rfind("id: ", 0) == 0;
    EXPECT_EQ(perNode, c.perNode ? 2 + 3 * 3 : 0);
    EXPECT_NE(std::find(replies.begin(), replies.end(), "Deleted " + std::to_string(gone) + " nodes"), replies.end());
    Replies("del all");
  }
}

TEST_F(NPconsoleTest, FindSelectsAndStepsThroughMatches) {
  auto roots = Pins(4, 1);
  const char* labels[] = {"Maple", "oak", "maple syrup", "Sugar MAPLE"};
  for (int i = 0; i < 4; i++) npTagSetTitle(roots[i]->tag, labels[i]);
  std::string first = std::to_string(roots[0]->id);
  EXPECT_TRUE(Replied("find   maple  ", "find: 3 nodes match \"maple\", the first is id " + first));
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{roots[0]->id, roots[2]->id, roots[3]->id}));
  EXPECT_EQ(data->map.currentNode, roots[0]);
  EXPECT_TRUE(Replied("find next", "find: 2 of 3 \"maple\", id " + std::to_string(roots[2]->id)));
  EXPECT_TRUE(Replied("find prev", "find: 1 of 3 \"maple\", id " + first));
  EXPECT_TRUE(Replied("find prev", "find: 3 of 3 \"maple\", id " + std::to_string(roots[3]->id)));
  EXPECT_EQ(data->map.currentNode, roots[3]);

  // Quotes search for the words the steps use, and keep blanks.
  npTagSetTitle(roots[1]->tag, "oak next door");
  EXPECT_TRUE(Replied("find \"next\"", "find: 1 node matches \"next\", the first is id " + std::to_string(roots[1]->id)));
  EXPECT_TRUE(Replied("find \" door\"", "find: 1 node matches \" door\", the first is id " + std::to_string(roots[1]->id)));
  EXPECT_TRUE(Replied("find birch", "find: no node matches \"birch\""));
  for (const char* line : {"find", "find   ", "find \"\""})
    EXPECT_TRUE(Replied(line, "find: type find TEXT, find next or find prev")) << line;
  EXPECT_TRUE(Replied("findx", "Unknown Command: findx"));
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{roots[1]->id}));
}

TEST_F(NPconsoleTest, DeleteSelectedTakesBranchesAndLeavesTheRest) {
  auto roots = Pins(4, 2);
  EXPECT_TRUE(Replied("del selected", "No node is selected: nothing deleted"));
  int before = data->map.nodeCount;
  // A root with its branch, a lone child, a child of a selected root, and a
  // preset camera of the fixed trees, which stays.
  roots[0]->selected = 1;
  roots[0]->child[1]->selected = 1;
  roots[2]->child[0]->selected = 1;
  ASSERT_GT(data->map.node[kNProotCamera]->childCount, 0);
  NPnode* camera = data->map.node[kNProotCamera]->child[0];
  camera->selected = 1;
  int goneID = roots[0]->id, keptID = roots[2]->id, childID = roots[2]->child[1]->id;
  std::vector<std::string> replies = Replies("del selected");
  EXPECT_NE(std::find(replies.begin(), replies.end(), "Deleted 4 nodes: 3 selected with their branches"),
            replies.end());
  for (const std::string& r : replies) EXPECT_NE(r.rfind("Delete id: ", 0), 0u) << r;
  EXPECT_EQ(data->map.nodeCount, before - 4);
  EXPECT_EQ(data->map.nodeID[goneID], nullptr);
  EXPECT_NE(data->map.nodeID[keptID], nullptr);
  EXPECT_NE(data->map.nodeID[childID], nullptr);
  EXPECT_EQ(data->map.node[kNProotCamera]->child[0], camera);
  EXPECT_EQ(SelectedIDs(), (std::vector<int>{camera->id}));
}

TEST_F(NPconsoleTest, NewGridAfterDeleteAllMakesAGrid) {
  Pins(3, 1);
  Replies("del all");
  int before = data->map.nodeCount;
  std::vector<NPpost> posts = Run("new grid");
  for (const NPpost& p : posts) EXPECT_NE(p.kind, kNPmsgErr) << p.text;
  ASSERT_EQ(data->map.nodeCount, before + 1);
  EXPECT_EQ(data->map.currentNode->type, kNodeGrid);
}

TEST_F(NPconsoleTest, GitvizRaisesTheFetchRequest) {
  EXPECT_EQ(data->io.github.fetchRequest, 0);
  Replies("gitviz");
  EXPECT_EQ(data->io.github.fetchRequest, 1);
}

TEST_F(NPconsoleTest, DatabaseMenuKeysGoToTheDatabaseConsoleAndEscLeaves) {
  Open();
  Console().mode = kNPconsoleMenu;
  capture.Clear();
  for (char c : std::string("drop x")) npConsoleKey(c, kNPconsoleKeyChar, data);
  npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
  // No server in this test: the database console answers for itself.
  EXPECT_TRUE(capture.Has("Host not connected"));
  EXPECT_EQ(Console().mode, kNPconsoleMenu);
  npConsoleKey(kNPkeyEsc, kNPconsoleKeyChar, data);
  EXPECT_EQ(Console().mode, kNPconsoleMessage);
}

// Random lines of random bytes and lengths, typed into a scene: every one
// is answered with the prompt and the scene stays consistent.
TEST_F(NPconsoleTest, RandomLinesNeverBreakTheConsole) {
  Pins(20, 3);
  std::mt19937 rng(20261221);
  const std::vector<std::string> starts = {"sel ", "del ", "pick ", "new", "sel branch=", "select ", ""};
  for (int i = 0; i < 400; i++) {
    std::string line = starts[rng() % starts.size()];
    int length = static_cast<int>(rng() % (i % 50 == 0 ? 5000 : 12));
    for (int k = 0; k < length; k++) {
      static const char kChars[] = "0123456789:-* allnonebranch=!&|\xff\x80";
      line += kChars[rng() % (sizeof kChars - 1)];
    }
    // Whole deletions are left to their own test.
    if (line.rfind("del ", 0) == 0 && line.find_first_not_of("del ") != std::string::npos &&
        (line[4] == ' ' || line[4] == '*'))
      continue;
    auto replies = Replies(line);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), ">");
  }
  EXPECT_GE(data->map.nodeRootCount, 4);
}

//------------------------------------------------------------------------------
// Tag editor

TEST_F(NPconsoleTest, TagEditorFollowsEveryKeyAndCommits) {
  NPnode* pin = Pins(1, 0)[0];
  npSelectNode(pin, data);
  data->io.mouse.tool = kNPtoolTag;
  Open();
  EXPECT_EQ(Console().mode, kNPconsoleTag);
  EXPECT_TRUE(capture.Has("+------------------------- TEXT TAG EDIT ---------------------------+"));
  // The input mirrors the title, all selected: the first key replaces it.
  EXPECT_EQ(Input(), "id: " + std::to_string(pin->id));
  EXPECT_EQ(Console().inputSelected, 1);
  Type("H");
  EXPECT_STREQ(pin->tag->title, "H");
  Type("i");
  EXPECT_STREQ(pin->tag->title, "Hi");
  EXPECT_EQ(std::string(Console().inputRow[0]), ">record_id: 0");
  EXPECT_EQ(std::string(Console().inputRow[1]), ">Hi");

  npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
  EXPECT_EQ(pin->tagMode, 1);
  EXPECT_EQ(pin->recordID, pin->id);
  EXPECT_EQ(pin->tag->recordID, pin->id);
  EXPECT_EQ(Console().inputSelected, 1);
  // A later tag sync (after any load) keeps the edited title.
  npSyncTags(data);
  EXPECT_STREQ(pin->tag->title, "Hi");

  // The editor holds what a tag can: 333 characters.
  Type(std::string(400, 'z'));
  EXPECT_EQ(std::strlen(pin->tag->title), 333u);
  EXPECT_EQ(Console().inputLength, 333);
  // A full title, selected, is still replaced by the next key.
  npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
  Type("k");
  EXPECT_STREQ(pin->tag->title, "k");
}

// The tag editor on a pin titled with text no key could type.
class NPconsoleTextTest : public NPconsoleTest {
 protected:
  NPnode* EditTitle(const std::string& title) {
    NPnode* pin = Pins(1, 0)[0];
    npTagSetTitle(pin->tag, title.c_str());
    npUpdateTagText(pin->tag);
    npSelectNode(pin, data);
    data->io.mouse.tool = kNPtoolTag;
    Open();
    Arrow(kRight);  // the title is no longer selected, the cursor at its end
    return pin;
  }
  void Key(int key) { npConsoleKey(key, kNPconsoleKeyChar, data); }
  std::string Title(const NPnode* pin) { return pin->tag->title; }
};

TEST_F(NPconsoleTextTest, CursorAndDeletionStepByCharacter) {
  // a, Zhe, a CJK character, an emoji: 1, 2, 3 and 4 bytes.
  NPnode* pin = EditTitle("a\xd0\x96\xe4\xb8\xad\xf0\x9f\x90\x99");
  EXPECT_EQ(Console().cursor, 10);
  Key(8);  // Backspace takes the emoji
  EXPECT_EQ(Title(pin), "a\xd0\x96\xe4\xb8\xad");
  Arrow(kLeft);
  EXPECT_EQ(Console().cursor, 3);
  Key(127);  // Delete takes the CJK character after the cursor
  EXPECT_EQ(Title(pin), "a\xd0\x96");
  Arrow(kLeft);
  Arrow(kLeft);
  EXPECT_EQ(Console().cursor, 0);
  // Latin-1 keys are stored as UTF-8; the cursor moves past both bytes.
  Key(0xfc);
  EXPECT_EQ(Title(pin), "\xc3\xbc" "a\xd0\x96");
  EXPECT_EQ(Console().cursor, 2);
  Arrow(kRight);
  Arrow(kRight);
  Arrow(kRight);
  EXPECT_EQ(Console().cursor, 5);
  Key(0xdf);
  EXPECT_EQ(Title(pin), "\xc3\xbc" "a\xd0\x96\xc3\x9f");
  // The input rows count cells: the prompt and four characters.
  EXPECT_EQ(Console().cursorColumn, 5);
}

TEST_F(NPconsoleTextTest, TheTagLimitCountsBytesAndDropsWholeCharacters) {
  const std::string e = "\xc3\xa9";
  std::string full = "a", fallen = "ba";
  for (int i = 0; i < 166; i++) full += e;
  for (int i = 0; i < 165; i++) fallen += e;
  struct Case {
    const char* what;
    std::string title;
    int lefts;  // cursor moves back from the end
    int key;
    std::string after;
  } cases[] = {
      {"fits exactly", std::string(331, 'z'), 0, 0xe9, std::string(331, 'z') + e},
      {"one byte short: the key is ignored", std::string(332, 'z'), 0, 0xe9, std::string(332, 'z')},
      {"full, typed at the start: the last character falls off whole", full, 167, 'b', fallen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.title.size(), 333u);
    NPnode* pin = EditTitle(c.title);
    for (int i = 0; i < c.lefts; i++) Arrow(kLeft);
    Key(c.key);
    EXPECT_EQ(Title(pin), c.after);
    EXPECT_TRUE(npUtf8Valid(pin->tag->title, std::strlen(pin->tag->title)));
    Key(kNPkeyEsc);
  }
  // A loaded title over the limit is cut before the character that would not fit.
  NPtag* tag = npAllocTag();
  std::string long_title = std::string(332, 'x') + e;
  npTagSetTitle(tag, long_title.c_str());
  EXPECT_EQ(std::string(tag->title), std::string(332, 'x'));
  npFreeTag(tag);
}

TEST_F(NPconsoleTextTest, WideCharactersWrapByCells) {
  std::string cjk;
  for (int i = 0; i < 50; i++) cjk += "\xe4\xb8\xad";
  EditTitle(cjk);
  NPconsole& c = Console();
  // Row 0 is the record line; the prompt and 39 wide characters (78 cells)
  // fill the first input row, as a 40th would need 80.
  ASSERT_EQ(c.inputRowCount, 3);
  EXPECT_EQ(std::string(c.inputRow[1]), ">" + cjk.substr(0, 39 * 3));
  EXPECT_EQ(std::string(c.inputRow[2]), cjk.substr(39 * 3));
  EXPECT_EQ(c.cursorRow, 2);
  EXPECT_EQ(c.cursorColumn, 22);
  // A message line keeps 80 cells, whole characters.
  npConsoleAddLine((cjk + cjk).c_str(), data);
  EXPECT_EQ(std::string(c.line[c.lineIndex]), (cjk + cjk).substr(0, 40 * 3));
}

TEST_F(NPconsoleTest, LabelsCommandSetsTheViewModeAndLeavesTagModes) {
  NPnode* pin = Pins(1, 0)[0];
  pin->tagMode = 2;
  data->io.gl.hud.labelMode = kNPlabelsNear;
  EXPECT_TRUE(Replied("labels", "labels: near"));
  EXPECT_TRUE(Replied("labels all", "labels: all"));
  EXPECT_EQ(data->io.gl.hud.labelMode, kNPlabelsAll);
  EXPECT_TRUE(Replied("labels none", "labels: none"));
  EXPECT_EQ(data->io.gl.hud.labelMode, kNPlabelsNone);
  EXPECT_TRUE(Replied("labels many", "labels: type labels none, labels near or labels all"));
  EXPECT_EQ(data->io.gl.hud.labelMode, kNPlabelsNone);
  EXPECT_TRUE(Replied("labelsx", "Unknown Command: labelsx"));
  // F3's command steps through the modes.
  for (int mode : {kNPlabelsNear, kNPlabelsAll, kNPlabelsNone}) {
    npCtrlCommand(kNPcmdLabels, data);
    EXPECT_EQ(data->io.gl.hud.labelMode, mode);
  }
  EXPECT_EQ(pin->tagMode, 2);
}

TEST_F(NPconsoleTest, TagEditorWithoutATagSaysSo) {
  data->io.mouse.tool = kNPtoolTag;
  data->map.currentNode = nullptr;
  Open();
  capture.Clear();
  Type("a");
  EXPECT_TRUE(capture.Has("err 7894 - no tag"));
}

}  // namespace
