// A table far larger than memory loads on the loader thread while the
// window keeps drawing, and says how far it has come.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npglfixture.h"
#include "support/npquiet.h"
#include "support/nptempdir.h"

namespace {

class HugeFileGLTest : public NPglTest {};

TEST_F(HugeFileGLTest, SparseFiveGigabyteTableKeepsTheWindowDrawing) {
  NPtempDir dir;
  std::string path = dir / "sparse.csv";
  char header[kNPnodeRowMax];
  int n = npWriteNodeHeader(header, sizeof header, kNPtableNode, data);
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, header, static_cast<size_t>(n)), n);
  // The rest is a hole: zeros that take no disk space.
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);

  int nodes = data->map.nodeCount;
  int frames = npWindowBusyFrames();
  NPmsgCapture posts;
  {
    NPquietStdout quiet;
    ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
  }
  EXPECT_GT(npWindowBusyFrames(), frames);
  EXPECT_TRUE(posts.HasPrefix("Loading... "));
  EXPECT_TRUE(posts.Has("err 4986 - row on line 2 is longer than 4194304 characters, skipped"));
  EXPECT_EQ(data->io.fileLoading, 0);
  EXPECT_EQ(data->map.nodeCount, nodes);
}

}  // namespace
