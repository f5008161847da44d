// The node update over the pool against the same update on one thread: the
// test scene set moving, dragged and region-selected, frame after frame.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/npquiet.h"

namespace {

struct NPrun {
  std::vector<int> moving;         // what each frame returned
  std::vector<NPpost> posts;       // in the order posted
  std::string printed;             // standard output
  std::vector<char> nodes;         // every node's bytes after the last frame
  std::vector<char> mouse;
};

std::vector<char> npBytes(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  return std::vector<char>(c, c + size);
}

class NPupdatePoolTest : public NPinputTest {
 protected:
  std::vector<NPnode*> all;

  std::vector<char> Nodes() {
    std::vector<char> bytes;
    bytes.reserve(all.size() * sizeof(NPnode));
    for (NPnode* n : all) {
      std::vector<char> b = npBytes(n, sizeof(NPnode));
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
  }
  void SetNodes(const std::vector<char>& bytes) {
    for (size_t i = 0; i < all.size(); i++)
      std::memcpy(static_cast<void*>(all[i]), bytes.data() + i * sizeof(NPnode), sizeof(NPnode));
  }

  void Build() {
    {
      NPquietStdout quiet;
      npCtrlCommand(kNPcmdTestGrid, data);
    }
    for (int id = 0; id < kNPnodeMax; id++)
      if (NPnode* n = data->map.nodeID[id]) all.push_back(n);
  }

  // Rates, limits, colour shifts, cube and cylinder parents, a few nodes of
  // no known kind and some selected: every path of the update is taken.
  void Stir() {
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> rate(-3.0f, 3.0f), unit(0.0f, 1.0f);
    for (NPnode* n : all) {
      if (n->type == kNodeCamera || n->type == kNodeHUD) continue;
      float pick = unit(rng);
      if (pick < 0.5f) n->translateRate = {rate(rng), rate(rng), rate(rng)};
      if (pick < 0.3f) n->rotateRate = {rate(rng), 4.0f * rate(rng), rate(rng)};
      if (pick < 0.1f) n->scaleRate = {0.001f * rate(rng), 0.0f, -0.001f * rate(rng)};
      if (pick > 0.9f) {
        n->triggerHi = {1, 1, 0};
        n->setHi = {20.0f, 30.0f, 0.0f};
      }
      if (pick > 0.8f && pick < 0.85f) n->colorShift = 1;
      if (pick > 0.97f) n->selected = 1;
      n->screen = {unit(rng), unit(rng), unit(rng)};
      if (n->branchLevel == 0 && pick > 0.995f) n->topo = pick > 0.998f ? kNPtopoCube : kNPtopoCylinder;
    }
    for (int i = 0; i < 2; i++) all[all.size() / 2 + 1000 * static_cast<size_t>(i)]->type = 9;
    NPnode* cam = data->map.currentCam;
    cam->rotateRate = {0.1f, 0.3f, 0.0f};
    cam->translateRate = {0.2f, 0.1f, 0.05f};
    NPnode* box = npRegionBox(data);
    box->hide = 0;
    box->setLo = {0.2f, 0.2f, 0.0f};
    box->setHi = {0.7f, 0.6f, 0.0f};
  }

  NPrun Frames(int threads, int frames = 100) {
    NPrun run;
    NPmouse& m = data->io.mouse;
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < frames; frame++) {
      // A drag for a while, then the select tool, then nothing.
      m.tool = frame < 60 ? kNPtoolCombo : (frame < 80 ? kNPtoolSelect : kNPtoolMove);
      m.camMode = frame < 60 ? kNPcamDragLeft : kNPcamNone;
      m.dx = static_cast<float>(frame % 7) - 3.0f;
      m.dy = static_cast<float>(frame % 5) - 2.0f;
      run.moving.push_back(npUpdateNodesOn(threads, data));
    }
    run.printed = testing::internal::GetCapturedStdout();
    run.posts = capture.posts();
    run.nodes = Nodes();
    run.mouse = npBytes(&m, sizeof m);
    return run;
  }
};

TEST_F(NPupdatePoolTest, ParallelUpdateEqualsTheSerialOneBitForBit) {
  Build();
  ASSERT_GT(all.size(), 200000u);
  Stir();
  std::vector<char> start = Nodes();
  std::vector<char> mouse = npBytes(&data->io.mouse, sizeof(NPmouse));

  NPrun serial = Frames(1);
  SetNodes(start);
  std::memcpy(static_cast<void*>(&data->io.mouse), mouse.data(), sizeof(NPmouse));
  NPrun pooled = Frames(8);

  EXPECT_EQ(pooled.moving, serial.moving);
  EXPECT_GT(serial.moving.back(), 100000);
  // Facet lines, drag reports and err 2559 come out in the serial order.
  EXPECT_EQ(pooled.printed, serial.printed);
  EXPECT_NE(serial.printed.find("facet:"), std::string::npos);
  ASSERT_EQ(pooled.posts.size(), serial.posts.size());
  ASSERT_EQ(serial.posts.size(), 200u);
  for (size_t i = 0; i < serial.posts.size(); i++) {
    EXPECT_EQ(pooled.posts[i].text, serial.posts[i].text);
    EXPECT_EQ(pooled.posts[i].kind, serial.posts[i].kind);
  }
  size_t differ = 0, changed = 0;
  for (size_t i = 0; i < all.size(); i++) {
    size_t at = i * sizeof(NPnode);
    if (std::memcmp(&pooled.nodes[at], &serial.nodes[at], sizeof(NPnode)) != 0) differ++;
    if (std::memcmp(&start[at], &serial.nodes[at], sizeof(NPnode)) != 0) changed++;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(changed, all.size() / 2);
  EXPECT_EQ(pooled.mouse, serial.mouse);

  // The active camera in a user's tree, in the middle of the root list:
  // drags read it and the orbit writes the pointer record as it is updated.
  SetNodes(serial.nodes);
  NPnode* cam = npNodeNew(kNodeCamera, nullptr, data);
  ASSERT_NE(cam, nullptr);
  cam->rotateRate = {0.2f, 0.7f, 0.0f};
  cam->proximity.x = 50.0f;
  cam->translateRate = {0.1f, 0.3f, 0.2f};
  npSelectNode(cam, data);
  ASSERT_EQ(data->map.currentCam, cam);
  data->map.node[data->map.nodeRootCount - 1] = data->map.node[data->map.nodeRootCount / 2];
  data->map.node[data->map.nodeRootCount / 2] = cam;
  all.push_back(cam);
  start = Nodes();
  mouse = npBytes(&data->io.mouse, sizeof(NPmouse));
  NPrun camSerial = Frames(1, 20);
  SetNodes(start);
  std::memcpy(static_cast<void*>(&data->io.mouse), mouse.data(), sizeof(NPmouse));
  NPrun camPooled = Frames(8, 20);
  EXPECT_TRUE(camPooled.nodes == camSerial.nodes) << "a camera in a user's tree";
  EXPECT_EQ(camPooled.mouse, camSerial.mouse);
}

}  // namespace
