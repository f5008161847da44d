// Picking, mouse tools and the HUD in a real window: clicks are fed to the
// toolkit callbacks at the window position where a node is drawn.
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/npwindow.h"
#include "input/npmouse.h"
#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "render/nplabels.h"
#include "render/nphud.h"
#include "render/nppick.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

// Drives the program as a user would and checks the effect on nodes, HUD items and pixels. A test
// places nodes, runs Frame so that the camera and screen positions are current, turns a node or
// HUD item into a window position, and feeds that to the mouse callbacks through Press, DragTo and
// Release. Picks and tool effects are then read from the shared data tree, while drawing is judged
// by comparing the same pixel with and without the thing under test. Positions depend on the last
// frame, so a Frame has to come before a click on anything new.
constexpr int kW = 800;
constexpr int kH = 600;

struct NPpx {
  int x, y;  // window pixels, origin bottom-left
};

// Keeps positions with y growing upwards, as OpenGL does, and flips y only in the calls to the
// mouse callbacks.
class NPhudWindowTest : public NPwindowFixture {
 protected:
  void BeforeOpen() override {
    wasInitialized_ = gNPinitialized;
    gNPinitialized = true;
    data->io.gl.windowSize[0] = kW;
    data->io.gl.windowSize[1] = kH;
    data->io.gl.hud.console.level = 2;  // console, counter and item column
  }
  void SetUp() override {
    NPwindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The window system may apply the requested size late. Click and pixel positions are computed
    // from kW and kH, so another size stops the test here instead of making later picks miss.
    WaitFor([&] { return data->io.gl.width == kW && data->io.gl.height == kH; });
    ASSERT_EQ(data->io.gl.width, kW);
    ASSERT_EQ(data->io.gl.height, kH);
  }
  void TearDown() override {
    // The flag is put back only after the window fixture has been torn down, so it stays set for
    // as long as this test's window is in use.
    NPwindowFixture::TearDown();
    gNPinitialized = wasInitialized_;
  }

  // One full frame: update, scene, HUD, swap.
  void Frame(int n = 1) {
    for (int i = 0; i < n; i++) npGLDisplay();
  }

  // A root pin with its tag switched off, so that no text covers the pixels being clicked. The tag
  // offset moves the point that ScreenOf reports onto the ball, where there is something to hit.
  NPnode* Pin(float x, float y) {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    pin->translate = {x, y, 0};
    pin->tagMode = 0;
    pin->tagOffset = {0, 0, 5};  // the ball of the pin
    return pin;
  }

  // Window position of a world point through the last camera view.
  NPpx Project(NPfloatXYZ w) {
    // The view comes from the camera node, widened to double for gluProject, but projection and
    // viewport are read from the current GL state. The result is therefore only valid for the view
    // of the last drawn frame.
    auto* cam = static_cast<NPcameraData*>(data->map.currentCam->data);
    double mv[16], pr[16], x, y, z;
    GLint vp[4];
    for (int i = 0; i < 16; i++) mv[i] = cam->matrix[i];
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    gluProject(w.x, w.y, w.z, mv, pr, vp, &x, &y, &z);
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
  }
  // Reads the position stored in the node by drawing, so a node that has not been through a frame
  // has none to use.
  NPpx ScreenOf(NPnode* n) {
    return {static_cast<int>(std::lround(n->screen.x)), static_cast<int>(std::lround(n->screen.y))};
  }
  // Toolkit coordinates have y growing downwards.
  void Press(int button, NPpx p) { npMouseButton(button, 0, p.x, kH - p.y); }
  // State 0 is a press and 1 a release. With a height of 600, y = 40 from the bottom is passed on
  // as 560.
  void Release(int button, NPpx p) { npMouseButton(button, 1, p.x, kH - p.y); }
  void Click(int button, NPpx p) {
    Press(button, p);
    Release(button, p);
  }
  void DragTo(NPpx p) { npMouseDrag(p.x, kH - p.y); }

  // Centre of HUD column item k, 21 pixels per item from the top-left.
  NPpx ItemAt(int k) { return {15, kH - 5 - kNPhudItemStep * (k - 4) + 10}; }
  NPnode* Item(int k) { return data->map.node[kNProotHUD]->child[k]; }

  // Reads the back buffer, so it must run after drawing and before a swap, which may leave that
  // buffer undefined.
  void ReadPixel(NPpx p, unsigned char out[4]) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  }
  // Draws the scene anew on each call, so a changed setting shows without a Frame in between.
  // Colours come back as text to make a failed comparison readable; alpha is left out.
  std::string PixelOf(NPpx p) {
    npGLDrawScene(data);
    unsigned char c[4];
    ReadPixel(p, c);
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  }

  bool wasInitialized_ = false;
};

TEST_F(NPhudWindowTest, ClickPicksPinAndLinkAndPostsInfo) {
  NPnode* a = Pin(-6, 0);
  NPnode* b = Pin(6, 0);
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_NE(link, nullptr);
  link->tagMode = 0;
  // With no tool active a click does nothing but pick.
  data->io.mouse.tool = kNPtoolNull;
  Frame();

  NPmsgCapture cap;
  Click(0, ScreenOf(a));
  EXPECT_EQ(data->io.mouse.pickID, a->id);
  EXPECT_EQ(data->map.currentNode, a);
  char info[64];
  // The id is padded on the right to six characters, so id 12 is looked for as "12" and four
  // spaces, and 123 does not match.
  std::snprintf(info, sizeof info, "id: %-6d", a->id);
  ASSERT_FALSE(cap.posts().empty());
  EXPECT_NE(cap.posts().back().text.find(info), std::string::npos) << cap.posts().back().text;

  Frame();
  // The link is clicked at its world position, projected through the frame just drawn.
  Click(0, Project(link->world));
  EXPECT_EQ(data->io.mouse.pickID, link->id);
  EXPECT_EQ(data->map.currentNode, link);
  EXPECT_EQ(cap.posts().back().text.rfind("edge", 0), 0u) << cap.posts().back().text;

  // The background picks nothing
  Frame();
  Click(0, {kW - 20, 20});
  EXPECT_EQ(data->io.mouse.pickID, 0);
}

TEST_F(NPhudWindowTest, WireCubePicksBetweenItsEdges) {
  NPnode* cube = Pin(0, 0);
  cube->geometry = 0;
  cube->topo = 0;
  cube->scale = {6, 6, 6};
  // Without the pin's offset, ScreenOf gives the centre of the cube, where no edge is drawn.
  cube->tagOffset = {0, 0, 0};
  data->io.mouse.tool = kNPtoolNull;
  Frame();
  NPpx centre = ScreenOf(cube);
  Click(0, centre);
  EXPECT_EQ(data->io.mouse.pickID, cube->id);
}

TEST_F(NPhudWindowTest, GridsPickOnlyInGridMode) {
  NPnode* grid = data->map.node[kNProotGrid];
  data->io.mouse.tool = kNPtoolNull;
  Frame();
  // A point in the plane z = 0, away from the origin. The same pixel is clicked in both modes, so
  // only the pick mode can make the difference.
  NPpx p = Project({3, 3, 0});
  Click(0, p);
  EXPECT_EQ(data->io.mouse.pickID, 0) << "pin mode";

  data->io.mouse.pickMode = kNPmodeGrid;
  Frame();
  Click(0, p);
  EXPECT_EQ(data->io.mouse.pickID, grid->id);
  EXPECT_EQ(data->map.currentNode, grid);
}

TEST_F(NPhudWindowTest, HUDToolButtonSwitchesTool) {
  data->io.mouse.tool = kNPtoolCombo;
  NPnode* cur = data->map.currentNode;
  Frame();
  // Item 15 is the twelfth in the column, which starts at 4: y = 600 - 5 - 21 * 11 + 10 = 374 from
  // the bottom.
  Click(0, ItemAt(15));  // "Link"
  EXPECT_EQ(data->io.mouse.pickID, Item(15)->id);
  EXPECT_EQ(data->io.mouse.tool, kNPtoolLink);
  EXPECT_EQ(data->map.currentNode, cur) << "HUD items never become current";
  Frame();
  EXPECT_STREQ(Item(11)->tag->title, "tool: Link     ");
}

TEST_F(NPhudWindowTest, LinkToolLinksTwoPinsAndAPinToItself) {
  NPnode* a = Pin(-6, 0);
  NPnode* b = Pin(6, 0);
  data->io.mouse.tool = kNPtoolLink;
  // Click link end A, then B: the new link is A's last child.
  for (auto [from, to] : {std::pair{a, b}, std::pair{b, b}}) {
    SCOPED_TRACE(from == to ? "pin to itself" : "two pins");
    Frame();
    Click(0, ScreenOf(from));
    Frame();
    Click(0, ScreenOf(to));
    // The link hangs below the first pin and holds the second as its child 0. For a pin linked to
    // itself both ends are the same node.
    NPnode* link = npNodeChild(from, from->childCount - 1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, kNodeLink);
    EXPECT_EQ(link->parent, from);
    EXPECT_EQ(link->child[0], to);
  }
}

TEST_F(NPhudWindowTest, CreateToolCreatesOnReleaseNotAfterLongPress) {
  data->io.mouse.tool = kNPtoolCreate;
  Frame();
  int roots = data->map.nodeRootCount;
  NPpx empty = {kW - 40, 40};
  Press(0, empty);
  Frame();
  EXPECT_EQ(data->map.nodeRootCount, roots);
  Release(0, empty);
  EXPECT_EQ(data->map.nodeRootCount, roots + 1);

  Frame();
  Press(0, empty);
  // Moves the time of the press one second back, which makes the release a long press without
  // waiting for it.
  data->io.mouse.timeL -= 1.0;
  Release(0, empty);
  EXPECT_EQ(data->map.nodeRootCount, roots + 1);
}

TEST_F(NPhudWindowTest, RegionSelectsWithAndWithoutShift) {
  NPnode* a = Pin(-6, 0);
  NPnode* b = Pin(6, 0);
  data->io.mouse.tool = kNPtoolSelect;
  Frame();
  NPpx pa = ScreenOf(a), pb = ScreenOf(b);
  // The region reaches 15 pixels to each side of the first pin. With the pins more than 30 apart,
  // the second is sure to lie outside it.
  ASSERT_GT(std::abs(pa.x - pb.x), 30);

  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "shift" : "no shift");
    // The pins start the other way round from a plain selection: without shift the region replaces
    // the old selection and drops b, with shift it adds to it and b stays.
    a->selected = 0;
    b->selected = 1;
    data->io.key.modShift = shift;
    Press(0, {pa.x - 15, pa.y - 15});
    DragTo({pa.x + 15, pa.y + 15});
    Frame();
    Release(0, {pa.x + 15, pa.y + 15});
    EXPECT_TRUE(a->selected);
    EXPECT_EQ(b->selected != 0, shift);
  }
}

TEST_F(NPhudWindowTest, SizeToolWithOnlyZAxisScalesZ) {
  NPnode* pin = Pin(0, 0);
  data->io.mouse.tool = kNPtoolSize;
  data->io.axisX = data->io.axisY = 0;
  data->io.axisZ = 1;
  Frame();
  NPfloatXYZ before = pin->scale;
  NPpx p = ScreenOf(pin);
  Press(0, p);
  ASSERT_EQ(data->io.mouse.camMode, kNPcamDragLeft);
  DragTo({p.x + 30, p.y});  // dx 30, dy 0, spread over ten frames
  // Two frames more than the ten the drag is spread over, so the whole movement has arrived: 30 *
  // 0.005 adds 0.15 to the Z scale.
  Frame(12);
  Release(0, {p.x + 30, p.y});
  EXPECT_FLOAT_EQ(pin->scale.x, before.x);
  EXPECT_FLOAT_EQ(pin->scale.y, before.y);
  EXPECT_NEAR(pin->scale.z, before.z + 30 * 0.005f, 1e-4);
}

TEST_F(NPhudWindowTest, CompassTextsFollowTheCameraHeading) {
  struct Case {
    float heading;
    const char* text;
  };
  const Case cases[] = {{200.0f, "   200.00 S    "},
                        {202.5f, "   202.50 S    "},
                        {202.6f, "   202.60 SW   "},
                        {22.5f, "    22.50 N    "},
                        {67.5f, "    67.50 NE   "}};
  for (const Case& c : cases) {
    // Only the camera is changed; the text has to be brought up to date by the frame itself.
    data->map.currentCam->rotate.y = c.heading;
    Frame();
    EXPECT_STREQ(Item(5)->tag->title, c.text);
  }
}

TEST_F(NPhudWindowTest, HUDLevelOneShowsOneConsoleLineOnly) {
  // On white, the dark translucent boxes change the pixels they cover; on black they would leave
  // no trace.
  data->io.backgroundRGBA = {1, 1, 1, 1};
  NPhud& hud = data->io.gl.hud;
  Frame();
  NPpx column = ItemAt(13);
  NPpx fps = {kW - 105 + 40, kH - 25 + 10};
  // Right of any text, inside the box
  NPpx line1 = {hud.consoleX + 600, hud.consoleY + 10};
  // Height 40 lies above the one-line box of 23 pixels and inside the three-line box of 53, so
  // this pixel tells level 1 from level 2.
  NPpx line2 = {hud.consoleX + 600, hud.consoleY + 40};

  hud.console.level = 0;
  // Level 0 draws no console, column or counter, so these four pixels are the reference for the
  // levels after it.
  std::string c0 = PixelOf(column), f0 = PixelOf(fps), l10 = PixelOf(line1), l20 = PixelOf(line2);
  hud.console.level = 1;
  EXPECT_EQ(PixelOf(column), c0) << "no item column";
  EXPECT_EQ(PixelOf(fps), f0) << "no counter";
  EXPECT_NE(PixelOf(line1), l10) << "one console line";
  EXPECT_EQ(PixelOf(line2), l20);
  EXPECT_FLOAT_EQ(hud.consoleHeight, 23);
  hud.console.level = 2;
  EXPECT_NE(PixelOf(column), c0);
  EXPECT_NE(PixelOf(fps), f0);
  EXPECT_NE(PixelOf(line2), l20);
  // The database menu takes the column's place
  hud.console.mode = kNPconsoleMenu;
  EXPECT_EQ(PixelOf(column), c0) << "no item column in the menu";
  EXPECT_NE(PixelOf(fps), f0);
  hud.console.mode = kNPconsoleMessage;
}

TEST_F(NPhudWindowTest, RegionBoxIsFilledWhicheverWayItIsDragged) {
  data->io.mouse.tool = kNPtoolSelect;
  NPpx origin = {400, 300};
  NPpx inside[4] = {{450, 350}, {350, 250}, {350, 350}, {450, 250}};
  for (const NPpx& p : inside) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    // Hides the rectangle of the previous round, which would otherwise be part of the reference
    // pixel.
    data->ctrl.user[0]->selectRect->hide = 1;
    std::string empty = PixelOf(p);
    Press(0, origin);
    // Dragging twice as far puts the probed point in the middle of the box: for (450, 350) the
    // drag ends at (500, 400). The four points lie in the four quadrants round the origin.
    DragTo({origin.x + 2 * (p.x - origin.x), origin.y + 2 * (p.y - origin.y)});
    EXPECT_NE(PixelOf(p), empty);
    data->io.mouse.timeL -= 1.0;
    Release(0, origin);
  }
}

TEST_F(NPhudWindowTest, LinkTitleTagShowsOnlyItsText) {
  data->io.backgroundRGBA = {1, 1, 1, 1};
  // The tag alone, not the label the pin would show near the camera.
  data->io.gl.hud.labelMode = kNPlabelsNone;
  NPnode* pin = Pin(0, 0);
  npTagSetTitle(pin->tag, "<a href=\"http://x/7\">Issue 7</a>");
  npUpdateTagText(pin->tag);
  // Only the seven characters of the link text count: 7 * 9 + 10 = 73. The markup would make the
  // box far wider.
  ASSERT_FLOAT_EQ(pin->tag->boxWidth, 73);
  Frame();
  pin->tagMode = 1;
  npGLDrawScene(data);
  NPpx at = ScreenOf(pin);
  // One probe lies inside the 73 pixels and one beyond them, so the first has to change when the
  // tag goes and the second must not.
  NPpx in = {at.x + 60, at.y + 3}, out = {at.x + 80, at.y + 3};
  std::string withIn = PixelOf(in), withOut = PixelOf(out);
  pin->tagMode = 0;
  EXPECT_NE(PixelOf(in), withIn) << "box covers 73 pixels";
  EXPECT_EQ(PixelOf(out), withOut);
}

}  // namespace
