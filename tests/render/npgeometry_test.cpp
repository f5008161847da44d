// Primitive lists, the shape step and the topology table, measured by the
// pixels each draw covers.
#include <string>

#include "render/npglfixture.h"

namespace {

constexpr float kAny = 1e9f;  // extent not checked

struct NPshapeExtent {
  float xMin, xMax;  // seen from above
  float zMin, zMax;  // seen from the side
};

void npExpectExtent(const NPsilhouette& top, const NPsilhouette& side, const NPshapeExtent& e,
                    const std::string& what) {
  ASSERT_GT(top.pixels, 0) << what;
  float tol = 1.5f * top.unit;
  if (e.xMin != kAny) {
    EXPECT_NEAR(top.xMin, e.xMin, tol) << what;
  }
  if (e.xMax != kAny) {
    EXPECT_NEAR(top.xMax, e.xMax, tol) << what;
  }
  if (e.zMin != kAny) {
    EXPECT_NEAR(side.yMin, e.zMin, tol) << what;
  }
  if (e.zMax != kAny) {
    EXPECT_NEAR(side.yMax, e.zMax, tol) << what;
  }
}

// Sizes from the shapes' construction: cube edge 1.4142, unit sphere, cone
// of radius 1 and height 2, torus 1.5 + 0.15, the radius-sqrt(3)
// dodecahedron scaled by 0.6, the unit octahedron, tetrahedron and
// icosahedron, the pin from 0 to its ball top at 5.5, the cylinder of radius
// 1 from z 0 to 2.
const NPshapeExtent kPrimitiveExtents[10] = {
    {-0.7071f, 0.7071f, -0.7071f, 0.7071f},  // cube
    {-1.0f, 1.0f, -1.0f, 1.0f},              // sphere
    {-1.0f, 1.0f, 0.0f, kAny},               // cone (its tip below)
    {-1.65f, 1.65f, -0.15f, 0.15f},          // torus
    {-0.9708f, 0.9708f, -0.9708f, 0.9708f},  // dodecahedron
    {-1.0f, 1.0f, -1.0f, 1.0f},              // octahedron
    {-0.3333f, 1.0f, kAny, kAny},            // tetrahedron
    {-1.0f, 1.0f, -0.8507f, 0.8507f},        // icosahedron
    {-0.5f, 0.5f, kAny, 5.5f},               // pin (its point is thinner than a pixel)
    {-1.0f, 1.0f, 0.0f, 2.0f},               // cylinder
};

}  // namespace

using NPgeometryTest = NPglTest;

TEST_F(NPgeometryTest, TwentyPrimitivesMatchTheirConstruction) {
  EXPECT_NE(data->io.gl.listBase, 0u);
  EXPECT_EQ(data->io.gl.listCount, 20);
  for (int pair = 0; pair < 10; pair++) {
    // Every pair is wire then solid, except the pin: solid 16, wire 17.
    int wire = pair == 8 ? 17 : 2 * pair, solid = pair == 8 ? 16 : 2 * pair + 1;
    float range = pair == 8 ? 6.0f : 3.0f;
    NPsilhouette solidTop = npSilhouette([&] { npDrawGeometry(solid, 0.1f, data); }, range);
    for (int code : {wire, solid}) {
      NPsilhouette top = npSilhouette([&] { npDrawGeometry(code, 0.1f, data); }, range);
      NPsilhouette side = npSilhouette([&] { npDrawGeometry(code, 0.1f, data); }, range, true);
      std::string what = "geometry " + std::to_string(code);
      npExpectExtent(top, side, kPrimitiveExtents[pair], what);
      if (code == wire) {
        EXPECT_LT(top.pixels, solidTop.pixels * 0.7) << what << " is a wire frame";
      }
    }
  }
  // The solid tip is thinner than a pixel; the wire cone's lines reach it.
  NPsilhouette cone = npSilhouette([&] { npDrawGeometry(4, 0.1f, data); }, 3.0f, true);
  EXPECT_NEAR(cone.yMax, 2.0f, 1.5f * cone.unit);
  // Codes without a list draw nothing.
  for (int code : {20, 500, 999, 1500, -3, 5000}) {
    EXPECT_EQ(npSilhouette([&] { npDrawGeometry(code, 0.1f, data); }, 3.0f).pixels, 0) << code;
  }
  // No list leaves its offsets in the matrix.
  GLfloat before[16], after[16];
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  for (int code = 0; code < 20; code++) glCallList(data->io.gl.listBase + code);
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  for (int i = 0; i < 16; i++) EXPECT_EQ(before[i], after[i]) << i;
}

TEST_F(NPgeometryTest, ShapeStepOffsetsAndTorusRatios) {
  NPnode* node = Root(kNodePin, 0, 0, 0);
  struct Case {
    int topo, geometry;
    float ratio;
    NPshapeExtent expect;
  };
  const Case cases[] = {
      // Pin points and cone tips are thinner than a pixel: measure the ball
      // top and the cone base.
      {5, 16, 0.1f, {kAny, kAny, kAny, 5.5f}},    // a pin shape on a pin stands on the origin
      {0, 16, 0.1f, {kAny, kAny, kAny, 4.5f}},    // on another topo it is lowered by one
      {0, 17, 0.1f, {kAny, kAny, kAny, 4.5f}},
      {0, 5, 0.1f, {kAny, kAny, -1.0f, kAny}},    // cones and cylinders are centred
      {0, 18, 0.1f, {kAny, kAny, -1.0f, 1.0f}},
      {0, 1, 0.1f, {kAny, kAny, -0.7071f, 0.7071f}},
      {3, 7, 0.0f, {-1.65f, 1.65f, kAny, kAny}},  // ratio 0 draws the listed torus
      {3, 7, 0.2f, {-1.8f, 1.8f, kAny, kAny}},    // another ratio builds one: 0.2 x 1.5
      {3, 6, 0.5f, {-1.65f, 1.65f, kAny, kAny}},  // the wire torus ignores the ratio here
  };
  for (const auto& c : cases) {
    node->topo = c.topo;
    node->geometry = c.geometry;
    node->ratio = c.ratio;
    NPsilhouette top = npSilhouette([&] { npDrawShape(node, data); }, 6.0f);
    NPsilhouette side = npSilhouette([&] { npDrawShape(node, data); }, 6.0f, true);
    npExpectExtent(top, side, c.expect, "topo " + std::to_string(c.topo) + " geometry " + std::to_string(c.geometry));
  }
  // An outline drawn through npDrawGeometry does take the ratio: 0.5 x 1.5.
  NPsilhouette outline = npSilhouette([&] { npDrawGeometry(6, 0.5f, data); }, 3.0f);
  EXPECT_NEAR(outline.xMax, 2.25f, 1.5f * outline.unit);
}

TEST_F(NPgeometryTest, PickPassDrawsSolidTwins) {
  NPnode* node = Root(kNodePin, 0, 0, 0);
  node->topo = kNPtopoDefault;
  struct Case {
    int geometry, pickDraws;
  };
  const Case cases[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15},
                        {17, 16}, {18, 19}, {1, 1}, {3, 3}, {16, 16}, {19, 19}};
  for (const auto& c : cases) {
    node->geometry = c.pickDraws;
    int expected = npSilhouette([&] { npDrawShape(node, data); }, 6.0f).pixels;
    node->geometry = c.geometry;
    data->io.gl.pickPass = 1;
    int pick = npSilhouette([&] { npDrawShape(node, data); }, 6.0f).pixels;
    data->io.gl.pickPass = 0;
    EXPECT_EQ(pick, expected) << "geometry " << c.geometry;
  }
}

TEST_F(NPgeometryTest, TextureSetUpByGeometry) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const unsigned char texel[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  NPnode* node = Root(kNodePin, 0, 0, 0);
  node->textureID = static_cast<int>(tex);

  struct Case {
    int geometry;
    bool generated;  // object-linear coordinates instead of the shape's own
  };
  for (const Case& c : {Case{3, false}, Case{19, false}, Case{1000, false}, Case{1, true}, Case{16, true}}) {
    node->geometry = c.geometry;
    npBindNodeTexture(node, data);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << c.geometry;
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_S) == GL_TRUE, c.generated) << c.geometry;
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_T) == GL_TRUE, c.generated) << c.geometry;
    if (c.generated) {
      GLint mode = 0, wrap = 0;
      GLfloat plane[4];
      glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
      glGetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
      EXPECT_EQ(mode, GL_OBJECT_LINEAR);
      EXPECT_EQ(wrap, GL_REPEAT);
      EXPECT_EQ(plane[0], 0.0f);
      EXPECT_EQ(plane[1], 1.0f);
    }
    glDisable(GL_TEXTURE_2D);
  }
  // The shape step turns texturing off again; the pick pass never turns it on.
  node->geometry = 1;
  npDrawShape(node, data);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  data->io.gl.pickPass = 1;
  npBindNodeTexture(node, data);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  data->io.gl.pickPass = 0;
}

TEST(NPtopoTable, MessagesAndAssignedGeometries) {
  struct Case {
    int topo, branchLevel, current;
    const char* format;
    int geometry;
  };
  const Case cases[] = {
      {0, 0, 3, "topo: %d default", 16},  {0, 2, 3, "topo: %d default", 7}, {1, 1, 0, "topo: %d cube", 1},
      {2, 1, 0, "topo: %d sphere", 3},    {3, 1, 0, "topo: %d torus", 7},   {4, 1, 0, "topo: %d cylinder", 19},
      {5, 0, 0, "topo: %d pin", 16},      {6, 0, 0, "topo: %d rod", 19},    {7, 1, 0, "topo: %d point", 11},
      {8, 1, 0, "topo: %d grid", 13},     {9, 1, 5, "topo: %d", 5},         {10, 1, 0, "topo: %d cone", 5},
      {11, 1, 0, "topo: %d plot", 22},    {12, 1, 0, "topo: %d surface", 23}, {13, 1, 0, "topo: %d mesh", 24},
      {14, 1, 9, "topo: %d", 9},          {-1, 1, 9, "topo: %d", 9},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(npTopoFormat(c.topo), c.format) << c.topo;
    EXPECT_EQ(npTopoGeometry(c.topo, c.branchLevel, c.current), c.geometry) << c.topo;
  }
}
