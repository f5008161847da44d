// Keyboard: key indexes, the command table, modifiers, repeats and the
// console route.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/npconsole.h"
#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "input/npkey.h"
#include "render/nphud.h"
#include "scene/npfind.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

namespace {

// Feeds key presses and releases to npKeyEvent, as the window toolkit would, and checks what they
// change: node rates, the current node, modifier flags, the overlay and posted messages. Each
// fixture test starts with one root pin as the current node, so a command has something to act on.
// Characters and special keys travel as separate events through separate tables, hence two pairs
// of helpers. A press and its release are separate calls whose order matters; some tests repeat a
// press without a release to stand for a held key.
class NPkeyTest : public NPinputTest {
 protected:
  void SetUp() override {
    NPinputTest::SetUp();
    pin = npNodeNew(kNodePin, nullptr, data);
    npSelectNode(pin, data);
  }

  void Down(int c) { npKeyEvent(c, 0, 0, kNPkeyDown, 0, data); }
  void Up(int c) { npKeyEvent(c, 0, 0, kNPkeyUp, 0, data); }
  // The same number can mean different keys in the two pairs: 8 has index 52 as a character and
  // index 100 as a special key.
  void SpecialDown(int k) { npKeyEvent(k, 0, 0, kNPspecialDown, 0, data); }
  void SpecialUp(int k) { npKeyEvent(k, 0, 0, kNPspecialUp, 0, data); }

  NPnode* pin = nullptr;
};

// freeglut special key codes.
constexpr int kF1 = 1, kF4 = 4, kLeft = 100, kUp = 101, kRight = 102;

// Table 1 takes character codes and table 2 special key codes. Both characters on one key share an
// index, as '1' and '!' do at 18. Codes without a key, negative codes and an unknown table such as
// 3 give -1.
TEST(NPkeyIndex, CharactersAndSpecialKeys) {
  const struct {
    int key, table, index;
  } cases[] = {
      {'a', 1, 0},    {'A', 1, 0},    {'w', 1, 13},   {'W', 1, 13},  {'1', 1, 18},  {'!', 1, 18},
      {'@', 1, 19},   {'+', 1, 24},   {'=', 1, 24},   {'"', 1, 39},  {'|', 1, 42},  {'~', 1, 50},
      {'`', 1, 50},   {13, 1, 36},    {9, 1, 48},     {' ', 1, 49},  {127, 1, 51},  {8, 1, 52},
      {27, 1, 53},    {'?', 1, 44},   {0, 1, -1},     {200, 1, -1},  {-5, 1, -1},   {kF1, 2, 122},
      {kF4, 2, 118},  {8, 2, 100},    {kLeft, 2, 123}, {kUp, 2, 126}, {kRight, 2, 124}, {103, 2, 125},
      {104, 2, 116},  {107, 2, 119},  {9, 2, -1},     {112, 2, -1},  {'a', 3, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(npKeyToIndex(c.key, c.table), c.index) << c.key << " table " << c.table;
}

// The rows are kinds of event and the columns key indexes: row 1 holds the press commands and row
// 3 the matching release commands. Index 0 is the A key, so its press starts a move and its
// release ends it. A 0 means no command.
TEST_F(NPkeyTest, CommandTableRows) {
  const NPkey& k = data->io.key;
  EXPECT_EQ(k.map[1][0], kNPcmdMoveXMinus);
  EXPECT_EQ(k.map[3][0], kNPcmdMoveXMinusOff);
  EXPECT_EQ(k.map[1][6], kNPcmdScaleRate);
  EXPECT_EQ(k.map[3][6], kNPcmdScaleStop);
  EXPECT_EQ(k.map[1][26], kNPcmdTestGrid);
  EXPECT_EQ(k.map[1][50], kNPcmdSelectAll);
  EXPECT_EQ(k.map[1][125], kNPcmdParent);
  EXPECT_EQ(k.map[3][125], kNPcmdParentOff);
  EXPECT_EQ(k.map[3][7], 0);  // X has no release command
  for (int row : {0, 2, 4, 5, 6, 7})
    for (int i = 0; i < kNPkeyMapSize; i++) ASSERT_EQ(k.map[row][i], 0) << row << " " << i;
}

// Shift or caps lock may change while a key is held, so the release can arrive in the other case.
// Both cases share one index, so 'A' still stops what 'a' started; otherwise the pin would drift
// on.
TEST_F(NPkeyTest, BothCasesOfALetterIssueTheSameCommands) {
  float a = data->ctrl.nudge;
  Down('a');
  EXPECT_FLOAT_EQ(pin->translateRate.x, -a);
  Up('A');
  EXPECT_FLOAT_EQ(pin->translateRate.x, 0.0f);
  Down('A');
  EXPECT_FLOAT_EQ(pin->translateRate.x, -a);
  Up('a');
  EXPECT_FLOAT_EQ(pin->translateRate.x, 0.0f);
}

TEST_F(NPkeyTest, FunctionKeys) {
  NPmsgCapture capture;
  SpecialDown(kF1);
  SpecialUp(kF1);
  EXPECT_EQ(data->io.gl.screenGrab, 0);
  EXPECT_TRUE(capture.posts().empty());
  SpecialDown(kF4);
  EXPECT_EQ(data->io.gl.screenGrab, 1);
}

// The lines of the key help.
std::vector<std::string> npKeyHelpLines(NPdata* data) {
  std::vector<std::string> lines;
  std::istringstream in(npKeyHelpText(data));
  // getline drops the line end, so a line can be compared whole. Blank lines inside the text stay
  // as empty strings, which keeps the offsets from the heading right.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Walks the press row of the table itself, so a newly bound key is checked without a change here.
// It needs a name that no other bound key has, a command name and exactly one line of help.
TEST_F(NPkeyTest, KeyHelpNamesEveryBoundKeyWithItsCommand) {
  const NPkey& k = data->io.key;
  std::vector<std::string> lines = npKeyHelpLines(data);
  std::set<std::string> names;
  int bound = 0;
  for (int index = 0; index < kNPkeyMapSize; index++) {
    int command = k.map[1][index];
    if (!command) continue;
    bound++;
    std::string name = npKeyName(index);
    ASSERT_FALSE(name.empty()) << "key index " << index;
    EXPECT_TRUE(names.insert(name).second) << "two keys named " << name;
    ASSERT_STRNE(npCmdName(command), "") << "command " << command;
    // Name, padding, the command's name; a held key says so.
    char want[96];
    // The name is padded to nine columns, so "A" is followed by nine blanks before the command's
    // name. A key counts as held when it has a release command in row 3.
    std::snprintf(want, sizeof want, "  %-9s %s%s", name.c_str(), npCmdName(command),
                  k.map[3][index] ? " (hold)" : "");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(want)), 1) << want;
  }
  // With an empty table the loop above would pass without checking a key.
  EXPECT_GT(bound, 50);
  // The names read as the keys' caps.
  const struct {
    int key, table;
    const char* name;
  } caps[] = {{'a', kNPkeyTableChar, "A"},  {'\r', kNPkeyTableChar, "Enter"},   {127, kNPkeyTableChar, "Delete"},
              {8, kNPkeyTableChar, "Backspace"}, {'`', kNPkeyTableChar, "`"}, {'[', kNPkeyTableChar, "["},
              {kF1, kNPkeyTableSpecial, "F1"}, {kLeft, kNPkeyTableSpecial, "Left"}};
  for (const auto& c : caps) EXPECT_STREQ(npKeyName(npKeyToIndex(c.key, c.table)), c.name);
  // Both bounds give an empty string and not null, so the -1 of npKeyToIndex can be passed
  // straight on.
  EXPECT_STREQ(npKeyName(-1), "");
  EXPECT_STREQ(npKeyName(kNPkeyIndexMax), "");

  // Then the 18 tools, by number and name, after their heading.
  auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Tools", 0) == 0; });
  ASSERT_NE(heading, lines.end());
  // The heading, a line for each tool from 1 up, and one more line at the end: 20 lines for 18
  // tools. The reads of heading[tool] below stay inside the vector because of this check.
  ASSERT_EQ(lines.end() - heading, 1 + kNPtoolCount - 1 + 1);
  for (int tool = 1; tool < kNPtoolCount; tool++) {
    std::string name = npToolName(tool);
    // Cuts the padding after the name, so the prefix test does not depend on what follows it.
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string& line = heading[tool];
    // A search backwards from position 0 can match only at the start, so this is a prefix test.
    // Numbers are right-aligned: "   9 " and "  10 ".
    EXPECT_EQ(line.rfind((tool < 10 ? "   " : "  ") + std::to_string(tool) + " " + name, 0), 0u) << line;
    EXPECT_NE(line.find(npToolHint(tool)), std::string::npos) << line;
  }
}

TEST_F(NPkeyTest, F1TogglesTheKeyHelpQuietly) {
  NPmsgCapture capture;
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 0);
  SpecialDown(kF1);
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 1);
  SpecialDown(kF1);  // the toolkit's repeat of a held key
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 1);
  SpecialUp(kF1);
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 1);
  SpecialDown(kF1);
  SpecialUp(kF1);
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 0);
  SpecialDown(kF1);
  SpecialUp(kF1);
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 1);
  EXPECT_TRUE(capture.posts().empty());
  // An open console takes the keys: F1 leaves the overlay as it is.
  npConsoleCmd(&data->io.gl.hud.console, data);
  SpecialDown(kF1);
  EXPECT_EQ(data->io.gl.hud.drawKeyHelp, 1);
}

// The two shifted presses move 5 children in all, where plain steps would move 2. After shift is
// released a press moves one child again, from 5 to 6.
TEST_F(NPkeyTest, ShiftedArrowTakesAnAcceleratedStep) {
  for (int i = 0; i < 10; i++) npNodeNew(kNodePin, pin, data);
  pin->childIndex = 0;
  npSelectNode(pin->child[0], data);
  SpecialDown(kNPkeyShiftLeft);
  EXPECT_EQ(data->io.key.modShift, 1);
  SpecialDown(kRight);
  SpecialDown(kRight);  // a toolkit repeat steps again, further
  EXPECT_EQ(pin->childIndex, 5);
  EXPECT_EQ(data->map.currentNode, pin->child[5]);
  SpecialUp(kRight);
  SpecialUp(kNPkeyShiftLeft);
  EXPECT_EQ(data->io.key.modShift, 0);
  SpecialDown(kRight);
  EXPECT_EQ(pin->childIndex, 6);
}

// The left and right keys are tracked apart, and the shared flag stays set while either is down:
// letting go of the left Alt leaves modAlt at 1.
TEST_F(NPkeyTest, ModifierSides) {
  NPkey& k = data->io.key;
  SpecialDown(kNPkeyAltLeft);
  SpecialDown(kNPkeyAltRight);
  SpecialUp(kNPkeyAltLeft);
  EXPECT_EQ(k.modAlt, 1);
  SpecialUp(kNPkeyAltRight);
  EXPECT_EQ(k.modAlt, 0);
  SpecialDown(kNPkeyCtrlRight);
  EXPECT_EQ(k.modCtrl, 1);
  Up(17);  // a release of code 17 clears both ctrl keys
  EXPECT_EQ(k.modCtrl, 0);
  EXPECT_EQ(k.modCtrlRight, 0);
}

// Caps lock and shift cancel each other: either alone gives upper case, both together do not. Caps
// lock toggles on the release of code 20, so no press is sent.
TEST_F(NPkeyTest, CapsLockAndShiftGiveUpperCase) {
  NPkey& k = data->io.key;
  Up(20);  // caps lock toggles on
  EXPECT_EQ(k.modCapsLock, 1);
  EXPECT_EQ(k.upperCase, 1);
  SpecialDown(kNPkeyShiftRight);
  EXPECT_EQ(k.upperCase, 0);
  SpecialUp(kNPkeyShiftRight);
  Up(20);
  EXPECT_EQ(k.modCapsLock, 0);
  EXPECT_EQ(k.upperCase, 0);

  // When caps lock comes from the window system, code 20 is Ctrl+T.
  k.toolkitLocks = 1;
  Up(20);
  EXPECT_EQ(k.modCapsLock, 0);
}

TEST_F(NPkeyTest, RepeatedPressDoesNotRestartMotion) {
  Down('w');
  float a = data->ctrl.nudge;
  EXPECT_FLOAT_EQ(pin->translateRate.y, a);
  // A repeated press (no release in between) must leave the motion as it is.
  pin->translateRate.y = 0.3f;
  // A press taken as new would set the rate back to the nudge, which the marked 0.3 would show.
  Down('w');
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.3f);
  pin->translateRate.y = a;
  Up('w');
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.0f);
  Down('w');
  EXPECT_FLOAT_EQ(pin->translateRate.y, a);
}

// Alt goes up first, so the release of 'd' arrives without it. It must still end the rotation, or
// the pin would keep turning with no key held.
TEST_F(NPkeyTest, ReleaseStopsWhatAnAltPressStarted) {
  SpecialDown(kNPkeyAltLeft);
  Down('d');
  EXPECT_FLOAT_EQ(pin->rotateRate.y, data->ctrl.nudge);
  SpecialUp(kNPkeyAltLeft);
  Up('d');
  EXPECT_FLOAT_EQ(pin->rotateRate.y, 0.0f);
  EXPECT_EQ(data->io.key.modAlt, 0);
}

// F6 steps forward through the matches, Shift+F6 back.
TEST_F(NPkeyTest, F6StepsThroughFindMatches) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  npTagSetTitle(a->tag, "Kelp forest");
  npTagSetTitle(b->tag, "kelp bed");
  // The search ignores case and finds both titles. With two matches the steps go round: b, then a,
  // and Shift+F6 from a leads to b again.
  ASSERT_EQ(npFindNodes("KELP", data), 2);
  SpecialDown(6);
  SpecialUp(6);
  EXPECT_EQ(data->map.currentNode, b);
  SpecialDown(6);
  SpecialUp(6);
  EXPECT_EQ(data->map.currentNode, a);
  SpecialDown(kNPkeyShiftLeft);
  SpecialDown(6);
  SpecialUp(6);
  EXPECT_EQ(data->map.currentNode, b);
}

// Delete takes the current node's branch, Shift+Delete every selected node.
TEST_F(NPkeyTest, ShiftDeleteDeletesTheSelection) {
  NPnode* kept = npNodeNew(kNodePin, nullptr, data);
  NPnode* x = npNodeNew(kNodePin, nullptr, data);
  npNodeNew(kNodePin, x, data);
  NPnode* y = npNodeNew(kNodePin, nullptr, data);
  x->selected = y->selected = 1;
  // The id is copied while the node exists, since the pointer must not be read after the node is
  // deleted.
  int keptID = kept->id, before = data->map.nodeCount;
  npSelectNode(kept, data);
  NPmsgCapture capture;
  SpecialDown(kNPkeyShiftRight);
  Down(127);
  Up(127);
  SpecialUp(kNPkeyShiftRight);
  // x, its child and y make three nodes, while the message counts the two selected ones apart from
  // that total.
  EXPECT_EQ(data->map.nodeCount, before - 3);
  EXPECT_TRUE(capture.Has("Deleted 3 nodes: 2 selected with their branches"));
  ASSERT_NE(data->map.nodeID[keptID], nullptr);
  EXPECT_NE(data->map.nodeID[pin->id], nullptr);
  // Without shift, Delete takes the current node alone.
  pin->selected = 1;
  // pin is selected and kept is current, so the result tells which of the two a plain Delete goes
  // by.
  npSelectNode(kept, data);
  Down(127);
  Up(127);
  EXPECT_EQ(data->map.nodeID[keptID], nullptr);
  EXPECT_NE(data->map.nodeID[pin->id], nullptr);
}

TEST_F(NPkeyTest, OpenConsoleTakesTheKeys) {
  data->io.gl.hud.console.mode = kNPconsoleCmd;
  int colorBefore = pin->colorIndex;
  Down('w');
  Down('=');
  SpecialDown(kRight);
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.0f);
  EXPECT_EQ(pin->colorIndex, colorBefore);
  EXPECT_EQ(data->map.currentNode, pin);
  // Modifiers are still tracked.
  SpecialDown(kNPkeyShiftLeft);
  EXPECT_EQ(data->io.key.modShift, 1);
}

// The press comes before the console opens and the release after. The release must get through, or
// the pin would move on with no key held.
TEST_F(NPkeyTest, KeyHeldWhenTheConsoleOpensStillStops) {
  Down('w');
  data->io.gl.hud.console.mode = kNPconsoleCmd;
  Up('w');
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.0f);
}

TEST_F(NPkeyTest, UnboundKeysDoNothing) {
  NPmsgCapture capture;
  NPnode before = *pin;
  for (int c : {int('\''), 0, 200}) {
    Down(c);
    Up(c);
  }
  // -1 is what npKeyToIndex returns for an unknown key, so it must be accepted here without being
  // used as a table index.
  npKeyCommand(-1, 1, data);
  EXPECT_TRUE(capture.posts().empty());
  EXPECT_EQ(pin->colorIndex, before.colorIndex);
  EXPECT_FLOAT_EQ(pin->translateRate.x, 0.0f);
}

}  // namespace
