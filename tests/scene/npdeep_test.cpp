// Trees far deeper than any call stack: every walk works without recursion,
// and relinking a chain costs the same in either row order.
#include <string>

#include "scene/nprelink.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/npforest.h"
#include "support/npquiet.h"
#include "support/nptest.h"

namespace {

// Deep enough that one stack frame per level would overflow any default
// stack (recursion failed at 50,000 levels, 20,000 under AddressSanitizer).
constexpr int kDepth = 300000;

class DeepTreeTest : public NPdataTest {
 protected:
  NPnode* Chain(int depth) {
    NPnode* top = npNodeNew(kNodePin, nullptr, data);
    NPnode* n = top;
    for (int i = 1; i < depth && n; i++) n = npNodeNew(kNodePin, n, data);
    EXPECT_TRUE(n);
    return top;
  }
  // A chain as table rows, file IDs 1000 + level; the deepest row first
  // when childrenFirst. Without its top row the chain's top names a parent
  // that is not in the table.
  void ChainRows(int depth, bool childrenFirst, bool withTop) {
    npMapSortClear(data);
    for (int k = 0; k < depth; k++) {
      int level = childrenFirst ? depth - 1 - k : k;
      if (level == 0 && !withTop) continue;
      npMapNodeAdd(1000 + level, kNodePin, level, 1000 + level - 1, data);
    }
  }
  NPnode* Deepest(NPnode* n) {
    while (n->childCount > 0) n = n->child[0];
    return n;
  }
};

TEST_F(DeepTreeTest, WalksAndDeletionOfADeepChain) {
  int before = data->map.nodeCount;
  NPnode* top = Chain(kDepth);
  ASSERT_EQ(data->map.nodeCount, before + kDepth);

  npSelectAll(kNodePin, data);
  EXPECT_EQ(Deepest(top)->selected, 1);
  npSelectAll(kNodePin, data);
  EXPECT_EQ(Deepest(top)->selected, 0);
  npHideBranches(true, top, data);
  EXPECT_EQ(Deepest(top)->hide, 1);
  EXPECT_EQ(top->hide, 0);
  npHideBranches(false, top, data);
  EXPECT_EQ(Deepest(top)->hide, 0);
  npUpdateNodes(data);

  npSelectNode(top, data);
  {
    NPquietStdout quiet;  // a few lines per deleted node
    npNodeDelete(top, data);
  }
  EXPECT_EQ(data->map.nodeCount, before);
  EXPECT_EQ(data->map.nodeRootCount, 4);  // the fixed roots
  EXPECT_TRUE(npForestFault(data) == nullptr);
}

TEST_F(DeepTreeTest, ChainWithAMissingTopIsDroppedWhole) {
  for (bool childrenFirst : {false, true}) {
    int before = data->map.nodeCount;
    {
      NPquietStdout quiet;
      ChainRows(kDepth, childrenFirst, false);
      npMapRelink(data);
    }
    EXPECT_EQ(data->map.nodeCount, before) << childrenFirst;
    EXPECT_TRUE(npForestFault(data) == nullptr);
  }
}

TEST_F(DeepTreeTest, ChildrenFirstChainRelinksWithItsLevels) {
  {
    NPquietStdout quiet;
    ChainRows(kDepth, true, true);
    npMapRelink(data);
  }
  NPnode* top = data->map.node[data->map.nodeRootCount - 1];
  ASSERT_EQ(top->branchLevel, 0);
  NPnode* deepest = Deepest(top);
  EXPECT_EQ(deepest->branchLevel, kDepth - 1);
  EXPECT_TRUE(npForestFault(data) == nullptr);
}

}  // namespace
