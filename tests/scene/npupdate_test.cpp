// The per-frame node update: rates, limits, wraps, cube facets, the main
// grid, the camera and the traversal rules.
#include <atomic>
#include <cmath>
#include <string>

#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npupdate.h"
#include "support/nptest.h"

namespace {

// Fixture for the frame tests. They set rates, limits or angles on nodes by hand and run Frame,
// which applies a rate once per call, so the expected values are those of a single step unless
// Frame is called again. Pin without an argument makes a root.
class NPupdateTest : public NPdataTest {
 protected:
  NPnode* Pin(NPnode* parent = nullptr) { return npNodeNew(kNodePin, parent, data); }
  void Frame() { npUpdateNodes(data); }
};

TEST_F(NPupdateTest, FrozenNodeKeepsItsPlaceButItsChildrenMove) {
  NPnode* root = Pin();
  NPnode* child = Pin(root);
  root->translateRate = {1, 0, 0};
  root->freeze = 1;
  child->translate = {0, 0, 0};
  child->translateRate = {0, 2, 0};
  Frame();
  // Freezing stops the node's own rate only; the walk still goes down to its children.
  EXPECT_FLOAT_EQ(root->translate.x, 0.0f);
  EXPECT_FLOAT_EQ(child->translate.y, 2.0f);
}

TEST_F(NPupdateTest, RatesAndTheDefaultFloor) {
  NPnode* pin = Pin();
  pin->translate = {0, 0, 0.5f};
  pin->translateRate = {0.5f, 0, -1};
  pin->scaleRate = {0.5f, 0, 0};
  Frame();
  EXPECT_FLOAT_EQ(pin->translate.x, 0.5f);
  // 0.5 - 1 = -0.5 falls below the floor and is set to 0. The limit is on because new pins start
  // with triggerLo.z at 1.
  EXPECT_FLOAT_EQ(pin->translate.z, 0.0f);  // triggerLo z with setLo 0
  EXPECT_FLOAT_EQ(pin->scale.x, 1.5f);
  Frame();
  EXPECT_FLOAT_EQ(pin->translate.z, 0.0f);
  // The scale rate multiplies: 1 * 1.5 = 1.5, then 1.5 * 1.5 = 2.25. Adding it would give 2.
  EXPECT_FLOAT_EQ(pin->scale.x, 2.25f);
}

TEST_F(NPupdateTest, LimitsClampInAxisOrder) {
  NPnode* pin = Pin();
  pin->translate = {0, 0, 5};
  pin->translateRate = {3, -3, 0};
  pin->triggerHi = {1, 0, 0};
  pin->setHi = {2, 0, 0};
  // Assigning the whole vector also clears the default z floor. The triggers are switches for
  // single axes and the set values are the limits, so x goes 3 -> 2, y goes -3 -> -1, and z has no
  // limit.
  pin->triggerLo = {0, 1, 0};
  pin->setLo = {0, -1, 0};
  Frame();
  EXPECT_FLOAT_EQ(pin->translate.x, 2.0f);
  EXPECT_FLOAT_EQ(pin->translate.y, -1.0f);
  EXPECT_FLOAT_EQ(pin->translate.z, 5.0f);
}

TEST_F(NPupdateTest, RootAngleWraps) {
  NPnode* pin = Pin();
  // The axes follow different rules. x is clamped to 0..180, so -3 becomes 0 and 181 becomes 180.
  // y wraps within 0..360, so 365 becomes 5 and -10 becomes 350. z wraps within -180..180, so 190
  // becomes -170 and -200 becomes 160.
  pin->rotate = {-3, 365, 190};
  Frame();
  EXPECT_FLOAT_EQ(pin->rotate.x, 0.0f);
  EXPECT_FLOAT_EQ(pin->rotate.y, 5.0f);
  EXPECT_FLOAT_EQ(pin->rotate.z, -170.0f);
  pin->rotate = {181, -10, -200};
  Frame();
  EXPECT_FLOAT_EQ(pin->rotate.x, 180.0f);
  EXPECT_FLOAT_EQ(pin->rotate.y, 350.0f);
  EXPECT_FLOAT_EQ(pin->rotate.z, 160.0f);
}

TEST_F(NPupdateTest, CubeFacetCrossings) {
  NPnode* cube = Pin();
  cube->topo = 1;
  // The rate of 0.5 is added before the edge test. In the first row 180.5 + 0.5 = 181 passes 180
  // and wraps to 181 - 360 = -179, while y simply moves to 0.5. The new facet depends on both the
  // facet left and the edge crossed.
  const struct {
    NPfloatXYZ start;
    int facet;
    float x, y;
    int newFacet;
  } cases[] = {
      {{180.5f, 0, 0}, 2, -179.0f, 0.5f, 4},  // off the +x edge: 2 -> 4
      {{-181.5f, 0, 0}, 1, 179.0f, 0.5f, 4},  // off the -x edge: 1 -> 4
      {{0, 180.5f, 0}, 3, 0.5f, -179.0f, 5},  // off the +y edge from a side face
      {{0, -181.0f, 0}, 5, 0.5f, 179.5f, 4},  // off the -y edge from the top
      {{180.5f, 0, 0}, 0, -179.0f, 0.5f, 3},  // no facet yet
  };
  for (const auto& c : cases) {
    NPnode* child = Pin(cube);
    child->translate = c.start;
    child->translateRate = {0.5f, 0.5f, 0};
    child->facet = c.facet;
    testing::internal::CaptureStdout();
    // Updates this child alone. Children from earlier rows stay under the cube and are not moved
    // again.
    npUpdateNode(child, data);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(child->translate.x, c.x);
    EXPECT_FLOAT_EQ(child->translate.y, c.y);
    EXPECT_EQ(child->facet, c.newFacet);
    char line[64];
    snprintf(line, sizeof line, "id: %d   facet: %d\n", child->id, c.newFacet);
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
}

TEST_F(NPupdateTest, ChildWrapsByParentTopo) {
  NPnode* cylinder = Pin();
  cylinder->topo = 4;
  NPnode* onCylinder = Pin(cylinder);
  onCylinder->translate = {185, 95, 0};
  NPnode* pinParent = Pin();  // topo 5
  NPnode* onPin = Pin(pinParent);
  onPin->translate = {190, -190, 0};
  NPnode* plain = Pin();
  plain->topo = 9;
  NPnode* onPlain = Pin(plain);
  onPlain->topo = 0;
  onPlain->translate = {190, 0, 0};
  Frame();
  EXPECT_FLOAT_EQ(onCylinder->translate.x, -175.0f);
  // On a topo-4 parent y wraps by 180, so 95 becomes -85, while x wraps by 360. Under topo 5 both
  // axes wrap by 360, and under topo 9 190 is left as it is.
  EXPECT_FLOAT_EQ(onCylinder->translate.y, -85.0f);
  EXPECT_FLOAT_EQ(onPin->translate.x, -170.0f);
  EXPECT_FLOAT_EQ(onPin->translate.y, 170.0f);
  EXPECT_FLOAT_EQ(onPlain->translate.x, 190.0f);
}

TEST_F(NPupdateTest, MainGridOnlyScales) {
  NPnode* grid = data->map.node[kNProotGrid];
  grid->translateRate = {1, 1, 1};
  grid->rotateRate = {1, 1, 1};
  grid->scaleRate = {0.1f, 0, 0};
  NPnode* sub = npNodeNew(kNodeGrid, grid, data);
  // A new grid child is placed by its order under the parent, so its start is saved rather than
  // assumed to be zero.
  NPfloatXYZ subStart = sub->translate;
  sub->translateRate = {1, 0, 0};
  Frame();
  EXPECT_FLOAT_EQ(grid->translate.x, 0.0f);
  EXPECT_FLOAT_EQ(grid->rotate.x, 0.0f);
  EXPECT_FLOAT_EQ(grid->scale.x, 1.1f);
  EXPECT_FLOAT_EQ(sub->translate.x, subStart.x + 1.0f);
}

TEST_F(NPupdateTest, FreeCameraMovesAlongItsHeading) {
  NPnode* cam = data->map.currentCam;
  cam->rotate = {90, 90, 0};  // level, heading east
  cam->translate = {0, 0, 10};
  cam->translateRate = {0, 1, 0};  // forward
  // Zero distance means the camera flies freely; a positive one makes it orbit, and the same rates
  // then act on distance and angles.
  cam->proximity.x = 0;
  Frame();
  EXPECT_NEAR(cam->translate.x, 1.0f, 1e-5);
  EXPECT_NEAR(cam->translate.y, 0.0f, 1e-5);
  EXPECT_NEAR(cam->rotateVec.x, 1.0f, 1e-5);
  EXPECT_NEAR(cam->rotateVec.z, 0.0f, 1e-5);

  cam->rotate = {0, 0, 190};
  cam->translateRate = {0, 0, 2};
  Frame();
  EXPECT_NEAR(cam->rotateVec.z, -1.0f, 1e-5);  // tilt 0 looks down
  EXPECT_FLOAT_EQ(cam->rotateVec.angle, -170.0f);
  // Level flight left z at 10, so 10 + 2 / 2 = 11.
  EXPECT_FLOAT_EQ(cam->translate.z, 11.0f);  // half the z rate
}

TEST_F(NPupdateTest, OrbitingCameraScalesItsDistance) {
  NPnode* cam = data->map.currentCam;
  cam->proximity.x = 10;
  cam->translateRate = {0, 0, 1};
  Frame();
  EXPECT_FLOAT_EQ(cam->proximity.x, 12.0f);
  // Zooming in stops once the distance is no longer above the rate.
  cam->proximity.x = 0.5f;
  cam->translateRate = {0, 0, -1};
  Frame();
  EXPECT_FLOAT_EQ(cam->proximity.x, 0.5f);
  // Sideways and forward rates turn the orbit.
  cam->rotate = {90, 100, 0};
  cam->translateRate = {1, 1, 0};
  Frame();
  // With both rates at 1, one frame takes 4 off the tilt (90 to 86) and 5 off the heading (100 to
  // 95).
  EXPECT_FLOAT_EQ(cam->rotate.x, 86.0f);
  EXPECT_FLOAT_EQ(cam->rotate.y, 95.0f);
}

TEST_F(NPupdateTest, CameraZLimits) {
  NPnode* cam = data->map.currentCam;
  cam->proximity.x = 0;
  cam->translate = {0, 0, 3};
  cam->triggerLo = {0, 0, 1};
  cam->setLo = {0, 0, 5};
  Frame();
  // The limit applies without any movement: z starts at 3, under the floor of 5, and is lifted to
  // it.
  EXPECT_FLOAT_EQ(cam->translate.z, 5.0f);
}

TEST_F(NPupdateTest, ColorShiftTouchesChildrenOnly) {
  NPnode* root = Pin();
  NPnode* child = Pin(root);
  root->colorShift = child->colorShift = 1;
  root->colorIndex = child->colorIndex = 22;
  Frame();
  EXPECT_EQ(root->colorIndex, 22);
  // The child's index wraps round to 2 and its color is set to match, while the root keeps 22
  // although its colorShift is set too.
  EXPECT_EQ(child->colorIndex, 2);
  EXPECT_EQ(child->color.r, 255);
  EXPECT_EQ(child->color.g, 0);
}

TEST_F(NPupdateTest, LinkUpdatedOnceAndNotWalked) {
  NPnode* a = Pin();
  NPnode* b = Pin();
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_NE(link, nullptr);
  link->translateRate = {1, 0, 0};
  b->translateRate = {1, 0, 0};
  float bStart = b->translate.x;
  Frame();
  // The link is listed at both a and b, so updating it at both would give 2. Following it to its
  // far end would likewise move b twice.
  EXPECT_FLOAT_EQ(link->translate.x, 1.0f);
  EXPECT_FLOAT_EQ(b->translate.x, bStart + 1.0f);
}

TEST_F(NPupdateTest, UserTreesWaitWhileAFileLoads) {
  NPnode* pin = Pin();
  pin->translateRate = {1, 0, 0};
  NPnode* cam = data->map.currentCam;
  cam->proximity.x = 0;
  cam->translateRate = {1, 0, 0};
  float camStart = cam->translate.x;
  std::atomic_ref<int>(data->io.fileLoading).store(1);
  Frame();
  EXPECT_FLOAT_EQ(pin->translate.x, 0.0f);
  // The camera keeps moving during a load; only the user's pin stands still.
  EXPECT_NE(cam->translate.x, camStart);
  std::atomic_ref<int>(data->io.fileLoading).store(0);
  Frame();
  // The pin ends at 1, not 2: the frame skipped during the load is not made up.
  EXPECT_FLOAT_EQ(pin->translate.x, 1.0f);
}

TEST_F(NPupdateTest, UnknownTypeAndTheRegionFlag) {
  NPnode* odd = Pin();
  odd->type = 9;
  NPnode* box = data->ctrl.user[0]->selectRect;
  box->triggerHi.x = 1;
  NPmsgCapture capture;
  Frame();
  EXPECT_TRUE(capture.Has("err 2559 - unknown node type"));
  // The flag on the selection box lasts for one frame; the update clears it.
  EXPECT_EQ(box->triggerHi.x, 0);
  // Gives the node its real type back before the fixture takes the tree down.
  odd->type = kNodePin;
}

}  // namespace
