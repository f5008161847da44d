// Geometry list, model import and display lists, the models table.
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <string>

#include "console/npfileset.h"
#include "input/npctrl.h"
#include "media/npmediatest.h"
#include "media/npmodel.h"
#include "render/npdraw.h"
#include "support/nptempdir.h"

namespace {

//------------------------------------------------------------------------------
// Rows and ids, without GL

class ModelTableTest : public NPdataTest {
 protected:
  NPmedia& Media() { return data->io.media; }
};

// The path column ends in a backslash right before its closing quote, so a reader that took
// backslash as an escape would run past the field. The id 1005 differs from the first id handed
// out, 1000, which lets the tests tell a row's saved id from the id it gets.
constexpr char kRow1005[] =
    "1005,0,0,1.000000,2.000000,3.000000,90.000000,0.000000,0.000000,1.000000,1.000000,1.000000,\"obj\",\"a.obj\","
    "\"usr\\model\\\"\n";

TEST_F(ModelTableTest, RowsTakeTheNextIdsAndNodeTablesFollowThem) {
  npModelNew(kRow1005, data);
  npModelNew("7,0,0,0,0,0,0,0,0,0,0,0,\"\",\"b.stl\",\"\"\n", data);
  const NPgeolist& a = Media().geoList[1];
  const NPgeolist& b = Media().geoList[2];
  // Ids are handed out from 1000 in the order the rows are read; the 1005 and 7 in the rows do not
  // become list ids.
  EXPECT_EQ(a.geoId, 1000);
  EXPECT_EQ(b.geoId, 1001);
  EXPECT_STREQ(a.name, "a.obj");
  EXPECT_STREQ(a.folder, "usr/model/");
  EXPECT_EQ(a.center.x, 1.0f);
  EXPECT_EQ(a.center.z, 3.0f);
  EXPECT_EQ(a.rotate.x, 90.0f);
  EXPECT_EQ(a.scale.y, 1.0f);
  EXPECT_STREQ(a.objectName, "");  // read, not kept
  EXPECT_EQ(a.loaded, 0);           // nothing imported on the reading thread
  // A node saved with geometry 1005 shows the model that row became.
  EXPECT_EQ(npGeoLoadedId(1005, data), 1000);
  EXPECT_EQ(npGeoLoadedId(1001, data), 1001);
  // The second row carries id 7 and was listed as 1001, yet 7 still maps to itself. Low ids are
  // built-in shapes, and a node saved with shape 7 must not turn into b.stl.
  EXPECT_EQ(npGeoLoadedId(7, data), 7);
}

// The low range ends at 20 and models begin at 1000. Next from 20 up to 999 gives the first model,
// or 0 with none listed; previous from 1000 drops to 20. An id inside the low range, such as 5,
// comes back unchanged, so counting up within it is left to the caller.
TEST_F(ModelTableTest, SteppingFindsListedModels) {
  struct Case {
    int from;
    bool next;
    int none, listed;  // the result with no model, and with 1000 listed
  } cases[] = {{21, true, 0, 1000}, {20, true, 0, 1000}, {5, true, 5, 5},
               {1500, false, 20, 1000}, {1000, false, 20, 1000}, {999, true, 0, 1000}};
  // The empty table has to be tried first, because the row added in the second pass stays in the
  // fixture's data.
  for (int listed = 0; listed < 2; listed++) {
    if (listed) npModelNew(kRow1005, data);
    for (const Case& c : cases) {
      int got = c.next ? npGeoNextId(c.from, data) : npGeoPrevId(c.from, data);
      EXPECT_EQ(got, listed ? c.listed : c.none) << c.from << (c.next ? " next" : " prev");
    }
  }
}

TEST_F(ModelTableTest, TheGeometryCommandStepsOntoModelsAndTheirTextures) {
  npModelNew(kRow1005, data);
  // Set by hand because the row's texture column is 0 and no import runs here. The number is only
  // compared on the pin, so no texture needs to be loaded.
  Media().geoList[1].textureId = 77;
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->geometry = 19;
  npCtrlNode(kNPcmdGeometryNext, pin, data);
  EXPECT_EQ(pin->geometry, 20);
  npCtrlNode(kNPcmdGeometryNext, pin, data);
  EXPECT_EQ(pin->geometry, 1000);
  EXPECT_EQ(pin->textureID, 77);
  // Past the last model the cycle starts again, untextured.
  npCtrlNode(kNPcmdGeometryNext, pin, data);
  EXPECT_EQ(pin->geometry, 0);
  EXPECT_EQ(pin->textureID, 0);
}

TEST_F(ModelTableTest, TheWriterKeepsRowsAndTheReaderTakesThemBack) {
  NPtempDir dir;
  // The writer drops a leading appPath from the folder, so /app/usr/model/ is saved as usr/model/
  // and the table does not depend on where the application folder lies.
  std::snprintf(data->io.appPath, sizeof data->io.appPath, "/app/");
  npModelNew(kRow1005, data);
  Media().geoList[1].folder[0] = '\0';
  std::snprintf(Media().geoList[1].folder, sizeof Media().geoList[1].folder, "/app/usr/model/");
  std::string path = dir / "m.csv";
  ASSERT_GT(npSaveModelsTable(path.c_str(), data), 0);
  // The row goes out under its list id 1000, not the 1005 it was read with, and with an empty
  // object name, since the reader did not keep it.
  EXPECT_EQ(npReadText(path),
            "np_geo_id,np_texture_id,type,center_x,center_y,center_z,rotate_x,rotate_y,rotate_z,scale_x,scale_y,"
            "scale_z,object_name,file_name,path\n"
            "1000,0,0,1.000000,2.000000,3.000000,90.000000,0.000000,0.000000,1.000000,1.000000,1.000000,\"\","
            "\"a.obj\",\"usr/model/\"\n");
}

//------------------------------------------------------------------------------
// Import and drawing, in a window

class ModelGLTest : public NPmediaGLTest {
 protected:
  // Open puts a model on the current node, so the new pin is selected here before a test opens
  // anything.
  NPnode* Pin() {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    npSelectNode(pin, data);
    return pin;
  }
  std::string WriteModel(const std::string& name, const std::string& text) {
    return appDir.Write("usr/model/" + name, text);
  }
};

TEST_F(ModelGLTest, TheSameFileTwiceGivesConsecutiveIdsWithTheirOwnLists) {
  std::string obj = WriteModel("tri.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  NPnode* pin = Pin();
  Open(obj);
  EXPECT_EQ(pin->geometry, 1000);
  Open(obj);
  EXPECT_EQ(pin->geometry, 1001);
  for (int id : {1000, 1001}) {
    ASSERT_NE(Geo(id), nullptr) << id;
    EXPECT_EQ(Geo(id)->loaded, 1);
    EXPECT_EQ(std::string(Geo(id)->folder), Models() + "/");
  }
  EXPECT_EQ(Media().modelCount, 2);
  // Each list draws something of its own.
  GLuint base = data->io.gl.listBase;
  // A model's display list is numbered listBase plus its geoId, so two ids mean two lists even
  // when the file is the same.
  EXPECT_TRUE(glIsList(base + 1000));
  EXPECT_TRUE(glIsList(base + 1001));
}

TEST_F(ModelGLTest, OpenedWithTheCameraCurrentTheModelGoesOnANewPin) {
  std::string obj = WriteModel("tri.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  NPnode* camera = data->map.currentNode;
  ASSERT_EQ(camera->type, kNodeCamera);
  int roots = data->map.nodeRootCount;
  Open(obj);
  EXPECT_EQ(camera->geometry, 0);
  ASSERT_EQ(data->map.nodeRootCount, roots + 1);
  NPnode* pin = data->map.currentNode;
  EXPECT_EQ(pin->type, kNodePin);
  EXPECT_EQ(pin->geometry, 1000);
}

TEST_F(ModelGLTest, AModelFitsTheUnitBoxAndAClickOnItPicksItsNode) {
  // A 4 x 1 x 2 box away from the origin: scale 0.5, centred.
  testing::internal::CaptureStdout();
  WriteModel("box.obj", npObjText(npBoxCorners({10, 20, 30}, {14, 21, 32})));
  NPnode* pin = Pin();
  Open(App("usr/model/box.obj"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("normalized model scale: 0.500000"), std::string::npos);
  ASSERT_EQ(pin->geometry, 1000);
  // The longest side, 4, is scaled to 2, giving 0.5 and half sizes of 1, 0.25 and 0.5. Times 40
  // the box reaches 40, 10 and 20, the corners picked below; unscaled it would reach 80 and 20.
  pin->scale = {40.0f, 40.0f, 40.0f};
  pin->translate = {0.0f, 0.0f, 0.0f};
  TopView();
  npGLDrawScene(data);  // the camera matrix of this pass
  for (auto corner : {std::array<float, 2>{40, 10}, {-40, -10}, {40, -10}}) {
    std::array<int, 2> at = Project(corner[0], corner[1], 20.0f);
    EXPECT_EQ(PickAt(at[0], at[1]), pin->id) << corner[0] << "," << corner[1];
  }
  // Where the unscaled box would reach there is nothing.
  std::array<int, 2> off = Project(80.0f, 20.0f, 0.0f);
  EXPECT_NE(PickAt(off[0], off[1]), pin->id);
}

TEST_F(ModelGLTest, ModelsWithVertexColoursStillPickByIdColour) {
  // PLY with a colour per vertex: the pick pass draws a list without them.
  WriteModel("c.ply",
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
             "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
             "property list uchar int vertex_indices\nend_header\n"
             "-1 -1 0 255 255 255\n1 -1 0 255 255 255\n0 1 0 255 255 255\n3 0 1 2\n");
  NPnode* pin = Pin();
  Open(App("usr/model/c.ply"));
  ASSERT_EQ(pin->geometry, 1000);
  // The pick pass tells nodes apart by the colour drawn, so the file's white vertices would hide
  // the pin's id colour if the normal list were used.
  EXPECT_EQ(npGeoPickList(1000, data), 1000 + kNPgeoPickListOffset);
  pin->scale = {40.0f, 40.0f, 40.0f};
  TopView();
  npGLDrawScene(data);
  // The triangle is 2 wide and 2 high, so its scale is 1 and its corner at 1, -1 lands at 40, -40.
  std::array<int, 2> at = Project(40.0f, -40.0f, 0.0f);
  EXPECT_EQ(PickAt(at[0], at[1]), pin->id);
}

// A single vertex has no extent, and fitting it to the unit box would divide by zero. The scale
// stays 1 and the line reporting a normalized scale is not printed.
TEST_F(ModelGLTest, OneVertexKeepsScaleOne) {
  testing::internal::CaptureStdout();
  WriteModel("dot.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                        "property float z\nend_header\n3 4 5\n");
  NPnode* pin = Pin();
  Open(App("usr/model/dot.ply"));
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(pin->geometry, 1000);
  EXPECT_EQ(out.find("normalized model scale"), std::string::npos);
  pin->translate = {30.0f, 30.0f, 0.0f};
  TopView();
  npGLDrawScene(data);
  // The vertex lies at 3 4 5 in the file but is looked for at the pin's own position, because the
  // model is centred even when it is not scaled.
  std::array<int, 2> at = Project(30.0f, 30.0f, 0.0f);
  EXPECT_EQ(PickAt(at[0], at[1]), pin->id);
}

TEST_F(ModelGLTest, TheMaterialTextureIsLookedUpBesideTheModelOnly) {
  // The material names a path outside the model's folder: only its file
  // name counts, beside the model.
  WriteModel("skin.mtl", "newmtl skin\nmap_Kd ../../../../etc/skin.png\n");
  WriteModel("body.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "skin.mtl"));
  ASSERT_TRUE(npWritePNG(Models() + "/skin.png"));
  NPnode* pin = Pin();
  Open(App("usr/model/body.obj"));
  ASSERT_EQ(pin->geometry, 1000);
  NPgeolist* geo = Geo(1000);
  EXPECT_STREQ(geo->texName, "skin.png");
  EXPECT_EQ(std::string(geo->texFolder), Models() + "/");
  ASSERT_GT(pin->textureID, 0);
  // The model keeps its texture id as well as the pin, so a node that later steps onto this
  // geometry can take the same skin.
  EXPECT_EQ(npGeoTextureId(1000, data), pin->textureID);
  const NPtexMap* tex = ByName(pin->textureID);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(std::string(tex->folder) + tex->name, Models() + "/skin.png");
  EXPECT_GT(tex->extTexId, 0);
}

TEST_F(ModelGLTest, ATableRowWithoutExtensionIsFreedAndNotTriedAgain) {
  testing::internal::CaptureStdout();
  // The complaint about the extension is printed while the row is read; the import error and the
  // freeing of the id follow in the pending step.
  npModelNew("1000,0,0,0,0,0,0,0,0,0,0,0,\"\",\"teapot\",\"usr/model/\"\n", data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("model file has no extension, cannot load\n"), std::string::npos);
  NPmsgCapture posts;
  Pending();
  EXPECT_TRUE(posts.HasPrefix("err 4313 - cannot import model: "));
  EXPECT_EQ(npGeoIdUsed(1000, data), 0);
  // Cleared so that a post from the second pass can only mean the freed row was tried again.
  posts.Clear();
  Pending();
  EXPECT_TRUE(posts.posts().empty());
}

TEST_F(ModelGLTest, ATableRowWithAScaleDrawsAtFileSizeTurned) {
  // Rotated 90 degrees about -x: the model's +y goes to -z, its +z to +y.
  WriteModel("stick.obj", "v 0 0 0\nv 0 0 3\nv 0 0 1.5\nf 1 2 3\n");
  // The columns after the three ids are centre 0 0 0, rotation 90 0 0 and scale 1 1 1.
  npModelNew("1000,0,0,0,0,0,90,0,0,1,1,1,\"\",\"stick.obj\",\"usr/model/\"\n", data);
  Pending();
  ASSERT_EQ(Geo(1000)->loaded, 1);
  NPnode* pin = Pin();
  pin->geometry = 1000;
  pin->scale = {10.0f, 10.0f, 10.0f};
  TopView();
  npGLDrawScene(data);
  // The tip at z 3 turns to y 3, and the pin's scale of 10 puts it at 30. Centred and fitted to
  // the unit box, the stick would end at 10 and this pick would miss.
  std::array<int, 2> at = Project(0.0f, 30.0f, 0.0f);
  EXPECT_EQ(PickAt(at[0], at[1]), pin->id);
}

TEST_F(ModelGLTest, ASetKeepsTexturedAndModelledNodesAcrossAFreshStart) {
  ASSERT_TRUE(npWriteJPEG(Images() + "/map00001.jpg"));
  ASSERT_TRUE(npWritePNG(Images() + "/photo.png"));
  Restart();  // the scan lists the images
  WriteModel("skin.mtl", "newmtl skin\nmap_Kd skin.png\n");
  WriteModel("body.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "skin.mtl"));
  ASSERT_TRUE(npWritePNG(Models() + "/skin.png", 1, 2, 3));
  WriteModel("tri.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 2 0 0\nvertex 0 2 0\n"
                        "endloop\nendfacet\nendsolid t\n");
  NPnode* photo = Pin();
  photo->textureID = ByExt(2)->intTexId;
  NPnode* body = Pin();
  Open(App("usr/model/body.obj"));
  NPnode* stl = Pin();
  Open(App("usr/model/tri.stl"));
  ASSERT_EQ(body->geometry, 1000);
  ASSERT_EQ(stl->geometry, 1001);
  ASSERT_GT(body->textureID, 0);
  // Restart replaces data, so the node pointers are of no use after it; the ids are what finds the
  // nodes again.
  int ids[3] = {photo->id, body->id, stl->id};
  ASSERT_GT(npSaveFileSet("kelp0001", data), 0);

  Restart();
  ASSERT_EQ(npLoadFileSet("kelp0001", data), 1);
  // Loading the set only lists the models, and their import runs in the frame steps, so loaded and
  // the skin are checked after this.
  Pending();
  // Textures are compared by file, since the numbers given out after a fresh start need not match
  // the earlier ones.
  auto texFile = [&](int name) {
    const NPtexMap* t = ByName(name);
    return t ? std::string(t->folder) + t->name : std::string("none");
  };
  auto node = [&](int id) { return data->map.nodeID[id]; };
  ASSERT_TRUE(node(ids[0]) && node(ids[1]) && node(ids[2]));
  EXPECT_EQ(texFile(node(ids[0])->textureID), Images() + "/photo.png");
  EXPECT_EQ(texFile(node(ids[1])->textureID), Models() + "/skin.png");
  // The STL names no material, so its node must come back untextured instead of picking up a
  // neighbour's skin.
  EXPECT_EQ(node(ids[2])->textureID, 0);
  ASSERT_NE(Geo(node(ids[1])->geometry), nullptr);
  EXPECT_STREQ(Geo(node(ids[1])->geometry)->name, "body.obj");
  EXPECT_STREQ(Geo(node(ids[2])->geometry)->name, "tri.stl");
  EXPECT_EQ(Geo(node(ids[2])->geometry)->loaded, 1);
}

}  // namespace
