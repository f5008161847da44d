// Text on screen (the system font against the bitmap fallback) and the
// labels of pins near the camera, read back from the window.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/npctrl.h"
#include "render/npglfixture.h"
#include "render/nplabels.h"
#include "render/nptext.h"
#include "scene/nptag.h"

namespace {

class NPtextGLTest : public NPglTest {
 protected:
  void TearDown() override {
    npTextChooseFont(nullptr);
    NPglTest::TearDown();
  }

  // What draw() leaves on black, in a window-sized pixel view.
  template <typename Fn>
  std::vector<unsigned char> InPixelView(Fn draw) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return WindowPixels();
  }

  // The text drawn white at (x, y).
  std::vector<unsigned char> Draw(const char* text, float x = 20.0f, float y = 100.0f) {
    return InPixelView([&] {
      const uint8_t white[4] = {255, 255, 255, 255};
      npTextAt(x, y, text, white);
      glGetFloatv(GL_CURRENT_RASTER_POSITION, rasterAfter);
    });
  }

  // Lit pixels in columns [x0, x1) of a WindowPixels() read.
  static int LitIn(const std::vector<unsigned char>& px, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = std::max(0, x0); x < std::min(kWidth, x1); x++) n += px[(static_cast<size_t>(y) * kWidth + x) * 4] > 0;
    return n;
  }

  float rasterAfter[4] = {};
};

TEST_F(NPtextGLTest, FontAndBitmapKeepTheSameCells) {
  ASSERT_TRUE(npTextHasFont()) << "needs a system font (fonts-dejavu-core)";
  // A, e acute, Zhe, a wide CJK character, an emoji, a byte that is not UTF-8.
  const char* text = "A\xc3\xa9\xd0\x96\xe4\xb8\xad\xf0\x9f\x90\x99\xff";
  const int cells = 1 + 1 + 1 + 2 + 2 + 1;
  ASSERT_EQ(npTextWidth(text), cells * kNPtextCellWidth);
  struct Path {
    const char* what;
    const char* font;
  } paths[] = {{"font", nullptr}, {"bitmap", ""}};
  std::vector<unsigned char> drawn[2];
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(paths[p].what);
    npTextChooseFont(paths[p].font);
    EXPECT_EQ(npTextHasFont(), p == 0);
    drawn[p] = Draw(text);
    // The raster position moves on by the cells, whichever font drew them.
    EXPECT_FLOAT_EQ(rasterAfter[0], 20.0f + cells * kNPtextCellWidth);
    EXPECT_EQ(LitIn(drawn[p], 0, 20), 0);
    EXPECT_EQ(LitIn(drawn[p], 20 + cells * kNPtextCellWidth + 2, kWidth), 0);
    // Every character shows something in its own cells.
    int x = 20;
    for (int w : {1, 1, 1, 2, 2, 1}) {
      EXPECT_GT(LitIn(drawn[p], x, x + w * kNPtextCellWidth), 0) << "cell at " << x;
      x += w * kNPtextCellWidth;
    }
  }
  // The CJK character is a glyph of its own, not the bitmap's "?".
  EXPECT_NE(Differing(drawn[0], drawn[1]), 0);
  int cjk = 20 + 3 * kNPtextCellWidth;
  EXPECT_GT(LitIn(drawn[0], cjk, cjk + 18), LitIn(drawn[1], cjk, cjk + 18));

  // The fallback draws Latin-1 exactly as the toolkit's 9 x 15 font does.
  npTextChooseFont("");
  std::vector<unsigned char> ours = Draw("Jos\xc3\xa9 \xc3\x86");
  std::vector<unsigned char> toolkit = InPixelView([] {
    glColor4ub(255, 255, 255, 255);
    glRasterPos2f(20.0f, 100.0f);
    for (unsigned char c : std::string("Jos\xe9 \xc6")) glutBitmapCharacter(GLUT_BITMAP_9_BY_15, c);
  });
  EXPECT_EQ(Differing(ours, toolkit), 0);
  EXPECT_GT(LitIn(ours, 20, 80), 0);
}

TEST_F(NPtextGLTest, AMissingFontFallsBackAndTextTakesNoTextureName) {
  npTextChooseFont("/nonexistent/font.ttf");
  EXPECT_FALSE(npTextHasFont());
  EXPECT_GT(LitIn(Draw("abc"), 20, 47), 0);
  // Nodes name textures by number (the grid's is 1): drawing text must not
  // take the name the next image would get.
  npTextChooseFont(nullptr);
  GLuint before = 0, after = 0;
  glGenTextures(1, &before);
  Draw("\xe4\xb8\xad\xe6\x96\x87 new glyphs \xd0\x96");
  glGenTextures(1, &after);
  EXPECT_EQ(after, before + 1);
  glDeleteTextures(1, &before);
  glDeleteTextures(1, &after);
}

class NPlabelsGLTest : public NPglTest {
 protected:
  void SetUp() override {
    NPglTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    data->io.gl.hud.drawTags = 1;
    data->io.gl.hud.labelMode = kNPlabelsNear;
    FrontView(40.0f, 0.0f);
  }
  NPnode* Labelled(float x, float y, float z, const char* title) {
    NPnode* pin = Root(kNodePin, x, y, z);
    npTagSetTitle(pin->tag, title);
    npUpdateTagText(pin->tag);
    return pin;
  }
  std::vector<NPlabel> Placed() {
    npGLDrawScene(data);
    std::vector<NPlabel> out(kNPscreenTagMax);
    out.resize(static_cast<size_t>(npPlaceLabels(out.data(), static_cast<int>(out.size()), data)));
    return out;
  }
  static bool Overlap(const NPlabel& a, const NPlabel& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  }
  float Distance(const NPnode* n) {
    const NPfloatXYZ& c = data->map.currentCam->translate;
    return std::hypot(n->translate.x - c.x, n->translate.y - c.y, n->translate.z - c.z);
  }
};

TEST_F(NPlabelsGLTest, NearPinsShowNearestFirstWithoutOverlap) {
  NPnode* near = Labelled(-6.0f, 0.0f, 0.0f, "near | kept: 1");
  // At the same spot on screen, farther: hidden by the nearer label.
  NPnode* behind = Labelled(-6.3f, 3.0f, 0.0f, "behind");
  NPnode* far = Labelled(6.0f, 2000.0f, 0.0f, "too far to label");
  NPnode* shown = Labelled(6.0f, 0.0f, 0.0f, "shown by its tag mode");
  shown->tagMode = 1;
  std::vector<NPlabel> labels = Placed();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0].node, near);
  for (const NPlabel& l : labels) {
    EXPECT_NE(l.node, behind);
    EXPECT_NE(l.node, far);
    EXPECT_NE(l.node, shown) << "a tag its tag mode shows is not labelled twice";
  }
  char text[64];
  npLabelText(near, text, sizeof text);
  EXPECT_STREQ(text, "near");
  EXPECT_FLOAT_EQ(labels[0].width, npTextWidth("near") + 10.0f);
  EXPECT_EQ(shown->tagMode, 1);

  // All: every pin on screen, the far one too, overlaps allowed.
  data->io.gl.hud.labelMode = kNPlabelsAll;
  std::vector<NPlabel> all = Placed();
  auto has = [&](NPnode* n) { return std::any_of(all.begin(), all.end(), [&](const NPlabel& l) { return l.node == n; }); };
  EXPECT_TRUE(has(behind));
  EXPECT_TRUE(has(far));
  data->io.gl.hud.labelMode = kNPlabelsNone;
  EXPECT_TRUE(Placed().empty());
}

TEST_F(NPlabelsGLTest, ACrowdIsCappedAndNeverOverlaps) {
  // A wall of pins facing the camera, more than the cap.
  for (int i = 0; i < 900; i++) Labelled(-30.0f + (i % 30) * 2.0f, 30.0f + (i / 30) * 0.5f, -15.0f + (i / 30) * 1.0f, "pin");
  std::vector<NPlabel> labels = Placed();
  ASSERT_GT(labels.size(), 20u);
  EXPECT_LE(labels.size(), static_cast<size_t>(kNPlabelMax));
  for (size_t i = 1; i < labels.size(); i++) EXPECT_LE(Distance(labels[i - 1].node), Distance(labels[i].node) + 1e-3f);
  for (size_t i = 0; i < labels.size(); i++)
    for (size_t j = i + 1; j < labels.size(); j++) ASSERT_FALSE(Overlap(labels[i], labels[j])) << i << " " << j;
}

TEST_F(NPlabelsGLTest, LabelsAreDrawnAndF3SwitchesThem) {
  data->io.backgroundRGBA = {0, 0, 0, 1};
  Labelled(0.0f, 0.0f, 0.0f, "WWWWWWWW");
  npGLDrawScene(data);
  std::vector<unsigned char> with = WindowPixels();
  gNPinitialized = true;
  npCtrlCommand(kNPcmdLabels, data);  // near -> all
  npCtrlCommand(kNPcmdLabels, data);  // all -> none
  EXPECT_EQ(data->io.gl.hud.labelMode, kNPlabelsNone);
  npGLDrawScene(data);
  // The label's text covers some dozens of pixels right of the pin.
  EXPECT_GT(Differing(with, WindowPixels()), 40);
}

}  // namespace
