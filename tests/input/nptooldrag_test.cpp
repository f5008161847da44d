// Per-frame motion rules: averaging, camera drag and orbit, node drag by
// tool, and region selection.
#include <cmath>

#include "input/npinputtest.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

namespace {

// Fixture for the motion rules. Tests write mode, tool and motion straight into the mouse state
// and then call a per-frame function themselves, so an expected value is the step of a known
// number of frames, with no real pointer events in between.
class NPdragTest : public NPpointerTest {
 protected:
  NPnode* cam() { return data->map.currentCam; }
  // Sets all three axis switches at once, so no switch keeps a value from an earlier case. The
  // drag rules choose their formula by the combination, not axis by axis.
  void Axes(bool x, bool y, bool z) {
    data->io.axisX = x;
    data->io.axisY = y;
    data->io.axisZ = z;
  }
  // A root pin made current, dragged with the left button.
  NPnode* DraggedRoot() {
    // A null parent makes the pin a root. It must also be the current node, because a drag is
    // refused when the current node lies in a fixed tree.
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    npSelectNode(pin, data);
    mouse().camMode = kNPcamDragLeft;
    return pin;
  }
};

TEST_F(NPdragTest, AverageSpreadsMotionOverTenFrames) {
  // One burst of motion in a single frame. Its mean over ten frames is 10 / 10 = 1 and -20 / 10 =
  // -2, already after the first call.
  mouse().frameDx = 10.0f;
  mouse().frameDy = -20.0f;
  npMouseAverage(data);
  EXPECT_FLOAT_EQ(mouse().dx, 1.0f);
  EXPECT_FLOAT_EQ(mouse().dy, -2.0f);
  // These calls add no new motion, as the averaging takes up frameDx and leaves it at zero. After
  // ten calls in all the burst is still in the mean; the eleventh pushes it out.
  for (int i = 0; i < 9; i++) npMouseAverage(data);
  EXPECT_FLOAT_EQ(mouse().dx, 1.0f) << "still inside the ring";
  npMouseAverage(data);
  EXPECT_FLOAT_EQ(mouse().dx, 0.0f);

  // Flying keeps the x offset since the press
  mouse().camMode = kNPcamFly;
  // Equal values on both axes make the difference visible: after the call x still holds 5 while y
  // is cleared.
  mouse().frameDx = 5.0f;
  mouse().frameDy = 5.0f;
  npMouseAverage(data);
  EXPECT_FLOAT_EQ(mouse().frameDx, 5.0f);
  EXPECT_FLOAT_EQ(mouse().frameDy, 0.0f);
}

TEST_F(NPdragTest, CameraDragByMode) {
  struct Case {
    int mode;
    float tilt, heading;
  };
  // dx 10, dy 10 from tilt 90, heading 100
  const Case cases[] = {
      {kNPcamLook, 90 - 0.85f, 102.0f},
      {kNPcamExamine, 88.0f, 102.0f},
      {kNPcamZoom, 90.0f, 102.0f},
      {kNPcamDragLeft, 90.0f, 100.0f},
  };
  // With motion 10, a heading step of 2 means 0.2 degrees per pixel. Tilt falls by 0.085 per pixel
  // when looking and by 0.2 when examining. A node drag mode must leave the camera's angles alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The camera call changes the angles in place, so each case has to start from the same pose.
    cam()->rotate = {90, 100, 0};
    mouse().camMode = c.mode;
    mouse().dx = mouse().dy = 10.0f;
    npMouseCamera(cam(), data);
    EXPECT_NEAR(cam()->rotate.x, c.tilt, 1e-4);
    EXPECT_NEAR(cam()->rotate.y, c.heading, 1e-4);
  }
}

TEST_F(NPdragTest, FlyTurnsAndAccelerates) {
  cam()->rotate = {90, 90, 0};
  cam()->translate = {0, 0, 0};
  mouse().camMode = kNPcamFly;
  mouse().dx = 0.0f;
  mouse().dy = -100.0f;  // pointer above the press: forward
  npMouseCamera(cam(), data);
  EXPECT_FLOAT_EQ(mouse().flySpeed, 0.2f);
  EXPECT_NEAR(cam()->translate.x, 0.2f, 1e-5) << "heading 90 flies along +x";
  EXPECT_NEAR(cam()->translate.y, 0.0f, 1e-5);
  // The speed builds up while the pointer stays off the press point: 0.2 in the first frame and
  // 0.4 in the second, so x reaches 0.2 + 0.4 = 0.6.
  npMouseCamera(cam(), data);
  EXPECT_NEAR(cam()->translate.x, 0.6f, 1e-5);
}

TEST_F(NPdragTest, OrbitPlacesCameraAndGlides) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(pin, data);
  pin->world = {10, 20, 0};
  cam()->rotate = {90, 0, 0};  // level, looking along +y
  cam()->proximity.x = 50.0f;
  cam()->translate = {0, 0, 0};
  // Without gliding the camera lands on its orbit point in one call. Looking along +y at distance
  // 50 from a pin at y 20, that is y = 20 - 50 = -30, with x and z equal to the pin's.
  mouse().glide = 0;
  npCameraOrbit(cam(), data);
  EXPECT_NEAR(cam()->translate.x, 10.0f, 1e-4);
  EXPECT_NEAR(cam()->translate.y, -30.0f, 1e-4);
  EXPECT_NEAR(cam()->translate.z, 0.0f, 1e-4);

  // Gliding covers 5 % of the way per frame at 60 fps and ends within 0.1
  cam()->translate = {10, -30, 100};
  // x and y already match the orbit point, so only z has a way to go: 5 % of 100 leaves 95.
  mouse().glide = 1;
  data->io.clock.deltaTime = 1.0 / 60.0;
  npCameraOrbit(cam(), data);
  EXPECT_NEAR(cam()->translate.z, 95.0f, 1e-3);
  // 0.05 is inside the 0.1 limit, so this call ends the glide and clears the flag. The zoom step
  // below relies on that, as it runs without gliding.
  cam()->translate.z = 0.05f;
  npCameraOrbit(cam(), data);
  EXPECT_EQ(mouse().glide, 0);

  // Zoom scales the distance with the vertical motion
  mouse().camMode = kNPcamZoom;
  // 20 pixels lengthen the distance by a tenth, 50 to 55, which is 0.5 % per pixel.
  mouse().dy = 20.0f;
  npCameraOrbit(cam(), data);
  EXPECT_NEAR(cam()->proximity.x, 55.0f, 1e-3);

  // No orbit while flying or at distance 0
  mouse().camMode = kNPcamFly;
  // The origin is off the orbit, so a camera that was still placed by it would show a y other than
  // 0.
  cam()->translate = {0, 0, 0};
  npCameraOrbit(cam(), data);
  EXPECT_EQ(cam()->translate.y, 0.0f);
}

TEST_F(NPdragTest, CamTargetLiftsRootPinHeadAndSetsDistance) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(pin, data);
  pin->world = {0, 0, 5};
  pin->geometry = 16;
  pin->scale.z = 2.0f;
  // The target is lifted from the pin's z of 5 to 15. With the camera at the same height, the
  // distance to it is just the 30 along y.
  cam()->translate = {0, -30, 15};
  // Zero stands for an orbit distance not yet set, and only then does the call fill it in from the
  // measured distance.
  cam()->proximity.x = 0.0f;
  npUpdateCamTarget(data);
  EXPECT_FLOAT_EQ(mouse().target.z, 15.0f);
  EXPECT_FLOAT_EQ(mouse().targetDist, 30.0f);
  EXPECT_FLOAT_EQ(cam()->proximity.x, 30.0f);
  EXPECT_TRUE(mouse().glide);

  // A set orbit distance is kept
  cam()->proximity.x = 7.0f;
  npUpdateCamTarget(data);
  EXPECT_FLOAT_EQ(cam()->proximity.x, 7.0f);
}

TEST_F(NPdragTest, SizeToolWithOnlyZScalesZ) {
  NPnode* pin = DraggedRoot();
  mouse().tool = kNPtoolSize;
  Axes(false, false, true);
  // The expected scale is relative to what a new pin starts with, so a change of the defaults
  // doesn't break the test.
  NPfloatXYZ before = pin->scale;
  mouse().dx = 2.0f;
  mouse().dy = -3.0f;
  npMouseDragNode(pin, data);
  EXPECT_FLOAT_EQ(pin->scale.x, before.x);
  EXPECT_FLOAT_EQ(pin->scale.y, before.y);
  EXPECT_NEAR(pin->scale.z, before.z + 0.025f, 1e-6);  // (dx - dy) x 0.005

  // Right button: the ratio, kept within 0.01..1
  mouse().buttonR = 1;
  pin->ratio = 0.5f;
  mouse().dx = 0.0f;
  mouse().dy = 1000.0f;
  npMouseDragNode(pin, data);
  EXPECT_FLOAT_EQ(pin->ratio, 0.01f);
}

TEST_F(NPdragTest, ComboMovesRootsOnlyWhileOrbiting) {
  NPnode* pin = DraggedRoot();
  mouse().tool = kNPtoolCombo;
  Axes(true, true, true);
  cam()->rotate.y = 0.0f;
  mouse().dx = 10.0f;
  mouse().dy = 0.0f;

  // Distance 0 means the camera isn't orbiting, and the combo tool then leaves a root where it is.
  cam()->proximity.x = 0.0f;
  NPfloatXYZ before = pin->translate;
  npMouseDragNode(pin, data);
  EXPECT_FLOAT_EQ(pin->translate.x, before.x);

  // The refused drag above left x unchanged, so the same starting position serves for this one.
  cam()->proximity.x = 100.0f;
  npMouseDragNode(pin, data);
  // K = 10, o = 0.12: x += K x o at heading 0
  EXPECT_NEAR(pin->translate.x, before.x + 1.2f, 1e-4);
  EXPECT_NEAR(pin->translate.y, before.y, 1e-4);
}

// One frame of dx = dy = 10 px with the orbit distance 100 (K = 10):
// o = 0.12, and u = 0.22 (left) or v = -0.22 (right).
TEST_F(NPdragTest, DragRulesByToolAxesAndParent) {
  struct Case {
    const char* name;
    int tool;
    bool ax, ay, az, right;
    float heading;
    int parentTopo;  // -1: a root
    NPfloatXYZ move, turn;
  };
  // Surface moves and rotations scale by 35: 35 x 0.12 = 4.2 and 35 x 0.22 = 7.7. Rotating z alone
  // adds both motions, 35 x 0.34 = 11.9. Screen moves turn with the camera: at heading 90 forward
  // is +x and right is -y, so the same drag that gave (1.2, -2.2) gives (-2.2, -1.2).
  const Case cases[] = {
      {"screen xyz", kNPtoolCombo, 1, 1, 1, 0, 0, -1, {1.2f, -2.2f, 0}, {}},
      {"screen xyz, heading 90", kNPtoolCombo, 1, 1, 1, 0, 90, -1, {-2.2f, -1.2f, 0}, {}},
      {"screen z only", kNPtoolCombo, 0, 0, 1, 0, 0, -1, {0, 0, -1.0f}, {}},
      {"screen x and z", kNPtoolCombo, 1, 0, 1, 0, 0, -1, {1.2f, 0, -2.2f}, {}},
      {"screen y only", kNPtoolMove, 0, 1, 0, 0, 0, -1, {0, -2.2f, 0}, {}},
      {"screen right", kNPtoolMove, 1, 1, 1, 1, 0, -1, {0, 0, -2.2f}, {}},
      {"surface xy", kNPtoolMove, 1, 1, 0, 0, 0, 1, {4.2f, -7.7f, 0}, {}},
      {"surface right", kNPtoolMove, 1, 1, 1, 1, 0, 1, {0, 0, -3.5f}, {}},
      {"rotate xyz", kNPtoolRotate, 1, 1, 1, 0, 0, -1, {}, {-7.7f, 4.2f, 0}},
      {"rotate z only", kNPtoolRotate, 0, 0, 1, 0, 0, -1, {}, {0, 0, 11.9f}},
      {"rotate right", kNPtoolRotate, 1, 1, 1, 1, 0, -1, {}, {0, 0, -3.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPnode* node = npNodeNew(kNodePin, nullptr, data);
    // The topology belongs to the parent, as it is the surface the child moves on. From here on
    // node is the child, and the child is what gets selected and dragged.
    if (c.parentTopo >= 0) {
      node->topo = c.parentTopo;
      node = npNodeNew(kNodePin, node, data);
    }
    npSelectNode(node, data);
    // Starting from zero lets the table hold plain results instead of differences.
    node->translate = {0, 0, 0};
    node->rotate = {0, 0, 0};
    mouse().tool = c.tool;
    mouse().camMode = c.right ? kNPcamDragRight : kNPcamDragLeft;
    mouse().buttonR = c.right;
    Axes(c.ax, c.ay, c.az);
    cam()->proximity.x = 100.0f;
    cam()->rotate.y = c.heading;
    mouse().dx = 10.0f;
    mouse().dy = 10.0f;
    npMouseDragNode(node, data);
    EXPECT_NEAR(node->translate.x, c.move.x, 1e-4);
    EXPECT_NEAR(node->translate.y, c.move.y, 1e-4);
    EXPECT_NEAR(node->translate.z, c.move.z, 1e-4);
    EXPECT_NEAR(node->rotate.x, c.turn.x, 1e-4);
    EXPECT_NEAR(node->rotate.y, c.turn.y, 1e-4);
    EXPECT_NEAR(node->rotate.z, c.turn.z, 1e-4);
  }
}

TEST_F(NPdragTest, NodeDragNeedsModeUserTreeAndPinOrLink) {
  NPnode* pin = DraggedRoot();
  mouse().tool = kNPtoolRotate;
  mouse().dx = 10.0f;
  Axes(true, true, true);
  float heading = pin->rotate.y;

  // Tool, axes and motion are all set for a drag, so the missing mode alone must stop it.
  mouse().camMode = kNPcamNone;
  npMouseDragNode(pin, data);
  EXPECT_FLOAT_EQ(pin->rotate.y, heading);

  mouse().camMode = kNPcamDragLeft;
  npMouseDragNode(pin, data);
  EXPECT_NEAR(pin->rotate.y, heading + 10 * 0.012f * 35, 1e-4);

  // The current node in a fixed tree blocks every drag
  npSelectNode(cam(), data);
  heading = pin->rotate.y;
  npMouseDragNode(pin, data);
  EXPECT_FLOAT_EQ(pin->rotate.y, heading);
}

TEST_F(NPdragTest, ComboOnPinChildMovesAlongParentWithinLimits) {
  NPnode* root = npNodeNew(kNodePin, nullptr, data);
  NPnode* child = npNodeNew(kNodePin, root, data);
  root->topo = 5;
  npSelectNode(child, data);
  mouse().tool = kNPtoolCombo;
  mouse().camMode = kNPcamDragLeft;
  cam()->proximity.x = 100.0f;
  child->translate.x = 0.0f;
  mouse().dy = -1.0f;  // u = -0.022
  npMouseDragNode(child, data);
  EXPECT_NEAR(child->translate.x, 2.2f, 1e-4);
  // The step would be a thousand times the 2.2 above, about 2200, so x stops at the limit of 180.
  mouse().dy = -1000.0f;
  npMouseDragNode(child, data);
  EXPECT_FLOAT_EQ(child->translate.x, 180.0f);
}

// --- Region selection ------------------------------------------------------------

class NPregionTest : public NPdragTest {
 protected:
  // Writes the screen position directly, so no frame has to be drawn or projected before
  // selecting.
  NPnode* At(float x, float y, float depth) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    n->screen = {x, y, depth};
    return n;
  }
  // Press and motion without a release, which leaves the region open for npRegionSelect.
  // Coordinates are window pixels, y down.
  void Drag(int x0, int y0, int x1, int y1) {
    npMouseButton(0, 0, x0, y0);
    npMouseDrag(x1, y1);
  }
  void SelectAll(std::initializer_list<NPnode*> nodes) {
    for (NPnode* n : nodes) npRegionSelect(n, data);
  }
};

TEST_F(NPregionTest, RegionSelectsInsideAndClearsOutside) {
  mouse().tool = kNPtoolSelect;
  NPnode* in = At(150, 150, 0.5f);
  NPnode* edge = At(300, 300, 0.5f);
  NPnode* out = At(400, 400, 0.5f);
  NPnode* behind = At(150, 150, 1.5f);
  // Selected beforehand, since otherwise nothing would show that the region clears what lies
  // outside it.
  out->selected = 1;
  // Window y grows down: (100, 400) is 100 above the bottom of 500
  Drag(100, 400, 300, 200);
  NPnode* box = data->ctrl.user[0]->selectRect;
  EXPECT_FALSE(box->hide);
  EXPECT_FLOAT_EQ(box->setLo.x, 100);
  EXPECT_FLOAT_EQ(box->setHi.y, 300);
  SelectAll({in, edge, out, behind});
  EXPECT_TRUE(in->selected);
  EXPECT_TRUE(edge->selected) << "bounds included";
  EXPECT_FALSE(out->selected);
  EXPECT_FALSE(behind->selected);

  NPmsgCapture cap;
  // Moves the press a second into the past. A quick release counts as a click and picks instead of
  // closing the region.
  mouse().timeL -= 1.0;
  npMouseButton(0, 1, 300, 200);
  EXPECT_TRUE(cap.Has("Region W:  200  H: 200"));
  EXPECT_TRUE(box->hide);
  EXPECT_EQ(box->triggerHi.x, 1);
}

TEST_F(NPregionTest, ShiftKeepsOutsideSelectionAndBackwardsDragWorks) {
  mouse().tool = kNPtoolSelect;
  NPnode* in = At(150, 150, 0.5f);
  NPnode* out = At(400, 400, 0.5f);
  out->selected = 1;
  data->io.key.modShift = 1;
  // The press is at (300, 300) counted from the bottom and the end at (100, 100). The drag vector
  // keeps its sign, 100 - 300 = -200, while the low and high bounds are sorted.
  Drag(300, 200, 100, 400);  // up and to the left
  NPnode* box = data->ctrl.user[0]->selectRect;
  EXPECT_FLOAT_EQ(box->translateVec.x, -200);
  EXPECT_FLOAT_EQ(box->setLo.y, 100);
  SelectAll({in, out});
  EXPECT_TRUE(in->selected);
  EXPECT_TRUE(out->selected);
}

TEST_F(NPregionTest, PressOnHUDColumnShowsNoBoxAndClickPicks) {
  mouse().tool = kNPtoolSelect;
  NPmsgCapture cap;
  npMouseButton(0, 0, 20, 100);
  EXPECT_TRUE(data->ctrl.user[0]->selectRect->hide);
  EXPECT_TRUE(cap.Has("Origin X:   20  Y: 400"));
  // The reader below captures nothing, so its counter has to be static. It is reset by hand
  // because a static outlives the test when the run is repeated in one process.
  static int reads;
  reads = 0;
  npSetPickReader([](int, int, NPdata*) {
    reads++;
    return 0;
  });
  npMouseButton(0, 1, 20, 100);
  EXPECT_EQ(reads, 1) << "a quick release picks";
}

}  // namespace
