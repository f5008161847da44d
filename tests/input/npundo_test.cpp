// Undo and redo of the user's edits, made through the keys, the pointer,
// the console and the tag editor: every step brings the saved scene back
// to the same bytes, alone and in random sequences.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/npconsole.h"
#include "console/npfileset.h"
#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "input/npkey.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "scene/npundo.h"
#include "scene/npupdate.h"
#include "support/nptempdir.h"

namespace {

// The line where two saves first differ, both versions.
std::string npFirstDifference(const std::string& a, const std::string& b) {
  size_t line = 1, from = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    if (a[i] != b[i]) {
      size_t end = a.find('\n', i), endB = b.find('\n', i);
      return "line " + std::to_string(line) + ":\n" + a.substr(from, end - from) + "\n" + b.substr(from, endB - from);
    }
    if (a[i] == '\n') {
      line++;
      from = i + 1;
    }
  }
  return a.size() == b.size() ? "" : "one save ends at line " + std::to_string(line);
}

class NPundoTest : public NPpointerTest {
 protected:
  NPtempDir dir;
  std::vector<int> ids;  // the user's nodes, by ID

  void SetUp() override {
    NPpointerTest::SetUp();
    Build();
  }
  // A fresh scene; the loops of the tests below start over with it.
  void Build() {
    if (!ids.empty()) {
      data = npNewTestData();
      ids.clear();
    }
    data->ctrl.startup = 0;
    data->io.gl.width = 800;
    data->io.gl.height = 500;
    data->io.axisX = data->io.axisY = data->io.axisZ = 1;
    data->io.textureCount = 4;
    // Two trees and a lone root: children, a grandchild, a link between
    // the trees, labels, a channel binding and a selected branch.
    NPnode* a = npNodeNew(kNodePin, nullptr, data);
    NPnode* b = npNodeNew(kNodePin, a, data);
    NPnode* c = npNodeNew(kNodePin, a, data);
    NPnode* d = npNodeNew(kNodePin, b, data);
    NPnode* e = npNodeNew(kNodePin, nullptr, data);
    NPnode* f = npNodeNew(kNodePin, e, data);
    NPnode* g = npNodeNew(kNodePin, nullptr, data);
    npNodeNewLink(c, f, data);
    const char* labels[] = {"Rose", "tulip", "José", "北京", "", "Москва", "iris"};
    NPnode* nodes[] = {a, b, c, d, e, f, g};
    for (int i = 0; i < 7; i++) {
      npTagSetTitle(nodes[i]->tag, labels[i]);
      nodes[i]->recordID = 100 + i;
      nodes[i]->translate.z = static_cast<float>(i);
    }
    d->chInputID = 3;
    e->selected = f->selected = 1;
    for (int id = 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && !npInFixedTree(n, data)) ids.push_back(id);
    // The first target and the update's first frames set what they derive
    // (the orbit distance, the cameras' view vectors); from then on the
    // scene stands until it is edited.
    npUpdateCamTarget(data);
    for (int frame = 0; frame < 3; frame++) npUpdateNodes(data);
  }

  // The node table and the tag table, as a save writes them, but for the
  // camera rows: the camera glides after the current node, frame by frame,
  // which is the view and no edit.
  // A frame passes before each save, as in the program: its update also
  // turns a negative zero of a resting node into a plain one.
  std::string Saved() {
    npUpdateNodes(data);
    std::string nodes = dir / "node.csv", tags = dir / "tag.csv";
    EXPECT_EQ(npSaveNodeFile(nodes.c_str(), data), 1);
    EXPECT_GT(npSaveTagFile(tags.c_str(), data), 0);
    std::string table = npReadText(nodes), kept;
    for (size_t from = 0; from < table.size();) {
      size_t end = table.find('\n', from);
      end = end == std::string::npos ? table.size() : end + 1;
      std::string row = table.substr(from, end - from);
      size_t comma = row.find(',');
      if (row.compare(comma, 3, ",1,") != 0) kept += row;
      from = end;
    }
    return kept + npReadText(tags);
  }

  void Key(int key) {
    npKeyEvent(key, 0, 0, kNPkeyDown, 0, data);
    npKeyEvent(key, 0, 0, kNPkeyUp, 0, data);
  }
  // A motion key held over a few frames.
  void Hold(int key, bool alt = false) {
    data->io.key.modAltLeft = alt;
    npKeyEvent(key, 0, 0, kNPkeyDown, 0, data);
    for (int frame = 0; frame < 4; frame++) npUpdateNodes(data);
    npKeyEvent(key, 0, 0, kNPkeyUp, 0, data);
    data->io.key.modAltLeft = 0;
    npKeyEvent('x', 0, 0, kNPkeyUp, 0, data);  // brings the modifier state up to date
  }
  void Console(const std::string& line) {
    NPconsole* console = &data->io.gl.hud.console;
    npConsoleCmd(console, data);
    for (unsigned char ch : line) npConsoleKey(ch, kNPconsoleKeyChar, data);
    npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
    npConsoleKey(kNPkeyEsc, kNPconsoleKeyChar, data);
  }
  void TypeTag(const std::string& text) {
    data->io.mouse.tool = kNPtoolTag;
    NPconsole* console = &data->io.gl.hud.console;
    npConsoleCmd(console, data);
    for (unsigned char ch : text) npConsoleKey(ch, kNPconsoleKeyChar, data);
    npConsoleKey(kNPkeyEnter, kNPconsoleKeyChar, data);
    npConsoleKey(kNPkeyEsc, kNPconsoleKeyChar, data);
    data->io.mouse.tool = kNPtoolCombo;
  }
  // A press on the current node, a few frames of drag, the release.
  void Drag(int tool) {
    NPnode* node = data->map.currentNode;
    data->io.mouse.tool = tool;
    pickId = node->id;
    npMouseButton(0, 0, 100, 100);
    npSelectNode(node, data);
    mouse().camMode = kNPcamDragLeft;
    mouse().dx = 7;
    mouse().dy = -5;
    for (int frame = 0; frame < 3; frame++) npMouseDragNode(node, data);
    npMouseButton(0, 1, 140, 80);
    pickId = 0;
    data->io.mouse.tool = kNPtoolCombo;
  }
  // A link from the current node to another node, with the Link tool.
  void Relink(int toID) {
    NPnode* from = data->map.currentNode;
    NPnode* to = data->map.nodeID[toID];
    if (!to || to == from) return;
    data->io.mouse.tool = kNPtoolLink;
    for (NPnode* end : {from, to}) {
      npUndoBegin(data);
      npToolClick(end, data);
      npUndoEnd(data);
    }
    data->io.mouse.tool = kNPtoolCombo;
  }

  struct Edit {
    const char* name;
    std::function<void(NPundoTest&)> run;
  };
  static const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"create", [](NPundoTest& t) { t.Key('n'); }},
        {"delete", [](NPundoTest& t) { t.Key('\x7f'); }},
        {"delete selected", [](NPundoTest& t) { t.Console("del selected"); }},
        {"move", [](NPundoTest& t) { t.Hold('d'); }},
        {"rotate", [](NPundoTest& t) { t.Hold('s', true); }},
        {"scale", [](NPundoTest& t) { t.Hold('z'); }},
        {"drag", [](NPundoTest& t) { t.Drag(kNPtoolRotate); }},
        {"colour", [](NPundoTest& t) { t.Key('='); }},
        {"geometry", [](NPundoTest& t) { t.Key('o'); }},
        {"topology", [](NPundoTest& t) { t.Key('j'); }},
        {"texture", [](NPundoTest& t) { t.Key('v'); }},
        {"hide", [](NPundoTest& t) { t.Key('h'); }},
        {"tag text", [](NPundoTest& t) { t.TypeTag("Ünïcode ✓"); }},
        {"relink", [](NPundoTest& t) { t.Relink(t.ids[6]); }},
        {"console new", [](NPundoTest& t) { t.Console("new"); }},
    };
    return edits;
  }
  // Makes a node of the user's current without touching the saved scene.
  void Current(int id) { npSelectNode(data->map.nodeID[id], data); }
  std::vector<int> Alive() {
    std::vector<int> out;
    for (int id = 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && !npInFixedTree(n, data) && n->type == kNodePin) out.push_back(id);
    return out;
  }
};

TEST_F(NPundoTest, EachEditKindUndoesAndRedoesToTheSameBytes) {
  for (const Edit& edit : Edits()) {
    SCOPED_TRACE(edit.name);
    Build();
    Current(ids[1]);  // a child with a child of its own
    std::string before = Saved();
    edit.run(*this);
    std::string after = Saved();
    ASSERT_NE(after, before) << "the edit changed nothing";
    ASSERT_EQ(npUndoSteps(data), 1);
    EXPECT_TRUE(npUndo(data));
    EXPECT_EQ(npFirstDifference(Saved(), before), "");
    EXPECT_TRUE(npRedo(data));
    EXPECT_EQ(npFirstDifference(Saved(), after), "");
    // Ctrl+Z and Ctrl+Shift+Z do the same.
    Key(kNPkeyCtrlZ);
    EXPECT_EQ(Saved(), after);  // Ctrl still up: the key is plain
    data->io.key.modCtrlLeft = 1;
    npKeyEvent(kNPkeyCtrlZ, 0, 0, kNPkeyDown, 0, data);
    EXPECT_EQ(Saved(), before);
    data->io.key.modShiftLeft = 1;
    npKeyEvent(kNPkeyCtrlZ, 0, 0, kNPkeyDown, 0, data);
    EXPECT_EQ(Saved(), after);
    data->io.key.modShiftLeft = data->io.key.modCtrlLeft = 0;
    npKeyEvent('x', 0, 0, kNPkeyUp, 0, data);
    // And so do the console's words, whose own line makes no step.
    Console("undo");
    EXPECT_EQ(npFirstDifference(Saved(), before), "");
    Console("redo");
    EXPECT_EQ(npFirstDifference(Saved(), after), "");
    EXPECT_EQ(npUndoSteps(data), 1);
  }
}

TEST_F(NPundoTest, RandomSequencesUndoAndRedoThroughEveryState) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    Build();
    std::mt19937 random(seed);
    std::vector<std::string> states{Saved()};
    for (int step = 0; step < 24; step++) {
      std::vector<int> alive = Alive();
      if (alive.empty()) break;
      Current(alive[random() % alive.size()]);
      const Edit& edit = Edits()[random() % Edits().size()];
      int steps = npUndoSteps(data);
      edit.run(*this);
      std::string now = Saved();
      // An edit that changed nothing (a node already hidden, a delete that
      // was refused) makes no step.
      if (now == states.back()) {
        EXPECT_EQ(npUndoSteps(data), steps) << edit.name;
        continue;
      }
      ASSERT_EQ(npUndoSteps(data), steps + 1) << edit.name;
      states.push_back(now);
      // Now and then a step back and forth in the middle of the sequence.
      if (random() % 4 == 0) {
        ASSERT_TRUE(npUndo(data));
        ASSERT_EQ(npFirstDifference(Saved(), states[states.size() - 2]), "") << "after " << edit.name;
        ASSERT_TRUE(npRedo(data));
        ASSERT_EQ(npFirstDifference(Saved(), now), "") << "after " << edit.name;
      }
    }
    int steps = static_cast<int>(states.size()) - 1;
    for (int i = steps; i > 0; i--) {
      ASSERT_TRUE(npUndo(data));
      ASSERT_EQ(npFirstDifference(Saved(), states[i - 1]), "") << "undo to state " << i - 1;
    }
    EXPECT_FALSE(npUndo(data));
    for (int i = 1; i <= steps; i++) {
      ASSERT_TRUE(npRedo(data));
      ASSERT_EQ(npFirstDifference(Saved(), states[i]), "") << "redo to state " << i;
    }
    EXPECT_FALSE(npRedo(data));
    // A new edit after an undo drops what could have been redone.
    ASSERT_TRUE(npUndo(data));
    Current(Alive().front());
    Key('=');
    EXPECT_EQ(npRedoSteps(data), 0);
  }
}

TEST_F(NPundoTest, DeletedBranchComesBackWhole) {
  NPnode* root = data->map.nodeID[ids[0]];
  int rootIndex = npGetRootIndex(root, data);
  int count = data->map.nodeCount;
  NPnode* far = data->map.nodeID[ids[5]];  // the link's far end, in the other tree
  int farChildren = far->childCount;
  Current(ids[0]);
  NPmsgCapture capture;
  Key('\x7f');
  ASSERT_EQ(data->map.nodeID[ids[0]], nullptr);
  ASSERT_EQ(far->childCount, farChildren - 1);
  npUndo(data);
  EXPECT_TRUE(capture.Has("Undo: 6 nodes, 0 more to undo"));
  root = data->map.nodeID[ids[0]];
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(data->map.nodeCount, count);
  EXPECT_EQ(data->map.node[rootIndex], root);
  EXPECT_EQ(far->childCount, farChildren);
  NPnode* link = far->child[farChildren - 1];
  ASSERT_EQ(link->type, kNodeLink);
  EXPECT_EQ(link->parent, data->map.nodeID[ids[2]]);
  EXPECT_EQ(link->child[0], far);
  EXPECT_STREQ(data->map.nodeID[ids[3]]->tag->title, "北京");
  EXPECT_EQ(data->map.nodeID[ids[3]]->chInputID, 3);
  EXPECT_EQ(data->map.nodeID[ids[3]]->parent, data->map.nodeID[ids[1]]);
}

TEST_F(NPundoTest, OnlyBracketedLocalEditsAreRecorded) {
  Current(ids[1]);
  // A command from OSC or another Kelp runs outside any bracket.
  npCtrlCommand(kNPcmdColorNext, data);
  EXPECT_EQ(npUndoSteps(data), 0);
  // So does what arrives while a drag is open, when the sender pauses.
  npUndoBegin(data);
  npUndoPause(true, data);
  npCtrlCommand(kNPcmdColorNext, data);
  npUndoPause(false, data);
  npUndoEnd(data);
  EXPECT_EQ(npUndoSteps(data), 0);
  // Looking around changes no node of the scene and makes no step.
  data->io.mouse.pickMode = kNPmodeCamera;
  npSelectNode(data->map.currentCam, data);
  Hold('d');
  EXPECT_EQ(npUndoSteps(data), 0);
  // Nor does selecting: a click of the Select tool, all pins and none.
  data->io.mouse.pickMode = kNPmodePin;
  data->io.mouse.tool = kNPtoolSelect;
  pickId = ids[6];
  npMouseButton(0, 0, 100, 100);
  npMouseButton(0, 1, 100, 100);
  ASSERT_EQ(data->map.nodeID[ids[6]]->selected, 1);
  Key('`');
  Key('`');
  EXPECT_EQ(npUndoSteps(data), 0);
  NPmsgCapture capture;
  EXPECT_FALSE(npUndo(data));
  EXPECT_TRUE(capture.Has("Nothing to undo"));
}

// What another Kelp or a controller changed after an edit stays through
// its undo and redo: only what the edit changed goes back and forth.
TEST_F(NPundoTest, UndoKeepsWhatOthersChangedSince) {
  Current(ids[1]);
  NPnode* b = data->map.nodeID[ids[1]];
  NPfloatXYZ at = b->translate;
  Hold('d');
  NPfloatXYZ moved = b->translate;
  ASSERT_NE(moved.x, at.x);
  // Outside any step: a colour, a new child, a new label.
  npCtrlCommand(kNPcmdColorNext, data);
  int color = b->colorIndex;
  NPnode* child = npNodeNew(kNodePin, b, data);
  npTagSetTitle(b->tag, "renamed elsewhere");
  ASSERT_TRUE(npUndo(data));
  EXPECT_EQ(b->translate.x, at.x);
  EXPECT_EQ(b->colorIndex, color);
  EXPECT_STREQ(b->tag->title, "renamed elsewhere");
  ASSERT_EQ(b->childCount, 2);
  EXPECT_EQ(b->child[1], child);
  ASSERT_TRUE(npRedo(data));
  EXPECT_EQ(b->translate.x, moved.x);
  EXPECT_EQ(b->colorIndex, color);
  EXPECT_EQ(b->childCount, 2);
}

TEST_F(NPundoTest, HistoryKeepsTheLastThousandStepsAndALoadClearsIt) {
  Current(ids[6]);
  for (int i = 0; i < kNPundoStepMax + 5; i++) Key(i % 2 ? '=' : '-');
  EXPECT_EQ(npUndoSteps(data), kNPundoStepMax);
  EXPECT_GT(npUndoBytes(data), 0u);
  Saved();
  std::string path = dir / "node.csv";
  NPmsgCapture capture;
  npLoadAnyFile(path.c_str(), data);
  EXPECT_EQ(npUndoSteps(data), 0);
  EXPECT_EQ(npUndoBytes(data), 0u);
  EXPECT_TRUE(capture.Has("The load cleared the undo history"));
  // A load run by a console line takes the line's own step with it.
  Current(ids[6]);
  npUndoBegin(data);
  Key('=');
  npUndoClear(true, data);
  Key('=');
  npUndoEnd(data);
  EXPECT_EQ(npUndoSteps(data), 0);
}

}  // namespace
