// Search by tag text: the matching rule, the selection it makes and the
// steps through its matches.
#include <string>
#include <vector>

#include "scene/npfind.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

TEST(NPtextContains, CaseFoldingAndCodePoints) {
  const struct {
    const char* title;
    const char* text;
    bool found;
  } cases[] = {
      {"Rose", "Rose", true},                       // exact
      {"Rose | petal: 5", "petal: 5", true},        // the kept items are searched too
      {"Red Rose", "rOSE", true},                   // ASCII folds either way
      {"ROSE", "rose", true},
      {"Rosa", "rose", false},
      {"José", "jos\xc3\xa9", true},                // non-ASCII bytes as they are
      {"JOSÉ", "josé", false},                      // only ASCII letters fold
      {"José", "\xc3", false},                      // half a character
      {"José", "\xa9", false},                      // the other half
      {"\xe5\x8c\x97\xe4\xba\xac", "\xe4\xba\xac", true},  // CJK
      {"\xe5\x8c\x97\xe4\xba\xac", "\x97\xe4", false},     // across two characters
      {"Ελλάδα", "λλά", true},                      // Greek
      {"Москва", "МОСКВА", false},
      {"Jos\xe9", "\xe9", true},                     // a lone Latin-1 byte stands alone
      {"a\x80z", "\x80", true},                      // so does a stray continuation byte
      {"rose", "", false},
      {"", "rose", false},
      {"ros", "rose", false},
  };
  for (const auto& c : cases) EXPECT_EQ(npTextContains(c.title, c.text), c.found) << c.title << " / " << c.text;
}

class NPfindTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    // Duplicate, missing and non-ASCII labels, children among them.
    const char* labels[] = {"Rose", "tulip", "rose garden", "", "Jos\xc3\xa9", nullptr, "ROSE"};
    for (const char* label : labels) {
      NPnode* node = npNodeNew(kNodePin, label && label[0] == 't' ? nodes.back() : nullptr, data);
      if (!label) {
        npFreeTag(node->tag);
        node->tag = nullptr;
      } else {
        npTagSetTitle(node->tag, label);
      }
      nodes.push_back(node);
    }
  }
  std::vector<NPnode*> Selected() {
    std::vector<NPnode*> out;
    for (int id = 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && n->selected) out.push_back(n);
    return out;
  }
  std::vector<NPnode*> nodes;
  NPmsgCapture capture;
};

TEST_F(NPfindTest, SelectsEveryMatchInPlaceOfTheSelection) {
  NPnode* other = nodes[1];
  other->selected = 1;
  EXPECT_EQ(npFindNodes("rose", data), 3);
  EXPECT_EQ(Selected(), (std::vector<NPnode*>{nodes[0], nodes[2], nodes[6]}));
  EXPECT_EQ(data->map.currentNode, nodes[0]);
  EXPECT_EQ(data->io.mouse.glide, 1);
  EXPECT_TRUE(capture.Has("find: 3 nodes match \"rose\", the first is id " + std::to_string(nodes[0]->id)));

  EXPECT_EQ(npFindNodes("jos\xc3\xa9", data), 1);
  EXPECT_EQ(Selected(), (std::vector<NPnode*>{nodes[4]}));
  EXPECT_TRUE(capture.HasPrefix("find: 1 node matches \"jos\xc3\xa9\""));

  // No match leaves the selection and the current node as they were.
  capture.Clear();
  EXPECT_EQ(npFindNodes("lily", data), 0);
  EXPECT_EQ(Selected(), (std::vector<NPnode*>{nodes[4]}));
  EXPECT_EQ(data->map.currentNode, nodes[4]);
  EXPECT_TRUE(capture.Has("find: no node matches \"lily\""));
}

TEST_F(NPfindTest, FixedTreesAndHUDAreNotSearched) {
  // Every preset camera, grid and HUD item is labelled "id: n", as is a
  // new pin.
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  EXPECT_EQ(npFindNodes("id: ", data), 1);
  EXPECT_EQ(Selected(), (std::vector<NPnode*>{pin}));
}

TEST_F(NPfindTest, StepsWrapInIdOrderBothWays) {
  npFindNodes("ROSE", data);
  std::vector<NPnode*> order = {nodes[2], nodes[6], nodes[0], nodes[6], nodes[2], nodes[0], nodes[6]};
  std::vector<int> dirs = {1, 1, 1, -1, -1, -1, -1};
  std::vector<int> at = {2, 3, 1, 3, 2, 1, 3};
  for (size_t i = 0; i < order.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(npFindStep(dirs[i], data), at[i]);
    EXPECT_EQ(data->map.currentNode, order[i]);
  }
  EXPECT_TRUE(capture.Has("find: 3 of 3 \"ROSE\", id " + std::to_string(nodes[6]->id)));
  // Steps look the matches up again: a deleted match drops out, and a step
  // from it goes on from its place.
  npNodeDelete(nodes[6], data);
  EXPECT_EQ(npFindStep(1, data), 1);
  EXPECT_EQ(data->map.currentNode, nodes[0]);
  npTagSetTitle(nodes[0]->tag, "daisy");
  npTagSetTitle(nodes[2]->tag, "daisy");
  capture.Clear();
  EXPECT_EQ(npFindStep(-1, data), 0);
  EXPECT_TRUE(capture.Has("find: no node matches \"ROSE\" any more"));
}

TEST(NPfindFresh, StepBeforeAnySearchSaysSo) {
  NPdata* data = npNewTestData();
  NPmsgCapture capture;
  EXPECT_EQ(npFindStep(1, data), 0);
  EXPECT_TRUE(capture.HasPrefix("find: nothing to step through"));
}

TEST_F(NPfindTest, LongTextIsQuotedWholeCharacters) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "\xc3\xa9";  // 80 bytes
  EXPECT_EQ(npFindNodes(text.c_str(), data), 0);
  ASSERT_FALSE(capture.posts().empty());
  const std::string& said = capture.posts().back().text;
  EXPECT_EQ(said, "find: no node matches \"" + text.substr(0, 60) + "...\"");
}

}  // namespace
