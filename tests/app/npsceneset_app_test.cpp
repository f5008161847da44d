// A scene set saved, loaded into a fresh program and saved again gives the
// user's view back: the camera row is the same, byte for byte.
#include <sstream>
#include <vector>

#include "core/npdata.h"
#include "io/csv/npnodewrite.h"
#include "npapptest.h"
#include "scene/nptree.h"

namespace {

std::vector<std::string> npLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A row without its id columns (id, data, parent_id, child_id), which a
// load hands out anew in row order.
std::string npWithoutIDs(const std::string& row) {
  std::vector<std::string> f;
  std::istringstream in(row);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  for (int i : {0, 2, 4, 6})
    if (i < static_cast<int>(f.size())) f[i] = "-";
  std::string out;
  for (const auto& x : f) out += x + ",";
  return out;
}

TEST_F(KelpProgram, SavedSetLoadsWithItsViewAndSavesTheSame) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs Xvfb or a display";
  if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool";
  NPtempDir home;
  // Two root pins; the user will orbit the second, which a load does not make active.
  NPdata* data = npNewTestData();
  npNodeNew(kNodePin, nullptr, data)->translate = {-15, 0, 0};
  npNodeNew(kNodePin, nullptr, data)->translate = {10, 10, 0};
  std::string table = home / "pins.csv";
  ASSERT_EQ(npSaveNodeFile(table.c_str(), data), 1);
  std::string set = home / "usr/csv/kelp0001node.csv";

  std::string first;
  {
    NPproc kelp({"-f", table}, {{"KELP_HOME", home.path()}});
    ASSERT_TRUE(kelp.WaitOut("sync time")) << kelp.Out();
    ASSERT_TRUE(Keys("Tab"));  // the next pin becomes the orbit target
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the camera glides there
    ASSERT_TRUE(Keys("shift+1"));
    // The thumbnail is taken on the frame after the whole set is written.
    ASSERT_TRUE(kelp.WaitOut("Saved Thumbnail")) << kelp.Out();
    first = npReadText(set);
  }
  {
    NPproc kelp({}, {{"KELP_HOME", home.path()}});
    ASSERT_TRUE(kelp.WaitOut("System Ready..."));
    ASSERT_TRUE(Keys("1"));
    ASSERT_TRUE(kelp.WaitOut("sync time")) << kelp.Out();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Keys("shift+1"));
    ASSERT_TRUE(kelp.WaitOut("Saved Thumbnail")) << kelp.Out();
  }
  std::vector<std::string> a = npLines(first), b = npLines(npReadText(set));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 2u);
  EXPECT_EQ(b[2], a[2]) << "the main camera moved";
  for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(npWithoutIDs(b[i]), npWithoutIDs(a[i])) << "line " << i + 1;
}

}  // namespace
