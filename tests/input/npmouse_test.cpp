// Mouse callbacks, click detection, drag modes, tool clicks and HUD buttons,
// driven through the toolkit callbacks with the pick read-back replaced.
#include <cmath>
#include <cstdio>
#include <string>

#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "render/nphud.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

namespace {

// Drives the toolkit's button, drag and wheel callbacks without a window. Press sets the id that
// the replaced read-back will report, so the test decides which node lies under the pointer. The
// tool in use then decides what a click does to that node, and some tools act only on the release,
// once time and travel are known. Other tests call npPick, npToolClick, npHUDButton and the
// display functions directly to check one step alone. Button 0 is the left and 2 the right; state
// 0 is a press and 1 a release.
class NPmouseTest : public NPpointerTest {
 protected:
  NPnode* NewRoot() { return npNodeNew(kNodePin, nullptr, data); }
  // HUD items are found by their place under the HUD root. The tests rely on 5 and 6 being display
  // switches, 7 to 9 the axes, 10 the pick mode, 11 the tool stepper and 13 to 25 buttons for
  // single tools.
  NPnode* HUDItem(int k) { return data->map.node[kNProotHUD]->child[k]; }

  void Press(int button, int id, int x = 400, int y = 250) {
    // Must come before the callback, which may read the pick at once.
    pickId = id;
    npMouseButton(button, 0, x, y);
  }
  // Leaves pickId as the press set it, so a tool that picks on the release finds the same node.
  void Release(int button, int x = 400, int y = 250) { npMouseButton(button, 1, x, y); }
  void Click(int button, int id, int x = 400, int y = 250) {
    Press(button, id, x, y);
    Release(button, x, y);
  }
  // Holds the last press longer than a click allows.
  void AgePress() {
    // Moving the press times back by a second replaces a real wait. Both are moved, so the helper
    // works for either button.
    mouse().timeL -= 1.0;
    mouse().timeR -= 1.0;
  }
};

// --- Clicks ---------------------------------------------------------------

TEST_F(NPmouseTest, ClickNeedsAQuickPressThatStaysPut) {
  struct Case {
    const char* name;
    bool aged;
    int steps[3];  // successive drag offsets from the press, 0 ends
    bool click;
  };
  // By the case names, travel adds up the squared distance from the press at every drag event. One
  // step of 4 px gives 16 and is still a click; 3 px and then 6 px give 9 + 36 = 45 and are not.
  const Case cases[] = {
      {"quick, still", false, {0}, true},
      {"held 1 s", true, {0}, false},
      {"one step of 4 px (16)", false, {4, 0}, true},
      {"3 px then 6 px (9 + 36)", false, {3, 6, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mouse().tool = kNPtoolCombo;
    Press(0, 0, 100, 100);
    // Entries left out of a list are zero, so a short list ends the loop early and {0} means no
    // drag at all.
    for (int i = 0; i < 3 && c.steps[i]; i++) npMouseDrag(100 + c.steps[i], 100);
    if (c.aged) AgePress();
    // The release is back at the press point, so the last case fails by the path taken and not by
    // where it ended.
    Release(0, 100, 100);
    EXPECT_EQ(mouse().click != 0, c.click);
  }
}

// Wheel down takes the next tool and wheel up the previous one.
TEST_F(NPmouseTest, WheelStepsTheTool) {
  mouse().tool = kNPtoolCombo;
  npMouseWheel(0, -1, 0, 0);
  EXPECT_EQ(mouse().tool, kNPtoolMove);
  npMouseWheel(0, 1, 0, 0);
  EXPECT_EQ(mouse().tool, kNPtoolCombo);
  // With shift, wheel down jumps from Combo to Link, past Move. Wheel up still goes a single tool
  // back, so it reaches Create and does not undo the jump.
  data->io.key.modShift = 1;
  npMouseWheel(0, -1, 0, 0);
  EXPECT_EQ(mouse().tool, kNPtoolLink);
  npMouseWheel(0, 1, 0, 0);  // wheel up is always the previous tool
  EXPECT_EQ(mouse().tool, kNPtoolCreate);
}

TEST_F(NPmouseTest, PickUsesBottomLeftOrigin) {
  int seenX = -1, seenY = -1;
  // The reader is a plain function pointer, so the lambda cannot capture the locals and reaches
  // them through these statics. They are assigned apart from their declaration, because a static
  // initialiser runs only once and would keep the first run's addresses.
  static int* sx;
  static int* sy;
  sx = &seenX;
  sy = &seenY;
  // This reader must not run once the locals are gone; TearDown takes it out again.
  npSetPickReader([](int x, int y, NPdata*) {
    *sx = x;
    *sy = y;
    return 0;
  });
  Press(0, 0, 30, 100);
  EXPECT_EQ(seenX, 30);
  // The toolkit counts y from the top and the read-back from the bottom: 500 - 100 = 400.
  EXPECT_EQ(seenY, 400);
}

// --- Drag modes -------------------------------------------------------------

TEST_F(NPmouseTest, DragModeFollowsButtonsAndPick) {
  NPnode* pin = NewRoot();
  struct Case {
    const char* name;
    bool picked;
    bool left, right;
    int mode;
  };
  const Case cases[] = {
      {"node, left", true, true, false, kNPcamDragLeft},
      {"node, right", true, false, true, kNPcamDragRight},
      {"node, left then right", true, true, true, kNPcamDragRight},
      {"background, left", false, true, false, kNPcamExamine},
      {"background, left then right", false, true, true, kNPcamZoom},
      {"background, right", false, false, true, kNPcamFly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for every case, so that the Fly case can show that its drag clears the value.
    data->map.currentCam->proximity.x = 50.0f;
    int id = c.picked ? pin->id : 0;
    if (c.left) Press(0, id);
    if (c.right) Press(2, id);
    EXPECT_EQ(mouse().camMode, c.mode);
    // A press on the background makes the camera current, so the drag steers the view and not the
    // last node.
    if (!c.picked) {
      EXPECT_EQ(data->map.currentNode, data->map.currentCam);
    }
    if (c.mode == kNPcamFly) {
      EXPECT_EQ(data->map.currentCam->proximity.x, 0.0f);
    }
    if (c.right) Release(2);
    if (c.left) Release(0);
    // With every button up the mode must be none again, or the next case would start inside an old
    // drag.
    EXPECT_EQ(mouse().camMode, kNPcamNone);
  }
}

// The background press makes the camera current for the time of the drag. The release must give
// the place back to the pin, or each look around would lose the node being worked on.
TEST_F(NPmouseTest, BackgroundReleaseReturnsToThePin) {
  NPnode* pin = NewRoot();
  npSelectNode(pin, data);
  Click(0, 0);
  EXPECT_EQ(data->map.currentNode, pin);
}

// --- Create tool ------------------------------------------------------------

TEST_F(NPmouseTest, CreateOnBackgroundMakesRootWithChildOnRelease) {
  mouse().tool = kNPtoolCreate;
  int roots = data->map.nodeRootCount;
  NPmsgCapture cap;
  // The press only notes the request, since it may still turn into a drag.
  Press(0, 0);
  EXPECT_EQ(data->map.nodeRootCount, roots) << "nothing before the release";
  Release(0);
  ASSERT_EQ(data->map.nodeRootCount, roots + 1);
  // Roots are stored in order, so the new one sits at the index that was the old count.
  NPnode* root = data->map.node[roots];
  EXPECT_EQ(root->type, kNodePin);
  EXPECT_EQ(root->childCount, 1);
  char line[64];
  std::snprintf(line, sizeof line, "New pin id: %6d level: 1", root->id);
  EXPECT_TRUE(cap.Has(line));
  EXPECT_TRUE(cap.Has("Mouse IF"));
}

TEST_F(NPmouseTest, CreateIsCancelledByLongPressOrTravel) {
  mouse().tool = kNPtoolCreate;
  int roots = data->map.nodeRootCount;
  Press(0, 0);
  AgePress();
  Release(0);
  EXPECT_EQ(data->map.nodeRootCount, roots);
  EXPECT_FALSE(mouse().createRequest) << "the long press leaves no request behind";

  Press(0, 0, 100, 100);
  // Travel alone must cancel too: 10 px is 100 when squared, and 45 is already too much for a
  // click.
  npMouseDrag(110, 100);
  Release(0, 110, 100);
  EXPECT_EQ(data->map.nodeRootCount, roots);

  // The next click, on a HUD tool button, only switches the tool
  NPnode* pin = NewRoot();
  // With pin current, a request left over from the long press would show at the next release as a
  // new root or as a child of pin. Both counts are checked below.
  npSelectNode(pin, data);
  roots = data->map.nodeRootCount;
  Press(0, 0);
  AgePress();
  Release(0);
  // Item 16 chooses tool 16 - 12 = 4, which is Combo.
  Click(0, HUDItem(16)->id);
  EXPECT_EQ(mouse().tool, kNPtoolCombo);
  EXPECT_EQ(data->map.nodeRootCount, roots);
  EXPECT_EQ(pin->childCount, 0);
}

TEST_F(NPmouseTest, CreateOnRootAddsChildOfItsType) {
  mouse().tool = kNPtoolCreate;
  NPnode* root = NewRoot();
  int before = root->childCount;
  NPmsgCapture cap;
  Click(0, root->id);
  ASSERT_EQ(root->childCount, before + 1);
  NPnode* child = root->child[root->childCount - 1];
  char line[64];
  // The message counts levels from 1, so a root is at level 1 and its child at level 2.
  std::snprintf(line, sizeof line, "New pin id: %6d level: 2", child->id);
  EXPECT_TRUE(cap.Has(line));
}

TEST_F(NPmouseTest, CreateRightClickDeletes) {
  mouse().tool = kNPtoolCreate;
  NPnode* root = NewRoot();
  // Copied before the click, because root must not be read once it is deleted. An empty slot in
  // the id map shows that the node is gone.
  int id = root->id;
  Click(2, id);
  EXPECT_EQ(data->map.nodeID[id], nullptr);
}

// --- Link tool ---------------------------------------------------------------

TEST_F(NPmouseTest, LinkToolJoinsAThenB) {
  mouse().tool = kNPtoolLink;
  NPnode* a = NewRoot();
  NPnode* b = NewRoot();
  NPmsgCapture cap;
  Click(0, a->id);
  char line[96];
  std::snprintf(line, sizeof line, "Link node A selected id: %d - now pick B", a->id);
  EXPECT_TRUE(cap.Has(line));
  // The first click only stores A in targetNode. The second click makes the link and clears the
  // field, so the click after that starts a new pair.
  EXPECT_EQ(mouse().targetNode, a);

  Click(0, b->id);
  EXPECT_EQ(mouse().targetNode, nullptr);
  // The link is a node of its own, added as the last child of A, and its child[0] points to B.
  NPnode* link = npNodeChild(a, a->childCount - 1);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->type, kNodeLink);
  EXPECT_EQ(link->child[0], b);
  std::snprintf(line, sizeof line, "New Link id: %d from id: %d to id: %d", link->id, a->id, b->id);
  EXPECT_TRUE(cap.Has(line));

  // A link is no link end
  cap.Clear();
  Click(0, link->id);
  EXPECT_TRUE(cap.Has("Graph (edge) link ends must be nodes"));
  // A refused A leaves no target behind, so the next click again picks an A.
  EXPECT_EQ(mouse().targetNode, nullptr);
}

TEST_F(NPmouseTest, LinkToolLinksANodeToItself) {
  mouse().tool = kNPtoolLink;
  NPnode* a = NewRoot();
  // A record number that is set is added to the message; the test above shows the text without
  // one.
  a->recordID = 77;
  NPmsgCapture cap;
  Click(0, a->id);
  char line[96];
  std::snprintf(line, sizeof line, "Link node A selected id: %d record: 77 - now pick B", a->id);
  EXPECT_TRUE(cap.Has(line));
  Click(0, a->id);
  NPnode* link = npNodeChild(a, a->childCount - 1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->type, kNodeLink);
  // The node is now reachable from its own child. Code that walks down through children must not
  // follow a link as if it were a branch, or it would never end.
  EXPECT_EQ(link->child[0], a);
}

// A right click cancels wherever the pointer is, so b under it must not matter: the read-back is
// not called, pickID stays 0 and the stored A is dropped.
TEST_F(NPmouseTest, LinkToolRightClickCancelsWithoutPicking) {
  mouse().tool = kNPtoolLink;
  NPnode* a = NewRoot();
  NPnode* b = NewRoot();
  Click(0, a->id);
  NPmsgCapture cap;
  // The click on A has already read a pick, so the count starts again here.
  pickReads = 0;
  Click(2, b->id);
  EXPECT_TRUE(cap.Has("Cancelled, select a new Link A"));
  EXPECT_EQ(pickReads, 0);
  EXPECT_EQ(mouse().targetNode, nullptr);
  EXPECT_EQ(mouse().pickID, 0);
}

TEST_F(NPmouseTest, LinkToolRefusesFullEnds) {
  mouse().tool = kNPtoolLink;
  NPnode* full = NewRoot();
  // Fills the node to its limit. A link is stored as a child of A, so a full A has no room for
  // one.
  for (int i = 0; i < kNPnodeChildMax; i++) ASSERT_NE(npNodeNew(kNodePin, full, data), nullptr);
  NPnode* other = NewRoot();
  NPmsgCapture cap;
  char line[96];

  Click(0, full->id);
  std::snprintf(line, sizeof line, "Cannot Link node A id: %d - exceeds child max", full->id);
  EXPECT_TRUE(cap.Has(line));
  EXPECT_TRUE(cap.Has("Pick new Link A"));
  EXPECT_EQ(mouse().targetNode, nullptr);

  Click(0, other->id);
  // Taken after A is accepted, so a link made in spite of the refusal would show as one child
  // more.
  int children = other->childCount;
  // The link would hang under A, yet a full B is refused as well. Unlike a refused A, this keeps
  // the pair open.
  Click(0, full->id);
  std::snprintf(line, sizeof line, "Cannot Link node B id: %d - exceeds child max", full->id);
  EXPECT_TRUE(cap.Has(line));
  EXPECT_TRUE(cap.Has("Pick different Link B - or R-click to Cancel"));
  EXPECT_EQ(other->childCount, children);
  EXPECT_EQ(mouse().targetNode, other) << "A stays for another B";
}

// --- Other tool clicks -------------------------------------------------------

TEST_F(NPmouseTest, HideToolHidesChildrenThenNodeThenShowsAll) {
  mouse().tool = kNPtoolHide;
  NPnode* root = NewRoot();
  NPnode* child = npNodeNew(kNodePin, root, data);
  NPmsgCapture cap;
  // Hiding goes in two steps: the first right click hides the children, and the second, with them
  // already hidden, hides the node. One left click shows both again.
  Click(2, root->id);
  EXPECT_TRUE(child->hide);
  EXPECT_FALSE(root->hide);
  EXPECT_TRUE(cap.Has("Hide Branches"));
  Click(2, root->id);
  EXPECT_TRUE(root->hide);
  Click(0, root->id);
  EXPECT_FALSE(root->hide);
  EXPECT_FALSE(child->hide);
  EXPECT_TRUE(cap.Has("Show Branches"));
}

// Left clicks take the tag mode from 0 to 1 and then switch between 2 and 1, never back to 0. A
// right click sets 0 and closes the editor, which puts the console back to messages.
TEST_F(NPmouseTest, TextTagToolOpensEditorAndCyclesMode) {
  mouse().tool = kNPtoolTag;
  NPnode* pin = NewRoot();
  pin->tagMode = 0;
  Click(0, pin->id);
  EXPECT_EQ(data->io.gl.hud.console.mode, kNPconsoleTag);
  EXPECT_EQ(pin->tagMode, 1);
  Click(0, pin->id);
  EXPECT_EQ(pin->tagMode, 2);
  Click(0, pin->id);
  EXPECT_EQ(pin->tagMode, 1);
  Click(2, pin->id);
  EXPECT_EQ(pin->tagMode, 0);
  EXPECT_EQ(data->io.gl.hud.console.mode, kNPconsoleMessage);
}

TEST_F(NPmouseTest, SelectingToolsSetAndToggleSelection) {
  mouse().tool = kNPtoolCombo;
  NPnode* a = NewRoot();
  NPnode* b = NewRoot();
  Click(0, a->id);
  EXPECT_TRUE(a->selected);
  Click(2, b->id);
  EXPECT_TRUE(b->selected);
  EXPECT_TRUE(a->selected) << "right click adds to the selection";
  Click(2, b->id);
  EXPECT_FALSE(b->selected);
  // Only a is selected at this point, so this click has to select b and clear a.
  Click(0, b->id);
  EXPECT_TRUE(b->selected);
  EXPECT_FALSE(a->selected) << "left click on an unselected node starts afresh";
}

// The Select tool picks on the release, when the button is already up.
TEST_F(NPmouseTest, SelectToolClickKeepsItsButtonAndPicksOnce) {
  mouse().tool = kNPtoolSelect;
  NPnode* a = NewRoot();
  NPnode* b = NewRoot();
  Click(0, a->id);
  // The button flag is already cleared when the pick runs, so the click has to remember its
  // button. Taken as a left click, this one would select b and drop a.
  Click(2, b->id);
  EXPECT_TRUE(a->selected);
  EXPECT_TRUE(b->selected) << "R-click groups";
  Click(2, b->id);
  EXPECT_FALSE(b->selected);
  EXPECT_TRUE(a->selected);

  // A tool button pressed under another tool must not run again on its
  // release, now that the tool is Select
  struct Case {
    int tool, button, hudType, expect;
  };
  // Three ways to reach Select: a right click on the stepper goes back from Create, a left click
  // wraps round from SetLow, and item 13 chooses tool 13 - 12 = 1 directly.
  const Case cases[] = {
      {kNPtoolCreate, 2, 11, kNPtoolSelect},
      {kNPtoolSetLow, 0, 11, kNPtoolSelect},
      {kNPtoolCombo, 0, 13, kNPtoolSelect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hudType);
    mouse().tool = c.tool;
    NPmsgCapture cap;
    Click(c.button, HUDItem(c.hudType)->id);
    EXPECT_EQ(mouse().tool, c.expect);
    int tips = 0;
    // Adds 1 for each matching post. A button run again on the release would post the tip twice or
    // move on to another tool.
    for (const auto& p : cap.posts()) tips += p.text == "tool: Select   ";
    EXPECT_EQ(tips, 1);
  }
}

TEST_F(NPmouseTest, PropertyToolsIssueTheirCommands) {
  NPnode* pin = NewRoot();
  npSelectNode(pin, data);
  int color = pin->colorIndex;
  mouse().tool = kNPtoolColor;
  Click(0, pin->id);
  // The colour index wraps at 20, so 19 is followed by 0. The right click below steps back and
  // must restore the first value.
  EXPECT_EQ(pin->colorIndex, (color + 1) % 20);
  Click(2, pin->id);
  EXPECT_EQ(pin->colorIndex, color);

  mouse().tool = kNPtoolFreeze;
  Click(2, pin->id);
  EXPECT_TRUE(pin->freeze) << "either button freezes";
}

// The pin is under the pointer, but the press is handled like one on the background: no pick is
// kept, the tool does not run and the drag examines the scene.
TEST_F(NPmouseTest, CameraPickModeIgnoresToolsAndSteersCamera) {
  NPnode* pin = NewRoot();
  mouse().pickMode = kNPmodeCamera;
  mouse().tool = kNPtoolColor;
  int color = pin->colorIndex;
  Press(0, pin->id);
  EXPECT_EQ(pin->colorIndex, color);
  EXPECT_EQ(mouse().pickID, 0);
  EXPECT_EQ(mouse().camMode, kNPcamExamine);
  Release(0);
}

// --- Pick step -----------------------------------------------------------------

TEST_F(NPmouseTest, PickMakesNodeCurrentAndPostsInfoOnce) {
  NPnode* pin = NewRoot();
  mouse().tool = kNPtoolNull;
  NPmsgCapture cap;
  npPick(10, 10, data);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam) << "id 0 picks nothing";

  pickId = pin->id;
  npPick(10, 10, data);
  EXPECT_EQ(data->map.currentNode, pin);
  EXPECT_EQ(mouse().pickID, pin->id);
  // Stops the test on any other count, since posts()[0] is read next.
  ASSERT_EQ(cap.posts().size(), 1u);
  char idText[32];
  std::snprintf(idText, sizeof idText, "id: %-6d", pin->id);
  EXPECT_NE(cap.posts()[0].text.find(idText), std::string::npos);

  cap.Clear();
  npPick(10, 10, data);
  EXPECT_TRUE(cap.posts().empty()) << "no info line for the node already current";
}

TEST_F(NPmouseTest, PickRejectsIdsOutsideTheMapAndDeletedNodes) {
  NPnode* pin = NewRoot();
  int id = pin->id;
  npNodeDelete(pin, data);
  // Read after the delete, which may itself change the current node.
  NPnode* cur = data->map.currentNode;
  // The first id belonged to the deleted node, so its slot in the map is empty. The other two lie
  // beyond the highest id and must be refused before they are used as an index.
  for (int bad : {id, kNPnodeIDMax + 1, 255 * 65536}) {
    pickId = bad;
    EXPECT_EQ(npPick(1, 1, data), nullptr);
    EXPECT_EQ(mouse().pickID, 0);
    EXPECT_EQ(data->map.currentNode, cur);
  }
}

// A picked HUD item acts as a button: left steps to the next tool and right to the previous one.
// The current node stays, so changing tools does not lose the node being worked on.
TEST_F(NPmouseTest, PickedHUDButtonRunsWithoutBecomingCurrent) {
  NPnode* toolButton = HUDItem(11);
  mouse().tool = kNPtoolCombo;
  NPnode* cur = data->map.currentNode;
  Click(0, toolButton->id);
  EXPECT_EQ(data->map.currentNode, cur);
  EXPECT_EQ(mouse().tool, kNPtoolMove);
  Click(2, toolButton->id);
  EXPECT_EQ(mouse().tool, kNPtoolCombo);
}

// --- HUD buttons ---------------------------------------------------------------

TEST_F(NPmouseTest, HUDButtonsToggleDisplaysAndAxes) {
  NPmsgCapture cap;
  npHUDButton(HUDItem(5), data);
  // childIndex keeps which of the two displays is shown: 1 is Heading, and the next press returns
  // to Compass.
  EXPECT_EQ(HUDItem(5)->childIndex, 1);
  EXPECT_TRUE(cap.Has("Display Heading"));
  npHUDButton(HUDItem(5), data);
  EXPECT_TRUE(cap.Has("Display Compass"));
  npHUDButton(HUDItem(6), data);
  EXPECT_TRUE(cap.Has("Display Ratio"));
  npHUDButton(HUDItem(6), data);
  EXPECT_TRUE(cap.Has("Display Tilt"));

  // The axes start switched on and each button flips one: X off leaves YZ, Y and Z off leave None,
  // and Y pressed again gives Y alone.
  npHUDButton(HUDItem(7), data);
  EXPECT_TRUE(cap.Has("axes: YZ"));
  npHUDButton(HUDItem(8), data);
  npHUDButton(HUDItem(9), data);
  EXPECT_TRUE(cap.Has("axes: None"));
  npHUDButton(HUDItem(8), data);
  EXPECT_TRUE(cap.Has("axes: Y"));
}

TEST_F(NPmouseTest, HUDPickModeButtonCycles) {
  NPnode* pin = NewRoot();
  npSelectNode(pin, data);
  NPnode* modeButton = HUDItem(10);
  npHUDButton(modeButton, data);  // pin -> camera
  EXPECT_EQ(mouse().pickMode, kNPmodeCamera);
  EXPECT_EQ(mouse().tool, kNPtoolMove);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
  EXPECT_STREQ(modeButton->tag->title, "mode: Camera   ");
  npHUDButton(modeButton, data);  // camera -> grid
  EXPECT_EQ(mouse().pickMode, kNPmodeGrid);
  EXPECT_EQ(data->map.currentNode, data->map.selectedGrid);
  npHUDButton(modeButton, data);  // grid -> pin
  EXPECT_EQ(mouse().pickMode, kNPmodePin);
  // The pin is remembered through the camera and grid modes, so a full round ends on the node it
  // began with.
  EXPECT_EQ(data->map.currentNode, pin);
}

TEST_F(NPmouseTest, HUDToolButtonWrapsAndIsOffInCameraMode) {
  NPnode* toolButton = HUDItem(11);
  mouse().tool = kNPtoolSetLow;
  npHUDButton(toolButton, data);
  EXPECT_EQ(mouse().tool, kNPtoolSelect);
  EXPECT_STREQ(toolButton->tag->title, "tool: Select   ");
  // Set by hand because npHUDButton is called here without a press; this flag makes it step
  // backwards, from Select round to SetLow.
  mouse().buttonR = 1;
  npHUDButton(toolButton, data);
  EXPECT_EQ(mouse().tool, kNPtoolSetLow);
  mouse().buttonR = 0;
  // The button has no effect in camera mode, so the tool must still be SetLow.
  mouse().pickMode = kNPmodeCamera;
  npHUDButton(toolButton, data);
  EXPECT_EQ(mouse().tool, kNPtoolSetLow);
}

TEST_F(NPmouseTest, HUDToolButtonsChooseToolsInPinMode) {
  mouse().pickMode = kNPmodeGrid;
  for (int type = 13; type <= 24; type++) {
    npHUDButton(HUDItem(type), data);
    // Item 13 gives tool 1 and item 24 gives tool 12. The first press also has to leave grid mode,
    // which was set above.
    EXPECT_EQ(mouse().tool, type - 12);
    EXPECT_EQ(mouse().pickMode, kNPmodePin);
  }
  npHUDButton(HUDItem(25), data);
  EXPECT_EQ(mouse().tool, kNPtoolTag);
  EXPECT_EQ(data->io.gl.hud.console.mode, kNPconsoleTag);
  // A HUD click with the Text Tag tool closes the editor first
  npToolClick(HUDItem(16), data);
  EXPECT_EQ(mouse().tool, kNPtoolCombo);
  EXPECT_EQ(data->io.gl.hud.console.mode, kNPconsoleMessage);
}

// --- Displays ------------------------------------------------------------------

TEST_F(NPmouseTest, ShowToolWritesTagAndPostsTips) {
  struct Case {
    int tool;
    // The expected messages in posting order. The last one is the tool's name, which must also
    // appear on the tag of HUD item 11.
    std::vector<std::string> posts;
  };
  const Case cases[] = {
      {kNPtoolNull, {"tool: None     "}},
      {kNPtoolCombo,
       {"L-drag background for Camera Examiner XY, L+R-drag for XZ, R-drag for Fly",
        "L-click Pin select, R-click multiple, L/R/L+R-drag to move, rotate, scale, ratio",
        "tool: Combo    "}},
      {kNPtoolHide,
       {"", "'~' key to Show ALL, '4' Hide ALL at branch level > 1",
        "L-click Show branches, R-click Hide branches", "tool: Hide     "}},
      {kNPtoolMove, {"", "L-drag Move in XY, R-drag for XZ", "tool: Move     "}},
      {42, {"tool: Other    "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    mouse().tool = c.tool;
    NPmsgCapture cap;
    // No item is passed, yet the tag of item 11 has to be written all the same.
    npShowTool(nullptr, data);
    std::vector<std::string> texts;
    for (const auto& p : cap.posts()) texts.push_back(p.text);
    // Comparing whole lists checks the number and order of the posts and the blank lines among
    // them.
    EXPECT_EQ(texts, c.posts);
    EXPECT_EQ(std::string(HUDItem(11)->tag->title), c.posts.back());
  }
}

TEST_F(NPmouseTest, ShowPickModeAndAxes) {
  mouse().pickMode = kNPmodeCamera;
  NPmsgCapture cap;
  npShowPickMode(HUDItem(10), data);
  ASSERT_EQ(cap.posts().size(), 3u);
  EXPECT_EQ(cap.posts()[0].text, "Camera mode allows navigating without effecting objects");
  EXPECT_EQ(cap.posts()[2].text, "mode: Camera   ");
  EXPECT_STREQ(HUDItem(10)->tag->title, "mode: Camera   ");

  cap.Clear();
  data->io.axisX = 1;
  data->io.axisY = 0;
  data->io.axisZ = 1;
  // The text is built from the flags as they stand: X and Z on with Y off give XZ.
  npShowAxes(data);
  EXPECT_TRUE(cap.Has("axes: XZ"));
}

TEST_F(NPmouseTest, SetPickModeSelectsTheModeNode) {
  NPnode* pin = NewRoot();
  npSelectNode(pin, data);
  // Makes the camera current while the mode is still pin. If setting the same mode again did any
  // work, pin would become current.
  npSelectNode(data->map.currentCam, data);
  npSetPickMode(kNPmodePin, data);  // unchanged: nothing happens
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
  npSetPickMode(kNPmodeGrid, data);
  EXPECT_EQ(data->map.currentNode, data->map.selectedGrid);
  npSetPickMode(kNPmodePin, data);
  EXPECT_EQ(data->map.currentNode, pin);
}

}  // namespace
