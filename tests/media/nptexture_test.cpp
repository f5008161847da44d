// Texture list, external ids, image loading and the textures table.
#include <GL/gl.h>

#include <array>
#include <string>
#include <vector>

#include "console/npfileset.h"
#include "io/csv/npcsvload.h"
#include "media/npmediatest.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "support/nptempdir.h"

namespace {

// Exercises the texture list in three stages: path and table functions on plain test data,
// start-up scans and image loads in a GL window, and a file set saved and read back. Rows given to
// npTextureNew become entries of texMap, and extMap leads from an external id to its entry. The GL
// name follows later in intTexId, so the table tests need no window. The GL tests read their
// results back through this function and npTexel, which both leave the texture they asked about
// bound to GL_TEXTURE_2D.
GLint npTexParam(int texture, int level, GLenum what) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &value);
  return value;
}

// Texel (x, y) of level 0 as RGBA bytes; row 0 is the bottom (t = 0).
std::array<int, 4> npTexel(int texture, int x, int y) {
  // The calls to npTexParam also bind the texture, which the glGetTexImage below depends on.
  int w = npTexParam(texture, 0, GL_TEXTURE_WIDTH), h = npTexParam(texture, 0, GL_TEXTURE_HEIGHT);
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  // Without row padding the image takes exactly w * h * 4 bytes, whatever alignment was set
  // before. At an alignment of 8, a row three texels wide would take 16 bytes instead of 12 and
  // run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // Texels lie row after row, four bytes each: in a texture 8 wide, (3, 3) is texel 27 and starts
  // at byte 108.
  const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

//------------------------------------------------------------------------------
// Paths, without GL

TEST(TexturePaths, RelativeUnlessFromTheRoot) {
  // Only a leading slash makes a path absolute. A drive letter, a leading double backslash and the
  // empty string all count as relative.
  struct Case {
    const char* path;
    bool relative;
  } cases[] = {{"/x", false},          {"/usr/images/", false}, {"usr/images/", true},
               {"c:/x", true},         {"\\\\server\\x", true}, {"", true}};
  for (const Case& c : cases) EXPECT_EQ(npIsRelativePath(c.path), c.relative) << c.path;
}

// The user's files sit in the data folder, bundled ones beside the program;
// a relative folder names the data folder's when it has it, and saved folders
// below either stay relative.
TEST_F(NPdataTest, RelativeFoldersPreferTheDataFolder) {
  NPtempDir app, mine;
  app.Mkdir("usr/global/images");
  mine.Mkdir("usr/images");
  std::snprintf(data->io.appPath, sizeof data->io.appPath, "%s/", app.path().c_str());
  std::snprintf(data->io.dataPath, sizeof data->io.dataPath, "%s/", mine.path().c_str());
  // The first folder exists only under the data folder and the second only under the program's.
  // The third exists in neither, and then the program's folder is the answer.
  struct Case {
    const char* relative;
    std::string absolute;
  } cases[] = {
      {"usr/images/", mine / "usr/images/"},
      {"usr/global/images/", app / "usr/global/images/"},
      {"usr/none/", app / "usr/none/"},
  };
  for (const Case& c : cases) {
    // Both conversions return heap strings that the caller frees. The assertion comes first
    // because a std::string must not be built from a null pointer.
    char* absolute = npAbsolutePath(c.relative, data);
    ASSERT_TRUE(absolute);
    EXPECT_EQ(std::string(absolute), c.absolute) << c.relative;
    // Going back must give the very text that went in, whichever of the two roots was chosen.
    char* back = npRelativePath(absolute, data);
    EXPECT_STREQ(back, c.relative);
    std::free(absolute);
    std::free(back);
  }
}

// The program folder is the fixed text "/app/", so the expected folders can be written out as
// literals. These tests compare entries and saved text and need no image on disk.
class TextureTableTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    std::snprintf(data->io.appPath, sizeof data->io.appPath, "/app/");
  }
  NPmedia& Media() { return data->io.media; }
};

TEST_F(TextureTableTest, RowsBindIdsAndResolveFolders) {
  // Once C++ has read the literal, the row holds two backslashes at each place. They must come out
  // as one forward slash, behind the program folder.
  npTextureNew("5,0,\"logo.png\",\"usr\\\\images\\\\\"\n", data);
  NPtexMap* e = Media().extMap[5];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->extTexId, 5);
  EXPECT_STREQ(e->name, "logo.png");
  EXPECT_STREQ(e->folder, "/app/usr/images/");
  EXPECT_EQ(e->intTexId, 0);  // listed only: nothing loads on the reading thread

  // An empty folder means the program folder itself, a missing final slash is added, and an
  // absolute folder keeps its place while its doubled slash shrinks to one.
  struct Case {
    const char* row;
    const char* folder;
  } folders[] = {{"6,0,\"a.png\",\"\"\n", "/app/"},
                 {"7,0,\"a.png\",\"usr/images\"\n", "/app/usr/images/"},
                 {"8,0,\"a.png\",\"/srv/pics//\"\n", "/srv/pics/"}};
  for (const Case& c : folders) {
    npTextureNew(c.row, data);
    // The id is taken from the row's first character, so rows added here need ids of one digit.
    int id = c.row[0] - '0';
    ASSERT_NE(Media().extMap[id], nullptr) << c.row;
    EXPECT_STREQ(Media().extMap[id]->folder, c.folder) << c.row;
  }
}

TEST_F(TextureTableTest, TheLastRowOfAnIdWinsAndBadIdsAreRefused) {
  npTextureNew("3,0,\"first.png\",\"\"\n", data);
  npTextureNew("3,0,\"second.png\",\"\"\n", data);
  EXPECT_STREQ(Media().extMap[3]->name, "second.png");
  // The list and the map agree: one entry holds the id.
  EXPECT_EQ(npTexIndexOfExtId(3, data), static_cast<int>(Media().extMap[3] - Media().texMap));

  // The ids 0, 100 and -4 all lie outside the usable range of 1 to 99.
  NPmsgCapture posts;
  for (const char* row : {"0,0,\"z.png\",\"\"\n", "100,0,\"z.png\",\"\"\n", "-4,0,\"z.png\",\"\"\n"}) npTextureNew(row, data);
  int refused = 0;
  // rfind with position 0 matches only at the start of the text, and the comparison adds 1 for
  // each post that begins this way.
  for (const auto& p : posts.posts()) refused += p.text.rfind("err 4306 - texture id", 0) == 0;
  EXPECT_EQ(refused, 3);
  // Slot 3 is the only one that may be filled, so the refused rows have left no trace in the map.
  for (int i = 0; i < kNPextMapMax; i++)
    if (i != 3) {
      EXPECT_EQ(Media().extMap[i], nullptr) << i;
    }
}

// Rows 5 and 8 naming logo.png, then 8 naming logo2.png: id 5 was left
// bound to an entry whose id had become 0, so nodes showing texture 5 were
// saved as texture 0 and logo.png left the table. Every id a row bound
// keeps a file whose entry holds an id, and the table keeps the file.
TEST_F(TextureTableTest, ARowNamingAListedFileLeavesNoIdWithoutItsFile) {
  // The rows go in from top to bottom. Afterwards each pair in bound must hold, and the saved
  // table must equal the text exactly.
  struct Case {
    std::vector<const char*> rows;
    std::vector<std::pair<int, const char*>> bound;  // id and the file it shows
    const char* table;
  } cases[] = {
      {{"5,0,\"logo.png\",\"\"\n", "8,0,\"logo.png\",\"\"\n", "8,0,\"logo2.png\",\"\"\n"},
       {{5, "logo.png"}, {8, "logo2.png"}},
       "np_texture_id,type,file_name,path\n5,0,\"logo.png\",\"\"\n8,0,\"logo2.png\",\"\"\n"},
      {{"5,0,\"logo.png\",\"\"\n", "8,0,\"logo.png\",\"\"\n", "9,0,\"logo.png\",\"\"\n", "9,0,\"b.png\",\"\"\n",
        "8,0,\"c.png\",\"\"\n"},
       {{5, "logo.png"}, {8, "c.png"}, {9, "b.png"}},
       "np_texture_id,type,file_name,path\n5,0,\"logo.png\",\"\"\n9,0,\"b.png\",\"\"\n8,0,\"c.png\",\"\"\n"},
  };
  // In the second case 8 and 9 first share logo.png with 5 and then move to files of their own.
  // b.png is listed before c.png, so the saved table runs 5, 9, 8 and not in order of id.
  for (const Case& c : cases) {
    // Each case needs an empty list, or ids bound by the one before would still be there. The new
    // data also needs its program folder set again, since SetUp did that only for the first.
    data = npNewTestData();
    std::snprintf(data->io.appPath, sizeof data->io.appPath, "/app/");
    for (const char* row : c.rows) npTextureNew(row, data);
    for (const auto& [id, name] : c.bound) {
      NPtexMap* e = Media().extMap[id];
      ASSERT_NE(e, nullptr) << id;
      EXPECT_STREQ(e->name, name) << id;
      // Finding the entry through the map is not enough: its own id must be set too, because
      // saving a node goes from the entry back to the id.
      EXPECT_NE(e->extTexId, 0) << id;
    }
    // A node showing logo.png's texture is saved with id 5.
    Media().extMap[5]->intTexId = 77;
    // No image is loaded here, so 77 stands in for a GL name. The lookup must lead from that name
    // back to the external id 5.
    EXPECT_EQ(npTextureColumn(77, data), 5);
    NPtempDir dir;
    std::string path = dir / "t.csv";
    ASSERT_GT(npSaveTexturesTable(path.c_str(), data), 0);
    // The entries hold "/app/" as their folder, which is written relative to the program folder
    // and so becomes the empty string.
    EXPECT_EQ(npReadText(path), c.table);
  }
}

TEST_F(TextureTableTest, NoExtensionIsListedAndSaid) {
  // This message goes to standard output and not to the posts, so it has to be captured there.
  testing::internal::CaptureStdout();
  npTextureNew("9,0,\"README\",\"\"\n", data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("texture file has no extension, cannot load\n"), std::string::npos);
  ASSERT_NE(Media().extMap[9], nullptr);
  EXPECT_STREQ(Media().extMap[9]->name, "README");
}

TEST_F(TextureTableTest, WriterRowsAreRelativeAndReadBack) {
  NPtempDir dir;
  npTextureNew("2,0,\"b.png\",\"usr/images/\"\n", data);
  npTextureNew("1,0,\"a.png\",\"/elsewhere/\"\n", data);
  std::string path = dir / "t.csv";
  ASSERT_GT(npSaveTexturesTable(path.c_str(), data), 0);
  // The rows keep the order in which they were listed, 2 before 1. A folder below the program
  // folder is written relative, while "/elsewhere/" lies outside it and stays absolute.
  EXPECT_EQ(npReadText(path),
            "np_texture_id,type,file_name,path\n2,0,\"b.png\",\"usr/images/\"\n1,0,\"a.png\",\"/elsewhere/\"\n");
  // A failed save keeps the old file.
  std::string locked = dir / "no/such/folder/t.csv";
  NPmsgCapture posts;
  // The parent folders do not exist, so the file cannot be written; 0 is the failure result, where
  // success is above 0.
  EXPECT_EQ(npSaveTexturesTable(locked.c_str(), data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 4308 - cannot write"));
}

//------------------------------------------------------------------------------
// Start-up scans and loading, in a window

class TextureScanTest : public NPmediaGLTest {
 protected:
  // The images must be on disk before the window opens, because the start-up scan reads the folder
  // then. map00002 is written before map00001, so ids given in order of creation would fail the
  // test.
  void BeforeOpen() override {
    appDir.Mkdir("usr/images");
    ASSERT_TRUE(npWriteJPEG(Images() + "/map00002.jpg", 10, 200, 10));
    ASSERT_TRUE(npWritePNG(Images() + "/photo.png"));
    ASSERT_TRUE(npWriteJPEG(Images() + "/map00001.jpg"));
    appDir.Write("usr/images/notes.txt", "not an image");
  }
};

TEST_F(TextureScanTest, MapsFirstInNameOrderThenTheOthersAndTheSameNextTime) {
  // The first pass checks what opening the window loaded, the second what the repeated start-up at
  // the end of the loop body loaded.
  for (int start = 0; start < 2; start++) {
    ASSERT_NE(ByExt(1), nullptr);
    ASSERT_NE(ByExt(2), nullptr);
    ASSERT_NE(ByExt(3), nullptr);
    EXPECT_STREQ(ByExt(1)->name, "map00001.jpg");
    EXPECT_STREQ(ByExt(2)->name, "map00002.jpg");
    EXPECT_STREQ(ByExt(3)->name, "photo.png");
    EXPECT_EQ(ByExt(4), nullptr);  // the text file is not an image
    EXPECT_EQ(data->io.textureCount, 3);
    for (int ext = 1; ext <= 3; ext++) {
      EXPECT_TRUE(ByExt(ext)->loaded);
      // GL answers true only for a name that is a real texture object, so a made-up number in the
      // entry would not pass.
      EXPECT_TRUE(glIsTexture(static_cast<GLuint>(ByExt(ext)->intTexId)));
      EXPECT_EQ(npExtToIntTexId(ext, data), ByExt(ext)->intTexId);
      EXPECT_EQ(npIntToExtTexId(ByExt(ext)->intTexId, data), ext);
    }
    // A second start-up of the same folders.
    data->io.textureCount = 0;
    // With the count back at zero, the scan has to give out ids 1 to 3 again rather than 4 to 6.
    npInitGeometryLists(data);
    npInitGeolist(data);
    npInitTextures(data);
  }
}

TEST_F(TextureScanTest, ATwentyFourBitImageUploadsAsRGBInItsOwnColours) {
  int jpeg = ByExt(2)->intTexId, png = ByExt(3)->intTexId;
  EXPECT_EQ(npTexParam(jpeg, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
  std::array<int, 4> c = npTexel(jpeg, 3, 3);
  // JPEG is lossy, so its colours may be a few steps off.
  EXPECT_NEAR(c[0], 10, 6);
  EXPECT_NEAR(c[1], 200, 6);
  EXPECT_NEAR(c[2], 10, 6);
  // PNG is lossless, so the colour must match exactly.
  EXPECT_EQ(npTexel(png, 3, 3), (std::array<int, 4>{40, 200, 40, 255}));
}

// The capture starts before the window opens because the messages under test are printed during
// start-up. Each test on this fixture has to end the capture itself, since googletest allows only
// one at a time.
class TextureNoMapsTest : public NPmediaGLTest {
 protected:
  void BeforeOpen() override {
    appDir.Mkdir("usr/images");
    ASSERT_TRUE(npWritePNG(Images() + "/photo.png"));
    testing::internal::CaptureStdout();
  }
};

// The folder and the missing shared folder are no error at a clean start.
TEST_F(TextureNoMapsTest, AFolderWithoutMapsLoadsNothingFromIt) {
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("err 7357"), std::string::npos) << out;
  // photo.png is a good image, but with no map file beside it nothing in the folder is loaded.
  EXPECT_EQ(data->io.textureCount, 0);
  EXPECT_NE(out.find("No Textures Found!!!"), std::string::npos);
}

// No images are written before the window opens, so the first file a test loads gets external id
// 1.
class TextureLoadTest : public NPmediaGLTest {};

TEST_F(TextureLoadTest, DDSLoadsThroughSOILWithMipmapsAndFlippedRows) {
  std::string dds = App("pic.dds");
  ASSERT_TRUE(npWriteDDS(dds));
  // npLoadTexture needs a writable buffer of full size, since it puts the resolved path back into
  // it.
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s", dds.c_str());
  int texture = npLoadTexture(path, 0, data);
  ASSERT_GT(texture, 0);
  // GL reports width 0 for a level that was never defined, so a positive width at level 1 shows
  // that mipmaps exist.
  EXPECT_GT(npTexParam(texture, 1, GL_TEXTURE_WIDTH), 0);  // mipmaps
  // The rows stored first (red) end at the top of the texture.
  std::array<int, 4> bottom = npTexel(texture, 4, 1), top = npTexel(texture, 4, 14);
  // Row 1 is near the bottom and must be blue, row 14 near the top and must be red.
  EXPECT_GT(bottom[2], 200);
  EXPECT_LT(bottom[0], 50);
  EXPECT_GT(top[0], 200);
  EXPECT_STREQ(ByName(texture)->name, "pic.dds");
}

TEST_F(TextureLoadTest, AnEightBitPNGIsConvertedToThirtyTwoBits) {
  std::string png = App("grey.png");
  ASSERT_TRUE(npWriteImage(png, FIF_PNG, 8, 8, 8, 200, 0, 0));
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s", png.c_str());
  int texture = npLoadTexture(path, 0, data);
  ASSERT_GT(texture, 0);
  EXPECT_EQ(npTexParam(texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
  // The grey value 200 is repeated in red, green and blue, and the added alpha is opaque.
  EXPECT_EQ(npTexel(texture, 2, 2), (std::array<int, 4>{200, 200, 200, 255}));
}

TEST_F(TextureLoadTest, TheSameFileTwiceGivesTwoNamesAndTheEntryKeepsTheSecond) {
  std::string png = App("twice.png");
  ASSERT_TRUE(npWritePNG(png));
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s", png.c_str());
  int first = npLoadTexture(path, 0, data);
  testing::internal::CaptureStdout();
  int second = npLoadTexture(path, 0, data);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_NE(out.find("----235 found texture 235----"), std::string::npos);
  // The entry now carries the second GL name, so the first can no longer be found in the list.
  EXPECT_EQ(npTexFindById(2, first, data), nullptr);
  ASSERT_NE(ByName(second), nullptr);
  EXPECT_EQ(ByName(second)->extTexId, 1);
  // The reload takes over external id 1 and uses up no new one; 0 means that no entry holds id 2.
  EXPECT_EQ(npTexIndexOfExtId(2, data), 0);
  // The count goes up with each load, not with each entry.
  EXPECT_EQ(data->io.textureCount, 2);
}

TEST_F(TextureLoadTest, RelativePathsAreTakenFromTheApplicationFolder) {
  ASSERT_TRUE(npWritePNG(App("usr/images/rel.png")));
  char path[kNPmaxPath] = "usr/images/rel.png";
  EXPECT_GT(npLoadTexture(path, 0, data), 0);
  // The caller's buffer has been rewritten in place with the absolute path.
  EXPECT_EQ(std::string(path), App("usr/images/rel.png"));
}

TEST_F(TextureLoadTest, WhenTheExternalIdsRunOutTexturesStillLoadWithoutOne) {
  ASSERT_TRUE(npWritePNG(App("one.png"), 1, 2, 3, 1));
  std::string bytes = npReadText(App("one.png"));
  NPmsgCapture posts;
  testing::internal::CaptureStdout();
  int last = 0;
  // Each load needs a file name of its own, because a repeated name would reuse its entry. The
  // files t1 to t99 take the ids 1 to 99, so t100 and t101 find none left.
  for (int i = 1; i <= 101; i++) {
    std::string name = App("t" + std::to_string(i) + ".png");
    appDir.Write("t" + std::to_string(i) + ".png", bytes);
    char path[kNPmaxPath];
    std::snprintf(path, sizeof path, "%s", name.c_str());
    last = npLoadTexture(path, 0, data);
    ASSERT_GT(last, 0) << i;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Max Texs Reached\n"), std::string::npos);
  // The first and the last match are the same place, so the line appears once although two loads
  // went without an id.
  EXPECT_EQ(out.find("Max Texs Reached\n"), out.rfind("Max Texs Reached\n"));  // said once
  EXPECT_TRUE(posts.HasPrefix("warn 4305 - external texture ids 1 to 99 are all taken"));
  ASSERT_NE(ByName(last), nullptr);
  EXPECT_EQ(ByName(last)->extTexId, 0);
  EXPECT_STREQ(ByName(last)->name, "t101.png");
  EXPECT_STREQ(ByExt(99)->name, "t99.png");
}

TEST_F(TextureLoadTest, OpeningAnImageTexturesTheCurrentNode) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  npSelectNode(pin, data);
  // The upper-case extension is deliberate: it has to be recognised as an image too.
  ASSERT_TRUE(npWritePNG(App("skin.PNG")));
  Open(App("skin.PNG"));
  // A node holds the GL name and not the external id, which is why ByName finds the entry.
  EXPECT_GT(pin->textureID, 0);
  EXPECT_STREQ(ByName(pin->textureID)->name, "skin.PNG");
}

TEST_F(TextureLoadTest, PendingLoadsFindMovedFilesOnceAndGiveUpOnMissingOnes) {
  appDir.Mkdir("usr/csv");
  // The file lies in the model folder while its row names usr/images, so the first attempt must
  // miss it.
  ASSERT_TRUE(npWritePNG(App("usr/model/moved.png")));
  npTextureNew("4,0,\"moved.png\",\"usr/images/\"\n", data);
  npTextureNew("5,0,\"gone.png\",\"usr/images/\"\n", data);
  NPmsgCapture posts;
  Pending();  // both fail where the table says; moved.png is found in the model folder
  Pending();
  EXPECT_GT(Media().extMap[4]->intTexId, 0);
  // The entry takes over the folder where the file was found, while the one for the missing file
  // ends with an empty folder and no GL name.
  EXPECT_EQ(std::string(Media().extMap[4]->folder), App("usr/model/"));
  EXPECT_EQ(Media().extMap[5]->intTexId, 0);
  EXPECT_STREQ(Media().extMap[5]->folder, "");
  posts.Clear();
  Pending();  // nothing is tried again
  EXPECT_FALSE(posts.HasPrefix("err 4301"));
}

//------------------------------------------------------------------------------
// Sets and node tables

class TextureSetTest : public NPmediaGLTest {};

TEST_F(TextureSetTest, ATableRowBindsIdFiveAndNodesOfTheSetGetItsName) {
  ASSERT_TRUE(npWritePNG(Images() + "/logo.png"));
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  NPnode* keep = npNodeNew(kNodePin, nullptr, data);
  pin->textureID = 5;   // written as it stands: no texture of the list has this name
  keep->textureID = 42; // an id no table binds stays as it is
  ASSERT_GT(npSaveFileSet("kelptex", data), 0);
  // The table is written after the set is saved, so that this row is the one the load reads. It
  // holds single backslashes, and the one before the closing quote must not be taken as an escape.
  appDir.Write("usr/csv/kelptextextures.csv", "np_texture_id,type,file_name,path\n5,0,\"logo.png\",\"usr\\images\\\"\n");
  Restart();
  ASSERT_EQ(npLoadFileSet("kelptex", data), 1);
  NPtexMap* five = Media().extMap[5];
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(std::string(five->folder) + five->name, Images() + "/logo.png");
  ASSERT_GT(five->intTexId, 0);
  int pins = 0;
  // The pins come back in the order they were made: the first had 5 and now holds the GL name of
  // logo.png, the second still has 42.
  for (int i = 4; i < data->map.nodeRootCount; i++) {
    NPnode* n = data->map.node[i];
    if (n->type != kNodePin) continue;
    pins++;
    EXPECT_EQ(n->textureID, pins == 1 ? five->intTexId : 42) << pins;
  }
  EXPECT_EQ(pins, 2);
}

}  // namespace

namespace {

// The shape step sets texture state only when it changes; a grid that
// clamps the same texture in between must not leave a node's texture clamped.
TEST_F(TextureLoadTest, ANodeSharingTheGridsTextureStillRepeatsIt) {
  ASSERT_TRUE(npWritePNG(App("shared.png")));
  char path[kNPmaxPath];
  std::snprintf(path, sizeof path, "%s", App("shared.png").c_str());
  int texture = npLoadTexture(path, 0, data);
  ASSERT_GT(texture, 0);
  data->map.node[kNProotGrid]->textureID = texture;  // the main grid, drawn first
  NPnode* cube = npNodeNew(kNodePin, nullptr, data);
  cube->geometry = kNPgeoCube;
  cube->textureID = texture;
  TopView();
  // The second frame starts from the state the first one left, so a wrap mode that is set only
  // once would show up there.
  for (int frame = 0; frame < 2; frame++) {
    npGLDrawScene(data);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    // The wrap mode belongs to the texture object, so clamping for the grid lasts until someone
    // sets it again. The cube must have put repeat back by the end of each frame.
    EXPECT_EQ(wrap, GL_REPEAT) << frame;
  }
}

}  // namespace
