// A single chain as long as the node limit allows, through everything a user
// does with a scene: save, load, draw, pick, select, hide and delete.
#include <string>

#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npglfixture.h"
#include "render/npdraw.h"
#include "scene/npselect.h"
#include "support/npforest.h"
#include "support/npquiet.h"
#include "support/nptempdir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds run ten times slower; this is still far deeper than the
// 20,000 levels at which recursion overflowed there.
constexpr int kChain = 300000;
#else
constexpr int kChain = 2097000;  // the node limit, less the fixed scene
#endif

class DeepChainGLTest : public NPglTest {};

// The table of a chain: file IDs from 100, each row under the one before.
void npWriteChainTable(const std::string& path, NPdata* data) {
  char row[kNPnodeRowMax];
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  std::string text(row, static_cast<size_t>(npWriteNodeHeader(row, sizeof row, kNPtableNode, data)));
  std::string rest(row, static_cast<size_t>(npWriteNodeRow(row, pin, data)));
  npNodeRemove(true, pin, data);
  for (int i = 0; i < 9; i++) rest.erase(0, rest.find(',') + 1);
  text.reserve(static_cast<size_t>(kChain) * (rest.size() + 40));
  for (int level = 0; level < kChain; level++) {
    int id = 100 + level;
    text += std::to_string(id) + ",5," + std::to_string(id) + ",0," +
            std::to_string(level ? id - 1 : 0) + "," + std::to_string(level) + ",0,0," +
            (level + 1 < kChain ? "1," : "0,") + rest;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
}

TEST_F(DeepChainGLTest, NodeLimitChainLoadsDrawsSavesAndDeletes) {
  NPtempDir dir;
  std::string path = dir / "chain.csv";
  int fixed = data->map.nodeCount;
  {
    NPquietStdout quiet;
    npWriteChainTable(path, data);
    ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
  }
  ASSERT_EQ(data->map.nodeCount, fixed + kChain);
  ASSERT_TRUE(npForestFault(data) == nullptr);

  // Hidden, so that the frames walk every level without the renderer
  // drawing two million shapes.
  npHideBranches(true, data->map.node[4], data);
  npWindowFrame(data);  // update and draw
  npGLDrawPickScene(data);
  npSelectAll(kNodePin, data);
  npWindowFrame(data);
  {
    NPquietStdout quiet;
    ASSERT_EQ(npSaveNodeFile((dir / "again.csv").c_str(), data), 1);
    npSelectNode(data->map.node[4], data);
    npNodeDelete(data->map.node[4], data);
  }
  EXPECT_EQ(data->map.nodeCount, fixed);
  EXPECT_EQ(data->map.nodeRootCount, 4);
}

}  // namespace
