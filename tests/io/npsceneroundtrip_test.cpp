// A saved scene loaded into a fresh session and saved again: what the user
// saved is what comes back, view included.
#include <cmath>

#include "input/npmouse.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npiotest.h"
#include "scene/npselect.h"
#include "scene/npupdate.h"

namespace {

// The line where two tables first differ, both versions.
std::string npFirstDifference(const std::string& a, const std::string& b) {
  std::vector<std::string> x = npSplitLines(a), y = npSplitLines(b);
  for (size_t i = 0; i < x.size() || i < y.size(); i++) {
    std::string l = i < x.size() ? x[i] : "", r = i < y.size() ? y[i] : "";
    if (l != r) return "line " + std::to_string(i + 1) + ":\n" + l + "\n" + r;
  }
  return "";
}

class SceneRoundTripTest : public NPdataTest {
 protected:
  NPtempDir dir;

  std::string Save(const std::string& name) {
    std::string path = dir / name;
    EXPECT_EQ(npSaveNodeFile(path.c_str(), data), 1);
    return npReadText(path);
  }
  // A fresh session opens the table and runs a few frames' updates.
  void LoadFresh(const std::string& table) {
    std::string path = dir.Write("in.csv", table);
    data = npNewTestData();
    data->ctrl.startup = 0;
    ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
    for (int frame = 0; frame < 5; frame++) npUpdateNodes(data);
  }
};

TEST_F(SceneRoundTripTest, OrbitingCameraKeepsItsSavedView) {
  data->ctrl.startup = 0;
  NPnode* first = npNodeNew(kNodePin, nullptr, data);
  npNodeNew(kNodePin, nullptr, data)->translate = {-30, 20, 0};
  NPnode* third = npNodeNew(kNodePin, nullptr, data);
  third->translate = {30, -20, 4};
  // The user orbits the third pin; a fresh session makes the first one active.
  npSelectNode(third, data);
  NPnode* camera = data->map.node[kNProotCamera];
  camera->translate = {-46.08f, -7.63f, -11.51f};
  camera->rotate = {62.5f, 41.0f, 0};
  camera->proximity.x = 33.0f;
  for (int frame = 0; frame < 5; frame++) npUpdateNodes(data);
  (void)first;
  NPfloatXYZ view = camera->translate;
  std::string saved = Save("a.csv");

  LoadFresh(saved);
  NPnode* loaded = data->map.node[kNProotCamera];
  EXPECT_FLOAT_EQ(loaded->translate.x, view.x);
  EXPECT_FLOAT_EQ(loaded->translate.y, view.y);
  EXPECT_FLOAT_EQ(loaded->translate.z, view.z);
  std::string again = Save("b.csv");
  EXPECT_TRUE(again == saved) << npFirstDifference(again, saved);

  // Another active pin, however it was chosen, lets the orbit follow it again.
  ASSERT_GT(data->map.nodeRootCount, 6);
  // World positions come from the draw pass, which this test has not got.
  data->map.node[5]->world = {-30, 20, 5};
  npSelectNode(data->map.node[5], data);
  for (int frame = 0; frame < 400; frame++) npUpdateNodes(data);
  EXPECT_GT(std::abs(loaded->translate.x - view.x), 1.0f);
}

TEST_F(SceneRoundTripTest, TypeZeroRootKeepsItsChildren) {
  data->ctrl.startup = 0;
  NPnode* group = npNodeNew(kNodeDefault, nullptr, data);
  NPnode* child = npNodeNew(kNodePin, group, data);
  ASSERT_TRUE(child);
  ASSERT_EQ(group->childCount, 1);
  EXPECT_EQ(group->child[0], child);
  for (int frame = 0; frame < 5; frame++) npUpdateNodes(data);
  std::string saved = Save("a.csv");

  NPstdoutCapture out;
  LoadFresh(saved);
  EXPECT_FALSE(out.Has("err 4838"));
  int loadedGroups = 0;
  for (int r = 1; r < data->map.nodeRootCount; r++) {
    NPnode* n = data->map.node[r];
    if (n->type != kNodeDefault) continue;
    loadedGroups++;
    ASSERT_EQ(n->childCount, 1);
    EXPECT_EQ(n->child[0]->type, kNodePin);
    EXPECT_EQ(n->child[0]->parent, n);
  }
  EXPECT_EQ(loadedGroups, 1);
  std::string again = Save("b.csv");
  EXPECT_TRUE(again == saved) << npFirstDifference(again, saved);
}

}  // namespace
