// Kelp's own shape generators against the toolkit's shapes: the same
// primitives with the same lit vertices, and the same pixels from a list.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/npfont.h"
#include "render/npglfixture.h"
#include "render/npshapes.h"

namespace {

// Draws every listed shape twice, through the toolkit's set and through Kelp's own, and demands
// identical output. A case is one call on whichever set it is handed, so both sides get the same
// sizes and counts. Feedback() captures what GL computes for each vertex, Pixels() what a compiled
// display list leaves in the back buffer, and both apply the state in Lit() before the drawing
// runs. The font test compares through Pixels() alone.
struct NPshapeCase {
  const char* name;
  std::function<void(const NPshapeSet&)> draw;
};

// Every shape at the sizes the lists use, and at an odd size and count so a
// slip in the general arithmetic shows too.
const std::vector<NPshapeCase>& npShapeCases() {
  static const std::vector<NPshapeCase> cases = {
      {"wire cube", [](const NPshapeSet& s) { s.wireCube(1.4142); }},
      {"solid cube", [](const NPshapeSet& s) { s.solidCube(1.4142); }},
      {"unit solid cube", [](const NPshapeSet& s) { s.solidCube(1.0); }},
      {"wire cone", [](const NPshapeSet& s) { s.wireCone(1.0, 2.0, 24, 1); }},
      {"solid cone", [](const NPshapeSet& s) { s.solidCone(1.0, 2.0, 24, 1); }},
      {"pin cone", [](const NPshapeSet& s) { s.solidCone(0.5, 5.0, 10, 1); }},
      {"stacked wire cone", [](const NPshapeSet& s) { s.wireCone(0.7, 1.3, 7, 3); }},
      {"stacked solid cone", [](const NPshapeSet& s) { s.solidCone(0.7, 1.3, 7, 3); }},
      {"wire sphere", [](const NPshapeSet& s) { s.wireSphere(0.5, 10, 10); }},
      {"solid sphere", [](const NPshapeSet& s) { s.solidSphere(0.5, 10, 10); }},
      {"odd solid sphere", [](const NPshapeSet& s) { s.solidSphere(1.3, 13, 5); }},
      {"wire torus", [](const NPshapeSet& s) { s.wireTorus(0.15, 1.5, 7, 16); }},
      {"solid torus", [](const NPshapeSet& s) { s.solidTorus(0.15, 1.5, 7, 16); }},
      {"thick solid torus", [](const NPshapeSet& s) { s.solidTorus(0.3, 1.5, 7, 16); }},
      {"wire dodecahedron", [](const NPshapeSet& s) { s.wireDodecahedron(); }},
      {"solid dodecahedron", [](const NPshapeSet& s) { s.solidDodecahedron(); }},
      {"wire octahedron", [](const NPshapeSet& s) { s.wireOctahedron(); }},
      {"solid octahedron", [](const NPshapeSet& s) { s.solidOctahedron(); }},
      {"wire tetrahedron", [](const NPshapeSet& s) { s.wireTetrahedron(); }},
      {"solid tetrahedron", [](const NPshapeSet& s) { s.solidTetrahedron(); }},
      {"wire icosahedron", [](const NPshapeSet& s) { s.wireIcosahedron(); }},
      {"solid icosahedron", [](const NPshapeSet& s) { s.solidIcosahedron(); }},
  };
  return cases;
}

class NPshapesTest : public NPglTest {
 protected:
  // Two lights and smooth shading, so a normal that differs in its last bit
  // changes a vertex colour; culling off so the order of every face counts.
  void Lit() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Wide enough for the pin cone: its tip, 5 units along z, is turned by the rotation below to
    // about (1.0, -2.2, 4.4), still inside the volume.
    glOrtho(-3, 3, -3, 3, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30.0f, 1.0f, 0.4f, 0.2f);
    glViewport(0, 0, kWidth, kHeight);
    static const GLfloat kLight0[4] = {-1.5f, 1.2f, 1.8f, 1.0f};
    static const GLfloat kLight1[4] = {1.5f, -1.2f, 1.8f, 0.0f};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    // GL transforms a light position by the modelview matrix current at this call, so the rotation
    // must already be loaded.
    glLightfv(GL_LIGHT0, GL_POSITION, kLight0);
    glLightfv(GL_LIGHT1, GL_POSITION, kLight1);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glColor4f(0.8f, 0.5f, 0.3f, 1.0f);
  }

  // The feedback stream: tokens, counts, window positions, colours.
  std::vector<GLfloat> Feedback(const std::function<void()>& draw) {
    Lit();
    std::vector<GLfloat> buffer(1 << 20);
    // GL accepts the buffer only outside feedback mode, hence before the switch. A GL_3D_COLOR
    // vertex is 7 floats (x, y, z and four colours), so a triangle takes a token, the count 3 and
    // 21 floats: 23 in all.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    int n = glRenderMode(GL_RENDER);
    // A negative count means the buffer overflowed; the stream then comes back empty and fails the
    // size check in the test.
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

  std::vector<unsigned char> Pixels(const std::function<void()>& draw) {
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    // Set after the list is compiled, so none of this is recorded in it, and state that draw()
    // changes takes effect on top when the list is called.
    Lit();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(list);
    glDeleteLists(list, 1);
    std::vector<unsigned char> rgb(kWidth * kHeight * 3);
    glReadBuffer(GL_BACK);
    // The default alignment of 4 would pad rows whenever kWidth * 3 is not a multiple of 4, and
    // the read would run past the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
};

TEST_F(NPshapesTest, OwnShapesMatchTheToolkitExactly) {
  for (const NPshapeCase& c : npShapeCases()) {
    std::vector<GLfloat> glut = Feedback([&] { c.draw(kNPglutShapes); });
    std::vector<GLfloat> own = Feedback([&] { c.draw(kNPownShapes); });
    ASSERT_GT(glut.size(), 8u) << c.name;
    // Fatal, because the memcmp below reads glut.size() floats from both buffers.
    ASSERT_EQ(own.size(), glut.size()) << c.name;
    EXPECT_EQ(std::memcmp(own.data(), glut.data(), glut.size() * sizeof(GLfloat)), 0) << c.name;

    std::vector<unsigned char> glutPixels = Pixels([&] { c.draw(kNPglutShapes); });
    std::vector<unsigned char> ownPixels = Pixels([&] { c.draw(kNPownShapes); });
    size_t lit = 0;
    // Counts non-zero bytes, up to three per pixel; without this two black pictures would pass as
    // equal.
    for (unsigned char v : glutPixels) lit += v != 0;
    EXPECT_GT(lit, 100u) << c.name;
    EXPECT_TRUE(ownPixels == glutPixels) << c.name;
  }
}

TEST_F(NPshapesTest, WindowUsesTheToolkit) { EXPECT_EQ(&npShapes(), &kNPglutShapes); }

// Every character of the HUD font, in rows of 64, drawn by the toolkit and
// by Kelp's copy of its glyphs.
TEST_F(NPshapesTest, OwnFontMatchesTheToolkitsPixels) {
  auto text = [](bool own) {
    return [own] {
      for (int c = 1; c < 256; c++) {
        // A new row starts at 1, 65, 129 and 193, at heights 2.5, 2.1, 1.7 and 1.3. In between,
        // each glyph moves the raster position on for the next one.
        if (c % 64 == 1) glRasterPos2f(-2.9f, 2.5f - 0.4f * static_cast<float>(c / 64));
        if (own) npFontCharacter(static_cast<unsigned char>(c));
        else glutBitmapCharacter(GLUT_BITMAP_9_BY_15, c);
      }
    };
  };
  auto draw = [&](bool own) {
    return Pixels([&] {
      // Recorded in the list, so it undoes the lighting that Lit() enables just before the call;
      // the raster position then takes the plain current colour.
      glDisable(GL_LIGHTING);
      text(own)();
    });
  };
  std::vector<unsigned char> glut = draw(false), own = draw(true);
  size_t lit = 0;
  for (unsigned char v : glut) lit += v != 0;
  EXPECT_GT(lit, 5000u);
  EXPECT_TRUE(own == glut);
}

}  // namespace
