// Framing: the whole scene or the selection into the camera's view, from the
// Home key, the console and at once.
#include <cmath>
#include <random>
#include <vector>

#include "console/npconsole.h"
#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "input/npkey.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

namespace {

constexpr int kHome = 106;       // freeglut special key code
constexpr int kShiftLeft = 112;  // freeglut special key code

class NPframeTest : public NPinputTest {
 protected:
  NPnode* cam() { return data->map.currentCam; }

  // A cloud of pins spread far wider than the camera's default distance.
  std::vector<NPnode*> Cloud(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> xy(-170.0f, 170.0f), z(0.0f, 60.0f), size(0.2f, 3.0f);
    std::vector<NPnode*> pins;
    for (int i = 0; i < count; i++) {
      NPnode* pin = npNodeNew(kNodePin, nullptr, data);
      pin->translate = {xy(rng), xy(rng), z(rng)};
      float s = size(rng);
      pin->scale = {s, s, s};
      pins.push_back(pin);
    }
    return pins;
  }

  // Window coordinates in -1..1 of a world point through the active camera:
  // the look-at frame of its position and heading, and its perspective.
  bool Project(const float p[3], float* nx, float* ny) {
    NPnode* c = cam();
    float h = c->rotate.y * kNPdegToRad, t = c->rotate.x * kNPdegToRad;
    float f[3] = {std::sin(h) * std::sin(t), std::cos(h) * std::sin(t), -std::cos(t)};
    float s[3] = {f[1], -f[0], 0.0f};  // f x (0, 0, 1)
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    s[0] /= sl;
    s[1] /= sl;
    float u[3] = {s[1] * f[2], -s[0] * f[2], s[0] * f[1] - s[1] * f[0]};  // s x f
    float d[3] = {p[0] - c->translate.x, p[1] - c->translate.y, p[2] - c->translate.z};
    float depth = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    NPcameraData* lens = npCameraDataOf(c);
    if (depth <= lens->clipNear || depth >= lens->clipFar) return false;
    float ty = std::tan(0.5f * lens->fov * kNPdegToRad);
    *nx = (d[0] * s[0] + d[1] * s[1] + d[2] * s[2]) / (depth * ty * lens->aspectRatio);
    *ny = (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) / (depth * ty);
    return true;
  }

  // Every pin's foot, its head and the head's extent lie in the view; returns
  // the largest window coordinate reached, so a caller can see the view is filled.
  float ExpectInView(const std::vector<NPnode*>& pins) {
    float reach = 0.0f;
    for (NPnode* pin : pins) {
      const NPfloatXYZ& t = pin->translate;
      float s = pin->scale.x;
      const float points[][3] = {{t.x, t.y, t.z},
                                 {t.x, t.y, t.z + 5.0f * s},
                                 {t.x - s, t.y - s, t.z + 4.0f * s},
                                 {t.x + s, t.y + s, t.z + 6.0f * s}};
      for (const auto& p : points) {
        float nx = 0, ny = 0;
        bool front = Project(p, &nx, &ny);
        EXPECT_TRUE(front) << "pin " << pin->id << " is behind the camera or clipped";
        EXPECT_LE(std::fabs(nx), 1.0f) << "pin " << pin->id;
        EXPECT_LE(std::fabs(ny), 1.0f) << "pin " << pin->id;
        reach = std::fmax(reach, std::fmax(std::fabs(nx), std::fabs(ny)));
      }
    }
    return reach;
  }

  // The orbit's glide, frame by frame at 60 fps, until it arrives.
  int Glide() {
    data->io.clock.deltaTime = 1.0 / 60.0;
    int frames = 0;
    while (data->io.mouse.glide && frames < 2000) {
      npCameraOrbit(cam(), data);
      frames++;
    }
    npCameraOrbit(cam(), data);
    return frames;
  }
};

TEST_F(NPframeTest, FrameAllPutsEveryPinOfARandomCloudInView) {
  const struct {
    unsigned seed;
    float heading, tilt, aspect, fov;
  } cases[] = {
      {1, 0.0f, 90.0f, 1.7777778f, 35.0f},  // level, the default lens
      {2, 37.0f, 60.0f, 0.5f, 35.0f},       // a tall window: the width decides
      {3, 200.0f, 130.0f, 2.4f, 70.0f},     // from below the floor, wide angle
      {4, -75.0f, 30.0f, 1.0f, 20.0f},      // steep, narrow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    data = npNewTestData();
    std::vector<NPnode*> pins = Cloud(c.seed, 300);
    npSelectNode(pins[0], data);
    NPcameraData* lens = npCameraDataOf(cam());
    lens->aspectRatio = c.aspect;
    lens->fov = c.fov;
    cam()->rotate = {c.tilt, c.heading, 0.0f};
    cam()->translate = {0.0f, 0.0f, 10.0f};  // inside the cloud

    ASSERT_EQ(npFrameView(false, false, data), 1);
    float reach = ExpectInView(pins);
    EXPECT_GT(reach, 0.35f) << "the cloud fills the view, not a corner of it";
    // The orbit keeps a camera placed at once where it is.
    NPfloatXYZ placed = cam()->translate;
    npCameraOrbit(cam(), data);
    EXPECT_NEAR(cam()->translate.x, placed.x, 1e-3f);
    EXPECT_NEAR(cam()->translate.z, placed.z, 1e-3f);

    // The same view by the usual glide from the old spot.
    cam()->translate = {0.0f, 0.0f, 10.0f};
    ASSERT_EQ(npFrameView(false, true, data), 1);
    EXPECT_GT(Glide(), 10) << "the camera glides rather than jumps";
    EXPECT_EQ(data->io.mouse.glide, 0);
    EXPECT_GT(ExpectInView(pins), 0.35f);
  }
}

TEST_F(NPframeTest, FrameSelectionFitsTheSelectedTreesOnly) {
  std::vector<NPnode*> pins = Cloud(7, 40);
  // A small far group, with one child below a selected root.
  std::vector<NPnode*> group;
  for (int i = 0; i < 3; i++) {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    pin->translate = {500.0f + 4.0f * static_cast<float>(i), 500.0f, 0.0f};
    group.push_back(pin);
  }
  npNodeNew(kNodePin, group[1], data)->selected = 1;
  group[0]->selected = 1;
  group[2]->selected = 1;
  npSelectNode(pins[0], data);

  NPframeSphere all = npFrameBounds(false, data), sel = npFrameBounds(true, data);
  EXPECT_EQ(all.roots, 43);
  EXPECT_EQ(sel.roots, 3);
  EXPECT_LT(sel.radius, 0.2f * all.radius);

  ASSERT_EQ(npFrameView(true, false, data), 1);
  EXPECT_GT(ExpectInView(group), 0.3f);
  // The active pin does not pull the orbit back to itself.
  npCameraOrbit(cam(), data);
  EXPECT_NEAR(data->io.mouse.target.x, sel.center[0], 1e-3f);
  EXPECT_NEAR(data->io.mouse.target.y, sel.center[1], 1e-3f);
  // Hidden trees are not framed.
  for (NPnode* pin : pins) pin->hide = 1;
  EXPECT_EQ(npFrameBounds(false, data).roots, 3);
}

TEST_F(NPframeTest, NothingToFrameSaysSoAndLeavesTheCamera) {
  cam()->translate = {1.0f, 2.0f, 3.0f};
  float distance = cam()->proximity.x;
  NPmsgCapture capture;
  EXPECT_EQ(npFrameView(false, true, data), 0);
  EXPECT_EQ(npFrameView(true, true, data), 0);
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(pin, data);
  EXPECT_EQ(npFrameView(true, true, data), 0) << "an unselected pin is no selection";
  ASSERT_EQ(capture.posts().size(), 3u);
  EXPECT_EQ(capture.posts()[0].text, "Frame: the scene holds no nodes");
  EXPECT_EQ(capture.posts()[1].text, "Frame: nothing is selected");
  EXPECT_EQ(capture.posts()[2].text, "Frame: nothing is selected");
  EXPECT_EQ(cam()->translate.x, 1.0f);
  EXPECT_EQ(cam()->translate.z, 3.0f);
  EXPECT_EQ(cam()->proximity.x, distance);
  data->map.currentCam = nullptr;
  EXPECT_EQ(npFrameView(false, false, data), 0);
}

TEST_F(NPframeTest, HomeAndTheConsoleFrameWithAGlide) {
  npInitKeyMap(data);
  std::vector<NPnode*> pins = Cloud(11, 50);
  NPnode* far = npNodeNew(kNodePin, nullptr, data);
  far->translate = {900.0f, 900.0f, 0.0f};
  far->selected = 1;
  npSelectNode(pins[0], data);
  NPframeSphere all = npFrameBounds(false, data), sel = npFrameBounds(true, data);

  const struct {
    bool shift;
    const char* line;  // console word, or null for the key
    const NPframeSphere& sphere;
  } cases[] = {
      {false, nullptr, all}, {true, nullptr, sel}, {false, "frame", all}, {false, "frame selection", sel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : (c.shift ? "Shift+Home" : "Home"));
    data->io.mouse.target = {0, 0, 0};
    data->io.mouse.glide = 0;
    if (c.line) {
      std::snprintf(data->io.gl.hud.console.input, sizeof data->io.gl.hud.console.input, "%s", c.line);
      npConsoleCommand(&data->io.gl.hud.console, data);
    } else {
      if (c.shift) npKeyEvent(kShiftLeft, 0, 0, kNPspecialDown, 0, data);
      npKeyEvent(kHome, 0, 0, kNPspecialDown, 0, data);
      npKeyEvent(kHome, 0, 0, kNPspecialUp, 0, data);
      if (c.shift) npKeyEvent(kShiftLeft, 0, 0, kNPspecialUp, 0, data);
    }
    EXPECT_EQ(data->io.mouse.glide, 1);
    EXPECT_NEAR(data->io.mouse.target.x, c.sphere.center[0], 1e-3f);
    EXPECT_NEAR(data->io.mouse.target.y, c.sphere.center[1], 1e-3f);
  }
  // Flying has no orbit to glide along: Home places the camera at once.
  data->io.mouse.camMode = kNPcamFly;
  npKeyEvent(kHome, 0, 0, kNPspecialDown, 0, data);
  EXPECT_EQ(data->io.mouse.glide, 0);
  ExpectInView(pins);

  NPmsgCapture capture;
  std::snprintf(data->io.gl.hud.console.input, sizeof data->io.gl.hud.console.input, "%s", "framex");
  npConsoleCommand(&data->io.gl.hud.console, data);
  EXPECT_TRUE(capture.HasPrefix("Unknown Command: framex"));
}

}  // namespace
