// Load-time sort and relink: rows in any order become one consistent forest.
#include <cstdio>
#include <string>

#include "scene/nprelink.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

// Feeds rows through npMapNodeAdd in an order each test picks, then runs npMapRelink and checks
// parents, child lists, levels, counts and printed messages. Row takes file IDs, which
// npMapSortFind resolves; they are separate from the node's own id, which npGetNodeByID takes.
class RelinkTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    // Lookups by file ID and the warning on a repeated ID both depend on this table, so it is
    // cleared before a test adds its first row.
    npMapSortClear(data);
  }
  // One row as the node reader hands it over; a link keeps its far end's
  // file ID in childIndex until relinking.
  NPnode* Row(int id, int type, int level, int parent, int farEnd = 0) {
    NPnode* node = npMapNodeAdd(id, type, level, parent, data);
    // Row returns nullptr for a refused row, so the node is checked before the far end is stored.
    if (node && type == kNodeLink) node->childIndex = farEnd;
    return node;
  }
  std::string Relink(int threads = 1) {
    // Flushing first keeps text still buffered from earlier prints out of the capture; the flush
    // after the relink pushes its own output in before it is read.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    npMapRelink(data, threads);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // Tests child list membership by pointer, because a link also appears in its far end's list
  // while its parent field names just one owner.
  static bool Lists(const NPnode* owner, const NPnode* node) {
    for (int i = 0; i < owner->childCount; i++)
      if (owner->child[i] == node) return true;
    return false;
  }
};

TEST_F(RelinkTest, ChildBeforeParentIsAttached) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // 101 arrives before its parent 100 and is parked under the null root. 102 finds 101 already
  // present, so 101 is the one orphan, and attaching it must carry 102 along at level 2.
  NPnode* child = Row(101, kNodePin, 1, 100);
  NPnode* grandchild = Row(102, kNodePin, 2, 101);
  NPnode* parent = Row(100, kNodePin, 0, 0);
  std::fflush(stdout);
  std::string added = testing::internal::GetCapturedStdout();
  EXPECT_NE(added.find("orphan node id: 101   parent_id: 100\n"), std::string::npos);
  ASSERT_EQ(child->parent, data->map.node[kNProotNull]);

  std::string out = Relink();
  EXPECT_NE(out.find("orphan id: 101 attached to parent id: 100\n"), std::string::npos);
  EXPECT_EQ(child->parent, parent);
  EXPECT_TRUE(Lists(parent, child));
  EXPECT_EQ(child->branchLevel, 1);
  EXPECT_EQ(grandchild->branchLevel, 2);
  EXPECT_EQ(npMapSortFind(101, data), child);
}

TEST_F(RelinkTest, MissingParentDropsTheSubtree) {
  int before = data->map.nodeCount;
  NPnode* orphan = Row(200, kNodePin, 1, 999);
  Row(201, kNodePin, 2, 200);
  ASSERT_TRUE(orphan);
  std::string out = Relink();
  EXPECT_NE(out.find("err 4838 - orphan id: 200   missing parent id: 999\n"), std::string::npos);
  // Both rows are gone, the orphan and the child that had attached to it normally.
  EXPECT_EQ(data->map.nodeCount, before);
  // A file ID without a node resolves to the null root rather than nullptr, so this comparison is
  // how absence is tested.
  EXPECT_EQ(npMapSortFind(200, data), data->map.node[kNProotNull]);
  EXPECT_EQ(npMapSortFind(201, data), data->map.node[kNProotNull]);  // freed with its parent
}

TEST_F(RelinkTest, LinkWithLateFarEndJoinsBothLists) {
  NPnode* a = Row(10, kNodePin, 0, 0);
  NPnode* link = Row(12, kNodeLink, 1, 10, 11);
  NPnode* b = Row(11, kNodePin, 0, 0);
  ASSERT_TRUE(link);
  Relink();
  EXPECT_EQ(npNodeChild(link, 0), b);
  // childIndex held file ID 11 until the relink and is now an ordinary index again. The far end
  // sits in child slot 0 but is not counted, so a walk bounded by childCount stops at the link
  // instead of crossing into b's tree.
  EXPECT_EQ(link->childIndex, 0);
  EXPECT_EQ(link->childCount, 0);
  EXPECT_TRUE(Lists(a, link));
  EXPECT_TRUE(Lists(b, link));
}

TEST_F(RelinkTest, LinkWithoutFarEndIsDeleted) {
  NPnode* a = Row(10, kNodePin, 0, 0);
  NPnode* pin = Row(13, kNodePin, 0, 0);
  Row(12, kNodeLink, 1, 10, 77);
  Row(14, kNodeLink, 1, 10, 12);  // a link cannot end on a link
  Row(15, kNodeLink, 1, 10, 13);
  std::string out = Relink();
  EXPECT_NE(out.find("err 4837 - orphan link node id: 12   parent_id: 10\n"), std::string::npos);
  EXPECT_NE(out.find("err 4837 - orphan link node id: 14   parent_id: 10\n"), std::string::npos);
  // Of the three links just 15 survives, since 77 has no row and 12 is itself a link.
  ASSERT_EQ(a->childCount, 1);
  EXPECT_EQ(npNodeChild(a->child[0], 0), pin);
}

// The link has both problems to solve: its parent is missing when it is added, and its far end is
// still a file ID. It must end in both child lists whichever of its ends came first.
TEST_F(RelinkTest, OrphanLinkMovesThenJoinsItsFarEnd) {
  NPnode* b = Row(11, kNodePin, 0, 0);
  NPnode* link = Row(12, kNodeLink, 1, 10, 11);  // parent comes later
  NPnode* a = Row(10, kNodePin, 0, 0);
  Relink();
  EXPECT_EQ(link->parent, a);
  EXPECT_TRUE(Lists(a, link));
  EXPECT_TRUE(Lists(b, link));
  EXPECT_EQ(npNodeChild(link, 0), b);
}

TEST_F(RelinkTest, DuplicateIDsKeepBothNodes) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  NPnode* first = Row(50, kNodePin, 0, 0);
  NPnode* second = Row(50, kNodePin, 0, 0);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("warning 4834 - id: 50 previously used in table, overwriting\n"), std::string::npos);
  // The later row takes over file ID 50, so a row naming 50 as its parent from here on would get
  // the second node. The first stays reachable by its own id.
  EXPECT_EQ(npMapSortFind(50, data), second);
  EXPECT_EQ(npGetNodeByID(first->id, data), first);
  EXPECT_EQ(npGetNodeByID(second->id, data), second);
}

// A row whose ID the relink lists cannot hold used to leave an orphan that
// nothing attached or dropped: counted in nodeCount but in no tree. A HUD
// row under a pin made a locked node that outlived the pin.
TEST_F(RelinkTest, RowsWithIDsOutOfRangeOrOfHUDItemsMakeNoNode) {
  int count = data->map.nodeCount;
  NPnode* top = Row(10, kNodePin, 0, 0);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // kNPnodeMax is 2097152, as the message below shows, and is itself the first ID past the range.
  EXPECT_EQ(Row(kNPnodeMax, kNodePin, 1, 10), nullptr);
  EXPECT_EQ(Row(-5, kNodePin, 0, 0), nullptr);
  EXPECT_EQ(Row(12, kNodeHUD, 1, 10), nullptr);
  NPnode* child = Row(11, kNodePin, 1, kNPnodeMax + 7);  // parent ID out of range
  std::string made = testing::internal::GetCapturedStdout();
  EXPECT_NE(made.find("err 4833 - id: 2097152 out of range"), std::string::npos);
  ASSERT_TRUE(child);
  // The relink frees this node, so its id is copied while the pointer is still valid.
  int childID = child->id;
  Relink();
  EXPECT_EQ(npGetNodeByID(childID, data), nullptr);  // dropped as an orphan
  // The one node added is top; the refused rows must not have raised the count either.
  EXPECT_EQ(data->map.nodeCount, count + 1);
  EXPECT_EQ(top->childCount, 0);
}

TEST_F(RelinkTest, FixedRootsAreReusedAndUnknownRootsRefused) {
  int roots = data->map.nodeRootCount;
  NPnode* camera = data->map.node[kNProotCamera];
  EXPECT_EQ(Row(1, kNodeDefault, 0, 0), data->map.node[kNProotNull]);
  EXPECT_EQ(Row(2, kNodeCamera, 0, 0), camera);
  EXPECT_EQ(Row(3, kNodeCamera, 1, 2), camera->child[0]);
  // The slot follows from the file ID, not from arrival order: ID 3 gives child 0 and ID 5 gives
  // child 2, although no row 4 was added.
  EXPECT_EQ(Row(5, kNodeCamera, 1, 2), camera->child[2]);
  // Parent 44 does not exist, yet a camera row is placed under the camera root instead of being
  // parked as an orphan.
  NPnode* extra = Row(9, kNodeCamera, 1, 44);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->parent, camera);
  EXPECT_EQ(Row(6, kNodeGrid, 0, 0), data->map.node[kNProotGrid]);
  EXPECT_EQ(data->map.nodeRootCount, roots);

  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // A HUD row at level 0 matches no root that a table may name, so it yields nullptr and the root
  // count stays put.
  EXPECT_EQ(Row(60, kNodeHUD, 0, 0), nullptr);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 4840 - id: 60 type: 8 unknown\n"), std::string::npos);
  EXPECT_EQ(data->map.nodeRootCount, roots);
}

TEST_F(RelinkTest, CyclesAndFreedRowsAreSafe) {
  // Each names the other as its parent.
  NPnode* a = Row(10, kNodePin, 1, 11);
  // 10 is parked because 11 is not there yet, then 11 attaches below it at once. Joining 10 to 11
  // now would close a loop, so the relink reports the parent as missing and drops the pair.
  NPnode* b = Row(11, kNodePin, 2, 10);
  ASSERT_EQ(b->parent, a);
  // A link below an orphan that will be dropped, listed for relinking after it.
  NPnode* root = Row(30, kNodePin, 0, 0);
  NPnode* orphan = Row(31, kNodePin, 1, 999);
  Row(32, kNodePin, 2, 31);
  Row(33, kNodeLink, 3, 32, 30);
  (void)orphan;
  int before = data->map.nodeCount;
  std::string out = Relink();
  EXPECT_NE(out.find("err 4838 - orphan id: 10   missing parent id: 11\n"), std::string::npos);
  EXPECT_NE(out.find("err 4838 - orphan id: 31   missing parent id: 999\n"), std::string::npos);
  // The five are 10 and 11 from the cycle, then 31 with 32 and link 33 below it. Root 30 stays,
  // and its child list must hold no trace of the freed link.
  EXPECT_EQ(data->map.nodeCount, before - 5);
  EXPECT_EQ(root->childCount, 0);
  EXPECT_EQ(npMapSortFind(33, data), data->map.node[kNProotNull]);
}

// A dropped orphan frees its subtree; pairs listed after it that name a node
// of that subtree as their parent or far end find nothing there.
TEST_F(RelinkTest, PairsAfterADropDoNotReachTheFreedNodes) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // The first pass has freed its rows and changed the counts, so the second thread count starts
    // from fresh data with its own cleared table.
    data = npNewTestData();
    npMapSortClear(data);
    Row(40, kNodePin, 1, 999);  // orphan, never attached
    Row(43, kNodePin, 2, 41);   // its parent comes later, below the orphan
    Row(41, kNodePin, 2, 40);
    NPnode* root = Row(42, kNodePin, 0, 0);
    // The far end 41 exists when this row is added but goes when orphan 40 is dropped, so the link
    // must be resolved by a new lookup and then deleted.
    Row(44, kNodeLink, 1, 42, 41);
    int before = data->map.nodeCount;
    std::string out = Relink(threads);
    EXPECT_NE(out.find("err 4838 - orphan id: 40   missing parent id: 999\n"), std::string::npos);
    EXPECT_NE(out.find("err 4838 - orphan id: 43   missing parent id: 41\n"), std::string::npos);
    EXPECT_NE(out.find("err 4837 - orphan link node id: 44   parent_id: 42\n"), std::string::npos);
    // This word is printed when an orphan joins its parent. Its absence shows that 43 was not hung
    // on 41 before or after 41 was freed.
    EXPECT_EQ(out.find("attached"), std::string::npos);
    // Rows 40, 41, 43 and 44 go, leaving just root 42.
    EXPECT_EQ(data->map.nodeCount, before - 4);
    EXPECT_EQ(root->childCount, 0);
    for (int id : {40, 41, 43, 44}) EXPECT_EQ(npMapSortFind(id, data), data->map.node[kNProotNull]) << id;
  }
}

TEST_F(RelinkTest, MoveSetsLevelsAndRespectsTheChildLimit) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* b1 = npNodeNew(kNodePin, b, data);
  NPnode* b11 = npNodeNew(kNodePin, b1, data);
  // The whole subtree shifts by one level, b from 0 to 1, b1 from 1 to 2 and b11 from 2 to 3, so
  // the move has to rewrite descendants too.
  ASSERT_TRUE(npNodeMove(b, a, data));
  EXPECT_EQ(b->parent, a);
  EXPECT_EQ(b->branchLevel, 1);
  EXPECT_EQ(b1->branchLevel, 2);
  EXPECT_EQ(b11->branchLevel, 3);
  // b has left the root list, which puts a back in the last slot.
  EXPECT_EQ(data->map.node[data->map.nodeRootCount - 1], a);
  EXPECT_FALSE(npNodeMove(a, b11, data));  // under its own subtree
  // The fixed roots are found by their index in the root list, so moving one is refused.
  EXPECT_FALSE(npNodeMove(data->map.node[kNProotCamera], a, data));

  NPnode* full = npNodeNew(kNodePin, nullptr, data);
  for (int i = 0; i < kNPnodeChildMax; i++) ASSERT_TRUE(npNodeNew(kNodePin, full, data));
  NPmsgCapture posts;
  EXPECT_FALSE(npNodeMove(b1, full, data));
  EXPECT_TRUE(posts.Has("err 4836 - kNPnodeChildMax hit: 512 max"));
  // A refused move leaves the node where it was, not detached from both parents.
  EXPECT_EQ(b1->parent, b);
}

}  // namespace
