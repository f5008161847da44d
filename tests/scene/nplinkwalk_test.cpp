// Walks that must reach every link once: the frame update, commands over a
// selection, and the node table written and read back. A link from a node to
// itself sits twice in that node's child list, once as its child and once
// as its far end; it must still count once.
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "input/npctrl.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "scene/npnode.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

struct NPlinkCase {
  const char* name;
  bool selfLink;
};
void PrintTo(const NPlinkCase& c, std::ostream* out) { *out << c.name; }

class NPlinkWalkTest : public NPdataTest, public testing::WithParamInterface<NPlinkCase> {
 protected:
  // Every distinct link in the child lists of the user trees.
  std::set<NPnode*> Links() {
    std::set<NPnode*> links;
    std::vector<NPnode*> stack;
    for (int r = 4; r < data->map.nodeRootCount; r++) {
      stack.assign(1, data->map.node[r]);
      while (!stack.empty()) {
        NPnode* n = stack.back();
        stack.pop_back();
        if (n->type == kNodeLink) {
          links.insert(n);
          continue;
        }
        for (int i = 0; i < n->childCount; i++)
          if (n->child[i]->type == kNodeLink || n->child[i]->parent == n) stack.push_back(n->child[i]);
      }
    }
    return links;
  }
  static int Entries(const NPnode* list, const NPnode* node) {
    int n = 0;
    for (int i = 0; i < list->childCount; i++) n += list->child[i] == node;
    return n;
  }
};

TEST_P(NPlinkWalkTest, LinkCountsOnceInEveryWalk) {
  const NPlinkCase& c = GetParam();
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = c.selfLink ? a : npNodeNew(kNodePin, nullptr, data);
  npNodeNew(kNodePin, a, data);  // a sibling before the link
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_TRUE(link);
  npNodeNew(kNodePin, a, data);  // and one after it
  ASSERT_EQ(Entries(a, link), c.selfLink ? 2 : 1);

  // Rates are applied once per frame.
  link->translateRate = {1, 0, 0};
  npUpdateNodes(data);
  npUpdateNodes(data);
  EXPECT_FLOAT_EQ(link->translate.x, 2.0f);

  // A command over the selection reaches the link once; the unselected far
  // end is left alone.
  link->selected = 1;
  npCtrlApplySelected(kNPcmdColorNext, data);
  EXPECT_EQ(link->colorIndex, 1);
  if (!c.selfLink) {
    EXPECT_EQ(b->colorIndex, 0);
  }

  // Saved and read back: one link, from the same end to the same end.
  NPtempDir dir;
  std::string path = dir / "links.csv";
  ASSERT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  data = npNewTestData();
  ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
  std::set<NPnode*> links = Links();
  ASSERT_EQ(links.size(), 1u);
  NPnode* loaded = *links.begin();
  NPnode* from = loaded->parent;
  NPnode* to = npNodeChild(loaded, 0);
  ASSERT_TRUE(from);
  ASSERT_TRUE(to);
  EXPECT_EQ(from == to, c.selfLink);
  EXPECT_EQ(from->childCount, c.selfLink ? 4 : 3);
  EXPECT_EQ(Entries(from, loaded), c.selfLink ? 2 : 1);
  EXPECT_EQ(Entries(to, loaded), c.selfLink ? 2 : 1);
  EXPECT_FLOAT_EQ(loaded->translate.x, 2.0f);
  EXPECT_EQ(loaded->colorIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(Links, NPlinkWalkTest,
                         testing::Values(NPlinkCase{"BetweenTwoNodes", false}, NPlinkCase{"ToItsOwnParent", true}),
                         [](const testing::TestParamInfo<NPlinkCase>& info) { return std::string(info.param.name); });

}  // namespace
