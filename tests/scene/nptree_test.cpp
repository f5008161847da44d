/*
 * Checks the scene's node forest through its create, link, select, delete and lookup calls. Nodes
 * hang below the roots listed in data->map.node, and the expected values pin down start values,
 * placement around a parent, size limits and the bookkeeping of nodeCount, nodeRootCount and
 * childCount. Four roots stand there before a test adds its own, so the first user root takes
 * index 4. Deletion is the delicate part: nodes are freed, so tests save ids or counts beforehand,
 * and the map's current, selected and mouse pointers must move to surviving nodes.
 */
#include <cmath>

#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

using NPtreeTest = NPdataTest;

TEST(NPspiral, DocumentedPoints) {
  // The walk runs counter-clockwise with y up. Indices 1 to 8 close the ring around the origin,
  // and index 9 steps out to (2, -1) to begin the next ring.
  const NPintXY first[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                           {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {2, 0}, {2, 1}};
  for (int i = 0; i < 12; i++) {
    NPfloatXY p = npSpiralPosition(49, 25, 1, 1, i);
    EXPECT_EQ(p.x, first[i].x) << i;
    EXPECT_EQ(p.y, first[i].y) << i;
  }
  // A 49 by 25 lattice has 1225 cells, so 1224 is the last valid index. It lands in the far
  // corner, at -(49 - 1) / 2 = -24 and -(25 - 1) / 2 = -12.
  NPfloatXY last = npSpiralPosition(49, 25, 1, 1, 1224);
  EXPECT_EQ(last.x, -24);
  EXPECT_EQ(last.y, -12);
  // Past the last cell the position falls back to the origin, so a caller with too many items gets
  // stacked positions and no failure.
  for (int i : {1225, 1226, 5000}) {
    NPfloatXY p = npSpiralPosition(49, 25, 7.5f, 7.5f, i);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
  }
  // Another lattice takes the general walk and agrees with the cached one.
  NPfloatXY q = npSpiralPosition(5, 3, 2, 2, 10);
  // Index 10 is the lattice point (2, 0), as in the table above; a step of 2 on both axes turns it
  // into (4, 0).
  EXPECT_EQ(q.x, 4);
  EXPECT_EQ(q.y, 0);
}

TEST_F(NPtreeTest, NewNodeStartValues) {
  NPnode* plain = npNodeNew(kNodeDefault, data->map.node[kNProotGrid], data);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->data, nullptr);
  // triggerLo.z is a switch, not a height: 1 turns on the lower z limit held in setLo.z. The grid
  // further down starts with 0, so it may go below zero.
  EXPECT_EQ(plain->triggerLo.z, 1);
  EXPECT_EQ(plain->color.r, 50);
  EXPECT_EQ(plain->color.a, 255);
  EXPECT_EQ(plain->segments.x, 16);
  EXPECT_EQ(plain->size, 420);
  EXPECT_EQ(plain->sample, 1);

  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->topo, 5);
  EXPECT_EQ(pin->geometry, 16);
  auto* pinData = static_cast<NPpinData*>(pin->data);
  EXPECT_FLOAT_EQ(pinData->innerRadius, 0.1f);
  EXPECT_FLOAT_EQ(pinData->outerRadius, 1);
  EXPECT_FLOAT_EQ(pin->tagOffset.z, 5.5f);
  EXPECT_FLOAT_EQ(pin->world.z, 5.0f);
  ASSERT_NE(pin->tag, nullptr);
  // The tag title is built from the id, so the id has to be assigned before the tag is made.
  EXPECT_STREQ(pin->tag->title, ("id: " + std::to_string(pin->id)).c_str());
  EXPECT_EQ(npGetNodeByID(pin->id, data), pin);

  NPnode* grid = npNodeNew(kNodeGrid, nullptr, data);
  EXPECT_FLOAT_EQ(grid->auxA.x, 30);
  EXPECT_EQ(grid->segments.x, 12);
  EXPECT_EQ(grid->segments.y, 6);
  EXPECT_EQ(grid->color.b, 255);
  EXPECT_EQ(grid->color.a, 150);
  EXPECT_EQ(grid->triggerLo.z, 0);
}

TEST_F(NPtreeTest, TagOffsetByGeometry) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* child = npNodeNew(kNodePin, root, data);
  struct Case { NPnode* node; int geometry; NPfloatXYZ offset; };
  // Geometry alone does not settle the offset. Geometry 30 puts the tag 5.5 up in z on a root pin,
  // but 1.5 along y on a child.
  const Case cases[] = {
      {root, 0, {0, 0, 1}},   {root, 6, {0, 1.5f, 0}}, {root, 16, {0, 0, 5.5f}},
      {root, 30, {0, 0, 5.5f}}, {child, 30, {0, 1.5f, 0}}, {child, 12, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    c.node->geometry = c.geometry;
    npSetNodeTagOffset(c.node);
    EXPECT_FLOAT_EQ(c.node->tagOffset.x, c.offset.x) << c.geometry;
    EXPECT_FLOAT_EQ(c.node->tagOffset.y, c.offset.y) << c.geometry;
    EXPECT_FLOAT_EQ(c.node->tagOffset.z, c.offset.z) << c.geometry;
  }
}

// The one rule the node file, the database and the relinking pass share.
TEST_F(NPtreeTest, DefaultPinTopoBySeat) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  struct Case { int type, topo; bool root; int parentTopo, expect; };
  // A pin with topo 0 gets 5 as a root, whatever parentTopo says. As a child it gets 3 under a
  // parent topo of 0, 3 or 5, and 5 under the other values listed. A topo that is already set,
  // such as 2, is kept, and types other than pin stay at 0.
  const Case cases[] = {
      {kNodePin, 0, true, 0, 5},   {kNodePin, 0, true, 3, 5},  {kNodePin, 0, false, 0, 3},
      {kNodePin, 0, false, 3, 3},  {kNodePin, 0, false, 5, 3}, {kNodePin, 0, false, 6, 5},
      {kNodePin, 0, false, 1, 5},  {kNodePin, 0, false, 8, 5}, {kNodePin, 0, false, -1, 5},
      {kNodePin, 2, false, 5, 2},  {kNodePin, 2, true, 0, 2},  {kNodeGrid, 0, true, 0, 0},
      {kNodeLink, 0, false, 5, 0},
  };
  for (const Case& c : cases) {
    pin->type = c.type;
    pin->topo = c.topo;
    npSetDefaultPinTopo(pin, c.root, c.parentTopo);
    EXPECT_EQ(pin->topo, c.expect) << c.type << " " << c.topo << " " << c.root << " " << c.parentTopo;
  }
  // The last case leaves the type at kNodeLink. The node still sits in the tree as a pin with pin
  // data, so its type is put back before the fixture takes the tree down.
  pin->type = kNodePin;
}

TEST_F(NPtreeTest, RootPinsFollowTheSpiral) {
  // These are the first five spiral points times 7.5. The first user pin lands on the origin, so
  // the four built-in roots do not count towards the spiral index.
  const NPfloatXY expect[] = {{0, 0}, {7.5f, 0}, {7.5f, 7.5f}, {0, 7.5f}, {-7.5f, 7.5f}};
  for (const NPfloatXY& e : expect) {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    EXPECT_FLOAT_EQ(pin->translate.x, e.x);
    EXPECT_FLOAT_EQ(pin->translate.y, e.y);
  }
}

TEST_F(NPtreeTest, ChildPinPlacement) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  std::vector<NPnode*> kids;
  for (int i = 0; i < 160; i++) kids.push_back(npNodeNew(kNodePin, root, data));
  EXPECT_EQ(kids[0]->topo, 3);
  EXPECT_EQ(kids[0]->geometry, 7);
  struct Case { int n; float x, y; };
  // n counts children from 1. The figures fit steps of 15 degrees with 24 pins to a row: 12 steps
  // bring child 13 to -180, and child 25 opens the row at y = 15. Child 145 = 6 * 24 + 1 reaches
  // the pole at y = 90, which takes a single pin, so child 146 starts below the equator at -15.
  const Case cases[] = {{1, 0, 0}, {13, -180, 0}, {25, 0, 15}, {145, 0, 90}, {146, 0, -15}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(kids[c.n - 1]->translate.x, c.x) << c.n;
    EXPECT_FLOAT_EQ(kids[c.n - 1]->translate.y, c.y) << c.n;
  }
  // Under a topo-8 parent children follow the unit spiral.
  root->topo = 8;
  NPnode* root2 = npNodeNew(kNodePin, nullptr, data);
  // The parent's topo is read when a child is created, so it has to be set before the children are
  // made.
  root2->topo = 8;
  // The count includes the new child, so the first lands one step out.
  NPnode* first = npNodeNew(kNodePin, root2, data);
  NPnode* second = npNodeNew(kNodePin, root2, data);
  EXPECT_FLOAT_EQ(first->translate.x, 1);
  EXPECT_FLOAT_EQ(first->translate.y, 0);
  // The second child has count 2 and takes spiral point 2, which is (1, 1). The origin, point 0,
  // is left unused.
  EXPECT_FLOAT_EQ(second->translate.x, 1);
  EXPECT_FLOAT_EQ(second->translate.y, 1);
  EXPECT_EQ(second->topo, 5) << "a topo-8 parent does not change the child's topo";
}

TEST_F(NPtreeTest, GridChildrenFaceTheCube) {
  NPnode* parent = npNodeNew(kNodeGrid, nullptr, data);
  std::vector<NPnode*> g;
  for (int i = 0; i < 9; i++) g.push_back(npNodeNew(kNodeGrid, parent, data));
  // The first two children are told apart by rotate.y. The third to the eighth sit 90 away from
  // the parent on +x, -x, +y, -y, +z and -z in that order.
  EXPECT_FLOAT_EQ(g[0]->rotate.y, 90);
  EXPECT_FLOAT_EQ(g[1]->rotate.y, 0);
  EXPECT_FLOAT_EQ(g[2]->translate.x, 90);
  EXPECT_FLOAT_EQ(g[3]->translate.x, -90);
  EXPECT_FLOAT_EQ(g[4]->translate.y, 90);
  EXPECT_FLOAT_EQ(g[5]->translate.y, -90);
  EXPECT_FLOAT_EQ(g[6]->translate.z, 90);
  EXPECT_FLOAT_EQ(g[6]->rotate.x, 0);
  EXPECT_FLOAT_EQ(g[7]->translate.z, -90);
  EXPECT_FLOAT_EQ(g[8]->rotate.x, 0);
}

TEST_F(NPtreeTest, ChildLimitAndAttachLimit) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  for (int i = 0; i < kNPnodeChildMax; i++) ASSERT_NE(npNodeNew(kNodePin, root, data), nullptr);
  NPmsgCapture capture;
  // Taken once the parent is full, so the refused creation must leave nodeCount exactly here; a
  // node allocated before the limit check and then kept would show.
  int count = data->map.nodeCount;
  EXPECT_EQ(npNodeNew(kNodePin, root, data), nullptr);
  EXPECT_TRUE(capture.Has("kNPnodeChildMax Hit: 512 max"));
  EXPECT_EQ(capture.posts().back().kind, 2);
  EXPECT_EQ(data->map.nodeCount, count);
  // Attaching has its own limit check and message, apart from the one in creation. The null root
  // serves only as a node to offer.
  EXPECT_FALSE(npNodeAttach(data->map.node[kNProotNull], root, data));
  EXPECT_TRUE(capture.Has("err 2828 - Could not attach node, kNPnodeChildMax limit"));
  EXPECT_EQ(root->childCount, 512);
}

TEST_F(NPtreeTest, NullRootChildrenStayOutOfItsList) {
  NPnode* orphan = npNodeNew(kNodePin, data->map.node[kNProotNull], data);
  EXPECT_EQ(orphan->parent, data->map.node[kNProotNull]);
  EXPECT_EQ(orphan->branchLevel, 1);
  // The link goes one way: the child names the null root as its parent and has level 1, but the
  // root neither lists nor counts it. Code that walks child lists will not meet such a node.
  EXPECT_EQ(data->map.node[kNProotNull]->childCount, 0);
  EXPECT_EQ(npGetRootIndex(orphan, data), 0);
  int count = data->map.nodeCount;
  npNodeRemove(true, orphan, data);
  EXPECT_EQ(data->map.nodeCount, count - 1);
  // Removal must not lower the parent's count for a child that was never in it, or childCount
  // would become -1.
  EXPECT_EQ(data->map.node[kNProotNull]->childCount, 0);
}

TEST_F(NPtreeTest, LockedNodesRefuseDeletion) {
  NPmsgCapture capture;
  int count = data->map.nodeCount;
  // The lock holds for both entry points, npNodeDelete here and npNodeRemove below, and HUD items
  // are refused with a message of their own.
  npNodeDelete(data->map.node[kNProotCamera], data);
  EXPECT_TRUE(capture.Has("Root id: 2  type: 1 Locked - Delete Disabled"));
  npNodeRemove(true, data->map.node[kNProotGrid], data);
  EXPECT_TRUE(capture.Has("Root id: 6  type: 6 Locked - Delete Disabled"));
  NPnode* item = data->map.node[kNProotHUD]->child[5];
  npNodeRemove(true, item, data);
  EXPECT_TRUE(capture.Has("err 8553 - HUD id: 13  hudType: 5 Locked - Delete Disabled"));
  npNodeRemove(true, nullptr, data);
  EXPECT_TRUE(capture.Has("err 8552 - npNodeRemove, NULL node"));
  EXPECT_EQ(data->map.nodeCount, count);
  EXPECT_EQ(data->map.nodeRootCount, 4);
}

TEST_F(NPtreeTest, DeletingAPinWithChildrenFreesTheBranch) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  int rootID = root->id;
  NPnode* kids[3];
  for (auto& k : kids) k = npNodeNew(kNodePin, root, data);
  // Makes the doomed root the current node, so the delete also has to find a new one.
  npSelectNode(root, data);
  int count = data->map.nodeCount;
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  npNodeDelete(root, data);
  testing::internal::GetCapturedStdout();
  // Four nodes go: the root and its three children.
  EXPECT_EQ(data->map.nodeCount, count - 4);
  int childLines = 0;
  for (const auto& p : capture.posts())
    if (p.text.rfind("Delete Child id: ", 0) == 0) childLines++;
  EXPECT_EQ(childLines, 3);
  EXPECT_TRUE(capture.Has("id: " + std::to_string(rootID) + "   childCount: 3"));
  // Ids are handed out in sequence, so the first child has the root's id plus one.
  EXPECT_TRUE(capture.Has("Delete Child id: " + std::to_string(rootID + 1) + "   parent id: " +
                          std::to_string(rootID)));
  EXPECT_EQ(npGetNodeByID(rootID, data), nullptr);
  EXPECT_EQ(data->map.nodeRootCount, 4);
  // The last user root is gone: no pin is selected and the camera is active.
  EXPECT_EQ(data->map.selectedPinNode, nullptr);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
  EXPECT_TRUE(capture.Has("Delete id: " + std::to_string(rootID) + "  Select id: 2"));
}

TEST_F(NPtreeTest, DeletingARootSelectsTheNextRoot) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* c = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(b, data);
  npNodeDelete(b, data);
  // The user roots a, b and c hold indices 4, 5 and 6. Removing b closes the gap, c moves down to
  // index 5, and the selection stays on that index.
  EXPECT_EQ(data->map.node[5], c);
  EXPECT_EQ(data->map.currentNode, c);
  npSelectNode(c, data);
  npNodeDelete(c, data);
  // Deleting c at index 5 leaves five roots, so index 5 no longer exists and the selection drops
  // to index 4, which is a.
  EXPECT_EQ(data->map.currentNode, a) << "past the end falls back to the last root";
  EXPECT_EQ(data->map.nodeRootCount, 5);
}

TEST_F(NPtreeTest, DeletingAChildKeepsTheBranchActive) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* a = npNodeNew(kNodePin, root, data);
  NPnode* b = npNodeNew(kNodePin, root, data);
  npSelectNode(b, data);  // the parent's current child is b itself
  npNodeDelete(b, data);
  EXPECT_EQ(data->map.currentNode, a);
  EXPECT_EQ(root->childCount, 1);
  // b was child 1. The index has to come down with the count, or it would point past the end of
  // the list.
  EXPECT_EQ(root->childIndex, 0);
  npNodeDelete(a, data);
  EXPECT_EQ(data->map.currentNode, root);
  EXPECT_EQ(npNodeChild(root, 0), nullptr);
}

TEST_F(NPtreeTest, LinksSitInBothChildLists) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->type, kNodeLink);
  EXPECT_EQ(link->geometry, 19);
  EXPECT_EQ(link->parent, a);
  EXPECT_EQ(link->child[0], b);
  // The far end is kept in child[0] while childCount stays 0, so a loop bounded by childCount does
  // not pass through the link into b's branch. Use npNodeChild or child[0] to reach it.
  EXPECT_EQ(link->childCount, 0);
  EXPECT_EQ(a->child[0], link);
  EXPECT_EQ(b->child[0], link);
  EXPECT_NE(data->map.currentNode, link) << "a new link is not made active";

  int count = data->map.nodeCount;
  npNodeDelete(link, data);
  EXPECT_EQ(a->childCount, 0);
  EXPECT_EQ(b->childCount, 0);
  EXPECT_EQ(data->map.nodeCount, count - 1);

  // Deleting one end deletes the link and unhooks it from the other end.
  NPnode* again = npNodeNewLink(a, b, data);
  // The link is freed together with b, so only its id may be used afterwards.
  int id = again->id;
  npNodeDelete(b, data);
  EXPECT_EQ(a->childCount, 0);
  EXPECT_EQ(npGetNodeByID(id, data), nullptr);

  // A node linked to itself holds the link twice; removal takes both.
  NPnode* self = npNodeNewLink(a, a, data);
  EXPECT_EQ(a->childCount, 2);
  npNodeRemove(true, self, data);
  EXPECT_EQ(a->childCount, 0);
}

TEST_F(NPtreeTest, FreedNodeLeavesNoDanglingState) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* cam = npNodeNew(kNodeCamera, root, data);
  NPnode* grid = npNodeNew(kNodeGrid, root, data);
  npSelectNode(grid, data);
  npSelectNode(cam, data);
  // Together with the two selections above, this aims several of the map's pointers and the mouse
  // target at nodes that are about to be freed.
  data->io.mouse.targetNode = cam;
  npNodeRemove(true, root, data);
  NPmap& m = data->map;
  // The freed pointers are only compared here, never followed.
  for (NPnode* p : {m.currentNode, m.previousNode, m.currentCam, m.selectedGrid, m.selectedPinNode,
                    m.selectedHUD, data->io.mouse.targetNode}) {
    EXPECT_NE(p, root);
    EXPECT_NE(p, cam);
    EXPECT_NE(p, grid);
  }
  EXPECT_EQ(m.currentCam, m.node[kNProotCamera]);
}

TEST_F(NPtreeTest, IdsAreNeverReused) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  int id = pin->id;
  npNodeDelete(pin, data);
  // Even the newest id, the easiest one to hand out again, stays retired after its node is
  // deleted.
  EXPECT_EQ(npNodeNew(kNodePin, nullptr, data)->id, id + 1);
}

TEST_F(NPtreeTest, ChildListsGrowOnlyAsNeeded) {
  NPnode* leaf = npNodeNew(kNodePin, nullptr, data);
  EXPECT_EQ(leaf->childCap, 0);
  EXPECT_EQ(leaf->child, nullptr);
  for (int i = 0; i < 3; i++) npNodeNew(kNodePin, leaf, data);
  EXPECT_GE(leaf->childCap, 3);
  // The upper bound of 4 leaves room for growth by doubling (1, 2, 4) but rules out reserving the
  // full 512 entries in advance.
  EXPECT_LE(leaf->childCap, 4);
}

TEST_F(NPtreeTest, LinkToAFullNodeCreatesNothing) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* full = npNodeNew(kNodePin, nullptr, data);
  for (int i = 0; i < kNPnodeChildMax - 1; i++) npNodeNew(kNodePin, full, data);
  struct Case { NPnode* from; NPnode* to; };
  // 511 children: a self-link needs two entries; 512: no link can end here.
  const Case cases[] = {{full, full}, {a, full}};
  for (int pass = 0; pass < 2; pass++) {
    // Adds the 512th child. It must come before the counts are taken below.
    if (pass == 1) npNodeNew(kNodePin, full, data);
    const Case& c = cases[pass];
    int count = data->map.nodeCount, fromKids = c.from->childCount, toKids = c.to->childCount;
    NPmsgCapture capture;
    EXPECT_EQ(npNodeNewLink(c.from, c.to, data), nullptr);
    EXPECT_TRUE(capture.Has("err 2828 - Could not attach node, kNPnodeChildMax limit"));
    EXPECT_EQ(data->map.nodeCount, count);
    // Guards against a half-made link, one that was added to the near end before the far end
    // refused it.
    EXPECT_EQ(c.from->childCount, fromKids);
    EXPECT_EQ(c.to->childCount, toKids);
  }
}
