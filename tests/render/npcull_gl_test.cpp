// Culling and level of detail in a real window: frames read back with
// glReadPixels and compared with the frames of the plain traversal.
#include <random>
#include <vector>

#include "map/npmap.h"
#include "render/npcull.h"
#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "render/nppick.h"

namespace {

class NPcullTest : public NPglTest {
 protected:
  std::vector<unsigned char> Frame(int cull, int lod, bool pick = false) {
    data->io.gl.cullMode = cull;
    data->io.gl.lodMode = lod;
    if (pick) npGLDrawPickScene(data);
    else npGLDrawScene(data);
    return WindowPixels();
  }
};

TEST_F(NPcullTest, CullingKeepsEveryVisibleNode) {
  std::mt19937 random(1801);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  long long culled = 0;
  for (int scene = 0; scene < 3; scene++) {
    RandomScene(random);
    for (int view = 0; view < 6; view++) {
      Look({400.0f * u(random), 400.0f * u(random), 150.0f + 150.0f * u(random)},
           {u(random), u(random), -0.3f - 0.7f * std::fabs(u(random))});
      // Level of detail stays off: the pixels must be the plain traversal's.
      std::vector<unsigned char> plain = Frame(0, 0), culledFrame = Frame(1, 0);
      culled += npCullCulledCount();
      ASSERT_EQ(Differing(plain, culledFrame), 0) << "scene " << scene << " view " << view;
      ASSERT_EQ(Differing(Frame(0, 0, true), Frame(1, 0, true)), 0) << "pick frame, scene " << scene << " view " << view;
    }
  }
  EXPECT_GT(culled, 0) << "no view culled anything: the test shows nothing";
}

// Between frames a tree moves into the view, another out of it, a third
// grows into it from outside: a pass that trusts last frame's bounds must
// still draw what the plain traversal draws.
TEST_F(NPcullTest, TreesMovedBetweenFramesDrawnAsPlain) {
  TopView(300.0f);
  for (int i = 0; i < 25; i++) Root(kNodePin, -40.0f + 20.0f * (i % 5), -40.0f + 20.0f * (i / 5), 0.0f);
  NPnode* comer = Root(kNodePin, 2000.0f, 0.0f, 0.0f);
  NPnode* leaver = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  NPnode* grower = Root(kNodePin, -400.0f, 0.0f, 0.0f);
  for (int frame = 0; frame < 3; frame++) Frame(1, 0);
  comer->translate = {60.0f, 60.0f, 0.0f};
  leaver->translate.x = -2000.0f;
  grower->scale = {150.0f, 150.0f, 150.0f};
  for (int frame = 0; frame < 3; frame++) {
    std::vector<unsigned char> plain = Frame(0, 0), culledFrame = Frame(1, 0);
    EXPECT_EQ(Differing(plain, culledFrame), 0) << "frame " << frame;
  }
}

TEST_F(NPcullTest, LinkBetweenTwoCulledTreesStillDrawn) {
  TopView(300.0f);
  NPnode* a = Root(kNodePin, -2000.0f, 0.0f, 0.0f);
  NPnode* b = Root(kNodePin, 2000.0f, 0.0f, 0.0f);
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_NE(link, nullptr);
  link->ratio = 4.0f;
  for (int frame = 0; frame < 3; frame++) {
    std::vector<unsigned char> plain = Frame(0, 0), culledFrame = Frame(1, 0);
    EXPECT_EQ(npCullCulledCount(), 2);
    EXPECT_EQ(Differing(plain, culledFrame), 0) << "frame " << frame;
    EXPECT_EQ(PickAtWorld(0.0f, 0.0f, 5.0f), link->id) << "frame " << frame;
  }
}

// Far trees of one small node, and a near big tree whose one child is tiny:
// both kinds of stand-in are picked with their ids, and follow their nodes.
TEST_F(NPcullTest, StandInsArePickedWithTheirIds) {
  FrontView(900.0f, 0.0f);
  std::vector<NPnode*> far;
  for (int i = 0; i < 5; i++) {
    NPnode* n = Root(kNodePin, -160.0f + 80.0f * i, 400.0f, 0.0f);
    n->topo = kNPtopoPoint;
    n->geometry = kNPgeoOctahedron;
    n->scale = {0.4f, 0.4f, 0.4f};
    n->color = {255, 255, 255, 255};
    far.push_back(n);
  }
  NPnode* big = Root(kNodePin, 0.0f, 100.0f, -150.0f);
  big->topo = kNPtopoGrid;
  big->geometry = kNPgeoCube;
  big->scale = {20.0f, 20.0f, 20.0f};
  NPnode* tiny = Child(big, kNPtopoPoint, kNPgeoOctahedron, {3.0f, 0.0f, 0.0f});
  tiny->scale = {0.02f, 0.02f, 0.02f};

  data->io.gl.cullMode = data->io.gl.lodMode = 1;
  npGLDrawScene(data);
  EXPECT_EQ(npLodStandInCount(), 6);
  auto pickWorld = [&](NPfloatXYZ w) {
    std::array<int, 2> s = Project(w.x, w.y, w.z);
    return npReadPickId(s[0], s[1], data);
  };
  for (NPnode* n : far) EXPECT_EQ(pickWorld(n->world), n->id) << "far root " << n->id;
  EXPECT_EQ(pickWorld(tiny->world), tiny->id) << "tiny child";
  // The whole id frame agrees with the one-pixel pick.
  std::array<int, 2> s = Project(far[2]->world.x, far[2]->world.y, far[2]->world.z);
  EXPECT_EQ(PickAt(s[0], s[1]), far[2]->id);

  // A stand-in moves with its node.
  NPfloatXYZ before = far[0]->world;
  far[0]->translate.z = 60.0f;
  npGLDrawScene(data);
  EXPECT_EQ(pickWorld(far[0]->world), far[0]->id);
  EXPECT_EQ(pickWorld(before), 0);
  // And leaves with it: a hidden root draws no stand-in.
  far[1]->hide = 1;
  npGLDrawScene(data);
  EXPECT_EQ(pickWorld(far[1]->world), 0);
}

// Mostly near trees, so later passes trust the stored bounds: between frames
// a tiny child of a near tree moves, a near tree shrinks below the threshold
// and a far one grows above it. Each frame must equal the frame drawn from
// tables built afresh (a hidden root added forces the rebuild).
TEST_F(NPcullTest, StandInsFollowTreesChangedBetweenFrames) {
  FrontView(900.0f, 0.0f);
  for (int i = 0; i < 40; i++) {
    NPnode* n = Root(kNodePin, -200.0f + 10.0f * static_cast<float>(i), 0.0f, -60.0f + 3.0f * static_cast<float>(i));
    n->topo = kNPtopoPoint;
    n->geometry = kNPgeoCube;
    n->scale = {3.0f, 3.0f, 3.0f};
  }
  NPnode* big = Root(kNodePin, 0.0f, 100.0f, 100.0f);
  big->topo = kNPtopoGrid;
  big->geometry = kNPgeoCube;
  big->scale = {20.0f, 20.0f, 20.0f};
  NPnode* tiny = Child(big, kNPtopoPoint, kNPgeoOctahedron, {3.0f, 0.0f, 0.0f});
  tiny->scale = {0.02f, 0.02f, 0.02f};
  tiny->color = {255, 255, 255, 255};
  NPnode* shrinker = Root(kNodePin, 150.0f, 0.0f, 150.0f);
  shrinker->topo = kNPtopoPoint;
  shrinker->geometry = kNPgeoOctahedron;
  shrinker->scale = {5.0f, 5.0f, 5.0f};
  shrinker->color = {255, 255, 0, 255};
  NPnode* grower = Root(kNodePin, -150.0f, 400.0f, 150.0f);
  grower->topo = kNPtopoPoint;
  grower->geometry = kNPgeoOctahedron;
  grower->scale = {0.3f, 0.3f, 0.3f};
  grower->color = {0, 255, 255, 255};

  const struct {
    const char* what;
    NPnode* node;
    NPfloatXYZ translate, scale;
  } steps[] = {
      {"tiny child moved", tiny, {-12.0f, 0.0f, 6.0f}, {0.02f, 0.02f, 0.02f}},
      {"near tree shrunk", shrinker, {150.0f, 0.0f, 150.0f}, {0.2f, 0.2f, 0.2f}},
      {"far tree grown", grower, {-150.0f, 400.0f, 150.0f}, {6.0f, 6.0f, 6.0f}},
      {"tiny child moved back", tiny, {3.0f, 0.0f, 0.0f}, {0.02f, 0.02f, 0.02f}},
  };
  for (const auto& step : steps) {
    for (int frame = 0; frame < 3; frame++) Frame(1, 1);
    step.node->translate = step.translate;
    step.node->scale = step.scale;
    std::vector<unsigned char> trusted = Frame(1, 1);
    long long standIns = npLodStandInCount();
    npNodeNew(kNodePin, nullptr, data)->hide = 1;
    EXPECT_EQ(Differing(trusted, Frame(1, 1)), 0) << step.what;
    EXPECT_EQ(npLodStandInCount(), standIns) << step.what;
    EXPECT_GT(standIns, 0) << step.what;
  }
}

TEST_F(NPcullTest, OffSwitchRestoresExactPixels) {
  std::mt19937 random(18);
  RandomScene(random);
  // Far enough that many nodes fall below the threshold.
  Look({0.0f, -1500.0f, 300.0f}, {0.0f, 1.0f, -0.15f});
  std::vector<unsigned char> plain = Frame(0, 0);
  std::vector<unsigned char> lod = Frame(1, 1);
  ASSERT_GT(npLodStandInCount(), 0);
  EXPECT_GT(Differing(plain, lod), 0) << "stand-ins look like the shapes: the test shows nothing";
  EXPECT_EQ(Differing(plain, Frame(1, 0)), 0);
  EXPECT_EQ(Differing(Frame(0, 0, true), Frame(1, 0, true)), 0) << "pick frame";
  // Back on and off again: nothing of the stand-ins stays behind.
  Frame(1, 1);
  EXPECT_EQ(Differing(plain, Frame(1, 0)), 0);
}

}  // namespace

// The three settings are map items, so a globals file, -n and OSC reach them.
TEST(NPcullSettings, AreMapItemsOfTheGlSettings) {
  NPdata* data = npNewTestData();
  EXPECT_EQ(data->io.gl.cullMode, 1);
  EXPECT_EQ(data->io.gl.lodMode, 1);
  EXPECT_FLOAT_EQ(data->io.gl.lodPixels, 3.0f);
  EXPECT_EQ(npMapElementPtr("cull_mode", data), &data->io.gl.cullMode);
  EXPECT_EQ(npMapElementPtr("lod_mode", data), &data->io.gl.lodMode);
  EXPECT_EQ(npMapElementPtr("lod_pixels", data), &data->io.gl.lodPixels);
}
