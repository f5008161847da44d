/*
 * Exercises selecting, hiding and walking nodes, along with the status line posted for a node.
 * Selecting one node updates the active-node fields in data->map according to its type, while
 * npSelectAll acts on many nodes and changes its meaning with the mouse tool in data->io. The
 * tests build small pin trees beside the fixed roots, call one function, often repeatedly because
 * several of them toggle or cycle, and then read the node fields. Messages are read through an
 * NPmsgCapture, which must exist before the call whose post is checked.
 */
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

using NPselectTest = NPdataTest;

// A HUD item is recorded apart from the current node, and a type with no handling, such as video,
// posts an error and leaves the current node alone.
TEST_F(NPselectTest, ActiveNodeByType) {
  NPmap& map = data->map;
  NPnode* hudItem = map.node[kNProotHUD]->child[0];
  NPnode* before = map.currentNode;
  npSelectNode(hudItem, data);
  EXPECT_EQ(map.selectedHUD, hudItem);
  EXPECT_EQ(map.currentNode, before);

  NPnode* video = npNodeNew(kNodeVideo, nullptr, data);
  NPmsgCapture capture;
  npSelectNode(video, data);
  EXPECT_TRUE(capture.Has("Err 6842 - node type unknown"));
  EXPECT_EQ(map.currentNode, before);
  EXPECT_EQ(map.previousNode, before);

  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  NPnode* child = npNodeNew(kNodePin, pin, data);
  npSelectNode(child, data);
  EXPECT_EQ(map.currentNode, child);
  EXPECT_EQ(map.selectedPinNode, child);
  // The four fixed roots take indexes 0 to 3 and the video node 4, so the pin is root 5. The child
  // is no root itself and reports the index of the tree it belongs to.
  EXPECT_EQ(map.selectedPinIndex, 5);
  EXPECT_EQ(map.nodeRootIndex, 5);

  // Selecting nullptr falls back to the current camera; without one an error is posted.
  npSelectNode(nullptr, data);
  EXPECT_EQ(map.currentNode, map.currentCam);
  map.currentCam = nullptr;
  npSelectNode(nullptr, data);
  EXPECT_TRUE(capture.Has("Err 6841 - currentCam is NULL"));
}

TEST_F(NPselectTest, SelectAllTogglesPinsOnly) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  NPnode* child = npNodeNew(kNodePin, pin, data);
  NPnode* cam = data->map.node[kNProotCamera];
  // Marked by hand to show that the two halves of the toggle differ in reach: selecting touches
  // pins, deselecting clears other types as well.
  cam->selected = 1;
  npSelectAll(kNodePin, data);
  EXPECT_EQ(pin->selected, 1);
  EXPECT_EQ(child->selected, 1);
  EXPECT_EQ(data->map.node[kNProotGrid]->selected, 0);
  npSelectAll(kNodePin, data);
  EXPECT_EQ(pin->selected, 0);
  EXPECT_EQ(cam->selected, 0) << "deselect clears every node";

  NPmsgCapture capture;
  npSelectAll(kNodeCamera, data);
  npSelectAll(kNodeGrid, data);
  ASSERT_EQ(capture.posts().size(), 2u);
  EXPECT_EQ(capture.posts()[0].text, "err 0000 - npSelectAll camera not implemented");
  EXPECT_EQ(capture.posts()[1].text, "err 0000 - npSelectAll grid not implemented");
  EXPECT_EQ(capture.posts()[0].kind, 0);
}

TEST_F(NPselectTest, SelectAllWithHideToolCyclesBranchThreshold) {
  NPnode* levels[5];
  levels[0] = npNodeNew(kNodePin, nullptr, data);
  for (int i = 1; i < 5; i++) levels[i] = npNodeNew(kNodePin, levels[i - 1], data);
  data->io.mouse.tool = kNPtoolHide;
  // Each call lowers the threshold by one and hides levels at or above it. At 2, levels 2 to 4 are
  // hidden and 0 and 1 shown; at -1 nothing is hidden, and the next call starts again at 3.
  const int thresholds[] = {3, 2, 1, 0, -1, 3};
  for (int t : thresholds) {
    npSelectAll(kNodePin, data);
    ASSERT_EQ(data->io.selectBranch, t);
    for (int level = 0; level < 5; level++)
      EXPECT_EQ(levels[level]->hide, (t >= 0 && level >= t) ? 1 : 0) << t << " " << level;
  }
}

// With the tag tool active the same call switches pin tags off and selects nothing.
TEST_F(NPselectTest, SelectAllWithTagToolHidesPinTags) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->tagMode = 2;
  data->io.mouse.tool = kNPtoolTag;
  npSelectAll(kNodePin, data);
  EXPECT_EQ(pin->tagMode, 0);
  EXPECT_EQ(pin->selected, 0);
  EXPECT_EQ(data->map.node[kNProotHUD]->tagMode, 1) << "HUD items keep their tags";
}

TEST_F(NPselectTest, HideBranchesTwiceHidesTheNode) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* a = npNodeNew(kNodePin, root, data);
  NPnode* aa = npNodeNew(kNodePin, a, data);
  npHideBranches(true, root, data);
  EXPECT_EQ(root->hide, 0);
  EXPECT_EQ(a->hide, 1);
  EXPECT_EQ(aa->hide, 1);
  // The first call hid what lies below root and left root visible. With its children already
  // hidden, the second call hides root too, and a single call with false undoes both steps.
  npHideBranches(true, root, data);
  EXPECT_EQ(root->hide, 1);
  npHideBranches(false, root, data);
  EXPECT_EQ(root->hide + a->hide + aa->hide, 0);
  // A leaf counts as having every child hidden.
  npHideBranches(true, aa, data);
  EXPECT_EQ(aa->hide, 1);
}

TEST_F(NPselectTest, TraversalVisitsChildrenFirstAndLinksTwice) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* link = npNodeNewLink(a, b, data);
  // npTraverseTree is given a lambda without captures, and such a lambda can still use a static
  // local. The vector outlives the test body, hence the clear before each walk.
  static std::vector<NPnode*> order;
  order.clear();
  npTraverseTree([](NPnode* n, NPdata*) { order.push_back(n); }, a, data);
  // b is absent because the walk visits the link but does not go on to its far end.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], a1);
  EXPECT_EQ(order[1], link);
  EXPECT_EQ(order[2], a);
  order.clear();
  npTraverseAll([](NPnode* n, NPdata*) { order.push_back(n); }, data);
  EXPECT_EQ(std::count(order.begin(), order.end(), link), 2);
  // The link is in the lists of both a and b, so the full walk makes one visit more than there are
  // nodes.
  EXPECT_EQ(static_cast<int>(order.size()), data->map.nodeCount + 1);
}

TEST_F(NPselectTest, NodeInfoLine) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* mid = npNodeNew(kNodePin, root, data);
  NPnode* leaf = npNodeNew(kNodePin, mid, data);
  NPnode* solo = npNodeNew(kNodePin, nullptr, data);
  NPmsgCapture capture;
  auto line = [&](NPnode* n) {
    capture.Clear();
    npPostNodeInfo(n, data);
    // at(0) throws if nothing was posted, so a silent call fails the test instead of reading past
    // the end.
    EXPECT_EQ(capture.posts().at(0).kind, 4);
    return capture.posts().at(0).text;
  };
  auto fmt = [](const char* head, int id) {
    char buf[128];
    // The id is padded to six columns, so the record part expected further down follows at a fixed
    // place whatever the id's length.
    std::snprintf(buf, sizeof buf, "%s id: %-6d", head, id);
    return std::string(buf);
  };
  // The printed level is branchLevel plus one. The first word depends on position: a top node is
  // root with children and solo without, a lower one is branch or leaf.
  EXPECT_EQ(line(root), fmt("root    pin  level: 1  ", root->id));
  EXPECT_EQ(line(mid), fmt("branch  pin  level: 2  ", mid->id));
  EXPECT_EQ(line(leaf), fmt("leaf    pin  level: 3  ", leaf->id));
  EXPECT_EQ(line(solo), fmt("solo    pin  level: 1  ", solo->id));
  EXPECT_EQ(line(data->map.node[kNProotCamera]), fmt("root    cam  level: 1  ", 2));
  EXPECT_EQ(line(data->map.node[kNProotGrid]), fmt("solo    grid level: 1  ", 6));

  NPnode* link = npNodeNewLink(leaf, solo, data);
  // The link sits below leaf, which prints level 3, so it prints 4.
  EXPECT_EQ(line(link), fmt("edge    link level: 4  ", link->id));
  EXPECT_EQ(line(solo), fmt("root    pin  level: 1  ", solo->id)) << "the far end holds the link";

  // The record ID must be set before labelling, because with no record tag for 42 the placeholder
  // title is built from it.
  solo->recordID = 42;
  npSetNodeTag(solo, data);
  EXPECT_EQ(line(solo), fmt("root    pin  level: 1  ", solo->id) + " rec: 42     tag: record: 42");
  // A link title shows its text alone.
  npTagSetTitle(solo->tag, "<a href=\"/src/a.cpp\">a.cpp</a>");
  npUpdateTagText(solo->tag);
  EXPECT_EQ(line(solo), fmt("root    pin  level: 1  ", solo->id) + " rec: 42     tag: a.cpp");
}
