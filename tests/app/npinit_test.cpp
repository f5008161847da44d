/*
 * Pins down the state that the fixture's data starts with: the default scene tree, its camera
 * poses, and the io and ctrl settings. Further tests drive the failure paths of npMalloc and
 * npCloseData, where the result is read from posted messages and captured stdout. The expected ids
 * depend on the order in which the default nodes are created, so adding or moving one shifts those
 * after it.
 */
#include <cstring>

#include "scene/npnode.h"
#include "scene/nptree.h"
#include "support/nptest.h"

using NPinitTest = NPdataTest;

// Ids run on from 1 through each root and then its children: 1, camera 2 with 3 to 5, grid 6, HUD
// 7 with 8 to 34. The total of 34 is 4 roots, 3 child cameras and 27 HUD children.
TEST_F(NPinitTest, DefaultSceneHasFixedRootsAndIds) {
  NPmap& map = data->map;
  ASSERT_EQ(map.nodeRootCount, 4);
  EXPECT_EQ(map.node[kNProotNull]->id, 1);
  EXPECT_EQ(map.node[kNProotNull]->type, kNodeDefault);
  EXPECT_EQ(map.node[kNProotCamera]->id, 2);
  EXPECT_EQ(map.node[kNProotCamera]->type, kNodeCamera);
  ASSERT_EQ(map.node[kNProotCamera]->childCount, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(map.node[kNProotCamera]->child[i]->id, 3 + i);
    EXPECT_EQ(map.node[kNProotCamera]->child[i]->type, kNodeCamera);
  }
  EXPECT_EQ(map.node[kNProotGrid]->id, 6);
  EXPECT_EQ(map.node[kNProotGrid]->type, kNodeGrid);
  EXPECT_EQ(map.node[kNProotGrid]->textureID, 1);

  NPnode* hud = map.node[kNProotHUD];
  EXPECT_EQ(hud->id, 7);
  EXPECT_EQ(hud->type, kNodeHUD);
  ASSERT_EQ(hud->childCount, 27);
  for (int k = 0; k < 27; k++) {
    EXPECT_EQ(hud->child[k]->type, kNodeHUD);
    // Types 0 to 25 follow the child index; the 27th child has type 0 again, like the first.
    EXPECT_EQ(hud->child[k]->hudType, k < 26 ? k : 0);
    EXPECT_EQ(hud->child[k]->id, 8 + k);
  }
  EXPECT_EQ(map.nodeCount, 34);

  EXPECT_EQ(map.currentNode, map.node[kNProotCamera]);
  EXPECT_EQ(map.currentCam, map.node[kNProotCamera]);
  EXPECT_EQ(map.nodeRootIndex, 1);
  EXPECT_EQ(data->io.mouse.pickMode, 3);
  EXPECT_EQ(data->io.mouse.tool, 4);
}

TEST_F(NPinitTest, CameraPresets) {
  // Here t is the expected translate and r the expected rotate. Preset 7 differs from preset 0
  // only in rotate.x, 15 instead of 75.
  struct Case { int preset; NPfloatXYZ t, r; };
  const Case cases[] = {
      {0, {-27, -25, 9}, {75, 30, 0}},   {1, {-0.5f, 0, 571.75f}, {0, 0, 0}},
      {2, {0, -90, 7}, {90, 0, 0}},      {3, {85, 0, 7}, {90, -90, 0}},
      {7, {-27, -25, 9}, {75, 15, 0}},
  };
  NPnode* cam = data->map.node[kNProotCamera];
  auto* camData = static_cast<NPcameraData*>(cam->data);
  for (const Case& c : cases) {
    // Spoiled before each preset, so the 35 checked below must come from the call and not from the
    // previous round.
    camData->fov = 90;
    npCameraPreset(cam, c.preset);
    EXPECT_EQ(cam->data, camData) << "the camera record is reused";
    EXPECT_FLOAT_EQ(camData->fov, 35);
    EXPECT_FLOAT_EQ(cam->translate.x, c.t.x);
    EXPECT_FLOAT_EQ(cam->translate.y, c.t.y);
    EXPECT_FLOAT_EQ(cam->translate.z, c.t.z);
    EXPECT_FLOAT_EQ(cam->rotate.x, c.r.x);
    EXPECT_FLOAT_EQ(cam->rotate.y, c.r.y);
    EXPECT_FLOAT_EQ(cam->rotate.z, c.r.z);
  }
  // The child cameras carry presets 1 to 3.
  EXPECT_FLOAT_EQ(cam->child[0]->translate.z, 571.75f);
  EXPECT_FLOAT_EQ(cam->child[2]->rotate.y, -90);
}

TEST_F(NPinitTest, IoAndCtrlDefaults) {
  EXPECT_EQ(data->io.clock.targetFPS, 60);
  EXPECT_EQ(data->io.selectBranch, -1);
  // With flags of 0 or 1, a sum of 3 means that all three axes are on.
  EXPECT_EQ(data->io.axisX + data->io.axisY + data->io.axisZ, 3);
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.a, 1);
  EXPECT_STREQ(data->io.gitvizRepo, "tidepool/kelp");
  EXPECT_FLOAT_EQ(data->ctrl.nudge, 0.05f);
  EXPECT_FLOAT_EQ(data->ctrl.nudgeFast, 0.5f);
  EXPECT_EQ(data->ctrl.startup, 1);
  // These asserts stop the test before a null pointer is followed on the next lines.
  ASSERT_NE(data->ctrl.user[0], nullptr);
  ASSERT_NE(data->ctrl.user[0]->selectRect, nullptr);
  EXPECT_EQ(data->ctrl.user[0]->selectRect->hide, 1);
  EXPECT_EQ(data->ctrl.user[1], nullptr);
  // The list has three entries at the start, none of them active, so index 2 is the last one.
  EXPECT_EQ(data->io.osc.count, 3);
  EXPECT_EQ(data->io.osc.activeCount, 0);
  EXPECT_EQ(data->io.osc.list[2].rxPort, 7400);
  EXPECT_EQ(data->io.db.host[1]->port, 3306);
  const char* app = data->io.appPath;
  // An empty path would make the index below wrap round, as strlen is unsigned.
  ASSERT_GT(std::strlen(app), 0u);
  EXPECT_EQ(app[std::strlen(app) - 1], '/');
  EXPECT_EQ(std::string(data->io.csvPath), std::string(app) + "usr/csv/");
  EXPECT_EQ(std::string(data->io.imagePath), std::string(app) + "usr/images/");
  EXPECT_STREQ(data->map.hint, "Press F1 for keys and tools, Enter then 'help' for commands");
}

TEST_F(NPinitTest, MallocFailureReportsKindAndSize) {
  struct Case { int kind; const char* msg; };
  // Kind 99 has no message of its own and gets the same default text as kind 0.
  const Case cases[] = {
      {0, "err 1010 - malloc failed default"},
      {11, "err 1012 - malloc failed NPnode"},
      {13, "err 1014 - malloc failed kNPfileBlockSize"},
      {19, "err 1011 - malloc failed kNPque"},
      {99, "err 1010 - malloc failed default"},
  };
  for (const Case& c : cases) {
    NPmsgCapture capture;
    testing::internal::CaptureStdout();
    // 1 << 62 is 4611686018427387904 bytes, still positive in a signed 64-bit size but more than
    // an allocator can supply, so the failure is certain.
    void* p = npMalloc(c.kind, 1LL << 62, data);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(capture.posts().size(), 1u);
    EXPECT_EQ(capture.posts()[0].text, c.msg);
    // This is the kind of the message, 1 in each case, and not the allocation kind passed in.
    EXPECT_EQ(capture.posts()[0].kind, 1);
    EXPECT_NE(out.find("err 1010 - malloc failed at size: 4611686018427387904\n"), std::string::npos);
  }
}

TEST_F(NPinitTest, CloseRefusesForeignPointer) {
  int other = 0;
  testing::internal::CaptureStdout();
  // The pointer leads to a lone int, so the call has to refuse it by address, before reading any
  // NPdata field through it.
  npCloseData(reinterpret_cast<NPdata*>(&other));
  std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(out.rfind("err 8888 - gData: ", 0), 0u);
  EXPECT_EQ(gData, data) << "nothing was freed";
}
