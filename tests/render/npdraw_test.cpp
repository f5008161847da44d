// The scene pass in a real window: placement rules read back through the
// nodes' world positions, and what lands in the frame read back as pixels.
#include <algorithm>
#include <cmath>
#include <string>

#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "render/nplabels.h"

namespace {

constexpr NPfloatXYZ kStale = {999.0f, 999.0f, 999.0f};

bool npIsStale(const NPnode* n) { return n->world.x == kStale.x && n->world.y == kStale.y && n->world.z == kStale.z; }

void npExpectWorld(const NPnode* node, NPfloatXYZ expect, const std::string& what) {
  EXPECT_NEAR(node->world.x, expect.x, 2e-3f) << what;
  EXPECT_NEAR(node->world.y, expect.y, 2e-3f) << what;
  EXPECT_NEAR(node->world.z, expect.z, 2e-3f) << what;
}

}  // namespace

using NPdrawTest = NPglTest;

TEST(NPidColor, EncodesIdInThreeBytes) {
  struct Case {
    int id, r, g, b;
  };
  for (const Case& c : {Case{300, 0, 1, 44}, Case{1, 0, 0, 1}, Case{65536, 1, 0, 0}, Case{2097151, 31, 255, 255}}) {
    uint8_t r, g, b;
    npIdToColor(c.id, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.id;
    EXPECT_EQ(g, c.g) << c.id;
    EXPECT_EQ(b, c.b) << c.id;
  }
}

TEST_F(NPdrawTest, PickFrameShowsIdsAtProjectedPositions) {
  TopView(300.0f);
  NPnode* lone = Root(kNodePin, -40.0f, 20.0f, 0.0f);
  lone->scale = {8.0f, 8.0f, 8.0f};
  NPnode* root = Root(kNodePin, 40.0f, -20.0f, 0.0f);
  root->scale = {8.0f, 8.0f, 8.0f};
  NPnode* child = Child(root, kNPtopoPin, kNPgeoPin, {0.0f, 0.0f, 0.0f});
  child->tagOffset = {0.0f, 0.0f, 5.0f};

  npGLDrawScene(data);
  // The child stands on the root's head: ball at 8 x 5 + 4 x 5 = 60.
  npExpectWorld(child, {40.0f, -20.0f, 60.0f}, "child");
  std::array<int, 2> s = Project(child->world.x, child->world.y, child->world.z);
  EXPECT_NEAR(child->screen.x, s[0], 1.0f);
  EXPECT_NEAR(child->screen.y, s[1], 1.0f);
  EXPECT_GT(child->screen.z, 0.0f);
  EXPECT_LT(child->screen.z, 1.0f);

  EXPECT_EQ(PickAt(static_cast<int>(child->screen.x), static_cast<int>(child->screen.y)), child->id);
  EXPECT_EQ(PickAtWorld(lone->world.x, lone->world.y, lone->world.z), lone->id);
  EXPECT_EQ(PickAtWorld(0.0f, -60.0f, 0.0f), 0) << "empty space";

  // A grid line: drawn in the normal frame, absent from the pin pick frame,
  // and the grid itself in grid pick mode.
  NPnode* grid = data->map.node[kNProotGrid];
  npGLDrawScene(data);
  std::array<int, 2> line = Project(0.0f, 50.0f, 0.0f);
  // The one-pixel line may fall either side of the projected point.
  for (int dx : {0, -1, 1, -2, 2}) {
    if (Pixel(line[0] + dx, line[1])[2] > 50) {
      line[0] += dx;
      break;
    }
  }
  ASSERT_GT(Pixel(line[0], line[1])[2], 50);
  EXPECT_EQ(PickAt(line[0], line[1]), 0);
  data->io.mouse.pickMode = kNPmodeGrid;
  EXPECT_EQ(PickAt(line[0], line[1]), grid->id);
}

TEST_F(NPdrawTest, WorldPositionsOnEveryParentKind) {
  struct Case {
    const char* what;
    int parentTopo;
    NPfloatXYZ parentScale;
    int childTopo;
    NPfloatXYZ translate;
    NPfloatXYZ childScale;
    int facet;
    NPfloatXYZ expect;  // with the parent at the origin
  };
  // Expected values worked out by hand from the layout of each parent kind.
  const Case cases[] = {
      // 37.22 along a pin is one unit above its head; a pin on a pin has half its scale.
      {"pin", kNPtopoPin, {1, 1, 1}, kNPtopoPin, {37.22f, 0, 120}, {1, 1, 1}, 0, {0.5f, 0.0f, 8.5f}},
      {"rod", kNPtopoRod, {1, 1, 2}, kNPtopoDefault, {37.22f, 0, 0}, {1, 1, 1}, 0, {0.0f, 0.0f, 24.0f}},
      {"sphere, longitude 90", kNPtopoSphere, {2, 2, 2}, kNPtopoDefault, {90, 0, 0}, {1, 1, 1}, 0, {-2.5f, 0.0f, 0.0f}},
      {"sphere, north pole", kNPtopoSphere, {2, 2, 2}, kNPtopoDefault, {0, 90, 0}, {1, 1, 1}, 0, {0.0f, 0.0f, 2.5f}},
      // A rod on a sphere takes a quarter scale whatever its own: its top at (1 + 10 / 4) x 2.
      {"rod on sphere", kNPtopoSphere, {2, 2, 2}, kNPtopoRod, {0, 90, 0}, {3, 3, 3}, 0, {0.0f, 0.0f, 7.0f}},
      {"cube, face 5 edge", kNPtopoCube, {1, 1, 1}, kNPtopoDefault, {180, 0, 0}, {1, 1, 1}, 5, {0.7071f, 0.0f, 1.2071f}},
      {"cube, face 1", kNPtopoCube, {1, 1, 1}, kNPtopoDefault, {90, 0, 0}, {1, 1, 1}, 1, {1.2071f, 0.3536f, 0.0f}},
      {"torus", kNPtopoTorus, {1, 1, 1}, kNPtopoDefault, {0, 0, 0}, {1, 1, 1}, 0, {0.0f, 1.9f, 0.0f}},
      {"pin on torus", kNPtopoTorus, {1, 1, 1}, kNPtopoPin, {0, 0, 0}, {1, 1, 1}, 0, {0.0f, 2.9f, 0.0f}},
      {"torus on torus", kNPtopoTorus, {1, 1, 1}, kNPtopoTorus, {0, 0, 57.29578f}, {1, 1, 1}, 0, {0.0f, 1.7387f, 0.0f}},
      {"grid topo", kNPtopoGrid, {1, 1, 1}, kNPtopoDefault, {10, 20, 30}, {1, 1, 1}, 0, {10.0f, 20.0f, 31.0f}},
      {"cylinder top", kNPtopoCylinder, {1, 1, 1}, kNPtopoDefault, {0, 90, 0}, {1, 1, 1}, 0, {0.0f, 1.25f, 1.0f}},
      {"point", kNPtopoPoint, {1, 1, 1}, kNPtopoDefault, {0, 90, 10}, {1, 1, 1}, 0, {0.0f, 0.0f, 11.0f}},
      {"default topo", kNPtopoDefault, {1, 1, 1}, kNPtopoDefault, {2, 3, 4}, {2, 2, 1}, 0, {4.0f, 6.0f, 5.0f}},
  };
  std::vector<NPnode*> children;
  for (const auto& c : cases) {
    NPnode* root = Root(kNodePin, 0.0f, 0.0f, 0.0f);
    root->topo = c.parentTopo;
    root->scale = c.parentScale;
    NPnode* child = Child(root, c.childTopo, kNPgeoCube, c.translate);
    child->scale = c.childScale;
    child->facet = c.facet;
    children.push_back(child);
  }
  // Face from the id when facet is 0: (id mod 6) + 1, so id 12 sits on face 1.
  NPnode* cube = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  cube->topo = kNPtopoCube;
  NPnode* byId = nullptr;
  while (!byId || byId->id % 6 != 0) byId = Child(cube, kNPtopoDefault, kNPgeoCube, {90, 0, 0});

  // Below the first level a child of any other topo goes round its parent
  // like a child of a torus: the level-1 node sits 1 above the root, its
  // child 1.5 x (1 + 0.1 + 1 / 6) to the side of that.
  NPnode* plain = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  plain->topo = kNPtopoDefault;
  NPnode* level1 = Child(plain, kNPtopoDefault, kNPgeoCube, {0, 0, 0});
  level1->ratio = 0.1f;
  NPnode* level2 = Child(level1, kNPtopoDefault, kNPgeoCube, {0, 0, 0});

  npGLDrawScene(data);
  for (size_t i = 0; i < children.size(); i++) npExpectWorld(children[i], cases[i].expect, cases[i].what);
  npExpectWorld(level1, {0.0f, 0.0f, 1.0f}, "level 1 on a default topo");
  npExpectWorld(level2, {0.0f, 1.9f, 1.0f}, "level 2 in the torus layout");
  npExpectWorld(byId, {1.2071f, 0.3536f, 0.0f}, "cube face from the id");
  npExpectWorld(data->map.node[4], {0.0f, 0.0f, 5.0f}, "pin root: its head");
  npExpectWorld(data->map.node[5], {0.0f, 0.0f, 10.0f}, "rod root: its top");
}

TEST_F(NPdrawTest, RootPlacementMatchesGLTransforms) {
  NPnode* grid = data->map.node[kNProotGrid];
  grid->scale = {2.0f, 1.0f, 3.0f};
  NPnode* root = Root(kNodePin, 5.0f, -5.0f, 1.0f);
  root->rotate = {30.0f, 45.0f, 60.0f};
  root->scale = {1.0f, 2.0f, 3.0f};
  npGLDrawScene(data);

  // The same frame built by GL itself: grid-scaled position, heading about
  // -z, tilt about -x, roll about -z, then the scale.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(5.0f * 2.0f, -5.0f * 1.0f, 1.0f * 3.0f);
  glRotatef(45.0f, 0, 0, -1);
  glRotatef(30.0f, -1, 0, 0);
  glRotatef(60.0f, 0, 0, -1);
  glScalef(1.0f, 2.0f, 3.0f);
  glTranslatef(0.0f, 0.0f, 5.0f);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  glPopMatrix();
  npExpectWorld(root, {m[12], m[13], m[14]}, "rotated pin head");
}

namespace {

enum NPhue { kNone, kRed, kYellow, kGrey, kCyan };

// Lit, blended outline colours vary in brightness; classify by channels.
NPhue npHueOf(std::array<int, 3> c) {
  auto hi = [](int v) { return v > 40; };
  auto lo = [](int v) { return v < 20; };
  if (hi(c[0]) && lo(c[1]) && lo(c[2])) return kRed;
  if (hi(c[0]) && hi(c[1]) && lo(c[2]) && std::abs(c[0] - c[1]) < 40) return kYellow;
  if (lo(c[0]) && hi(c[1]) && hi(c[2])) return kCyan;
  if (hi(c[0]) && std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8) return kGrey;
  return kNone;
}

}  // namespace

// The outline of the active tree's root rises above the pin's own ball: that
// band holds only the outline, in red, yellow or grey by the current node.
TEST_F(NPdrawTest, RootOutlinesByActiveTreeAndSelection) {
  FrontView(100.0f, 20.0f);
  NPnode* root = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  root->scale = {4.0f, 4.0f, 4.0f};
  // The child stands at the root's point, out of the band looked at.
  NPnode* child = Child(root, kNPtopoPin, kNPgeoPin, {-5.0f * 37.22f, 0, 0});
  Root(kNodePin, 30.0f, 0.0f, 0.0f);
  struct Case {
    const char* what;
    int pickMode;
    bool active, selected;
    NPnode* current;
    NPhue hue;
  };
  const Case cases[] = {
      {"current root", kNPmodePin, true, false, root, kRed},
      {"current and selected", kNPmodePin, true, true, root, kYellow},
      {"active tree, current child", kNPmodePin, true, false, child, kGrey},
      {"not the active tree", kNPmodePin, false, false, root, kNone},
      {"camera pick mode", kNPmodeCamera, true, true, root, kNone},
  };
  for (const Case& c : cases) {
    data->io.mouse.pickMode = c.pickMode;
    data->map.selectedPinIndex = c.active ? 4 : 5;
    data->map.currentNode = c.current;
    root->selected = c.selected;
    npGLDrawScene(data);
    // Above the ball's top (5.5 x 4) and below the outline ball's (6.225 x 4).
    std::vector<std::array<int, 2>> band;
    for (float z = 22.8f; z <= 24.6f; z += 0.3f)
      for (float x = -1.6f; x <= 1.6f; x += 0.4f) band.push_back(Project(x, 0.0f, z));
    int hits = 0, wrong = 0;
    for (const auto& p : band) {
      NPhue hue = npHueOf(Pixel(p[0], p[1]));
      if (hue == c.hue && hue != kNone) hits++;
      else if (hue != kNone) wrong++;
    }
    EXPECT_EQ(wrong, 0) << c.what;
    if (c.hue != kNone) {
      EXPECT_GT(hits, 3) << c.what;
    }
    // The outline is drawn in the node's id colour in the pick frame.
    npGLDrawPickScene(data);
    int picked = 0;
    for (const auto& p : band) {
      std::array<int, 3> px = Pixel(p[0], p[1]);
      int id = px[0] * 65536 + px[1] * 256 + px[2];
      EXPECT_TRUE(id == 0 || id == root->id) << c.what << ": " << id;
      picked += id == root->id;
    }
    EXPECT_EQ(picked > 0, c.hue != kNone) << c.what;
  }
}

// Children are ringed by a wire torus: yellow when selected, red for the
// active pin, cyan for a frozen active pin; in the pick frame the ring is
// the child's.
TEST_F(NPdrawTest, ChildRingsBySelectionAndFreeze) {
  TopView(300.0f);
  NPnode* root = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  root->scale = {8.0f, 8.0f, 8.0f};
  NPnode* child = Child(root, kNPtopoPin, kNPgeoPin, {0, 0, 0});
  data->io.mouse.pickMode = kNPmodePin;
  data->map.selectedPinIndex = 0;  // no root outline in the way
  struct Case {
    bool selected, activePin, frozen;
    NPhue hue;
  };
  for (const Case& c : {Case{true, false, false, kYellow}, Case{false, true, false, kRed},
                        Case{false, true, true, kCyan}, Case{false, false, false, kNone}}) {
    SCOPED_TRACE(std::to_string(c.selected) + std::to_string(c.activePin) + std::to_string(c.frozen));
    child->selected = c.selected;
    child->freeze = c.frozen;
    data->map.selectedPinNode = c.activePin ? child : nullptr;
    data->map.currentNode = nullptr;
    npGLDrawScene(data);
    // The child stands on the root's head at half the root's scale: a ring
    // of radius 1.5 x 4 x 1.03 (or 1.04) around (0, 0, 40). The wire torus
    // is sparse, so look across the tube along each spoke.
    auto spokes = [&](auto match) {
      int found = 0;
      for (int a = 0; a < 360; a += 30) {
        bool hit = false;
        for (float r = 5.4f; r <= 7.0f && !hit; r += 0.1f) {
          std::array<int, 2> p = Project(r * std::cos(a * 0.0174533f), r * std::sin(a * 0.0174533f), 40.0f);
          hit = match(Pixel(p[0], p[1]));
        }
        found += hit;
      }
      return found;
    };
    if (c.hue == kNone) {
      EXPECT_EQ(spokes([](std::array<int, 3> px) { return npHueOf(px) != kNone; }), 0);
      continue;
    }
    EXPECT_EQ(spokes([&](std::array<int, 3> px) { return npHueOf(px) == c.hue; }), 12);
    npGLDrawPickScene(data);
    EXPECT_EQ(spokes([&](std::array<int, 3> px) { return px[0] * 65536 + px[1] * 256 + px[2] == child->id; }), 12);
  }
}

TEST_F(NPdrawTest, DeepTreeDrawsPastTheMatrixStack) {
  // A chain of 100 grid-topo nodes, each one unit along x from its parent.
  NPnode* node = Root(kNodePin, 0.0f, 0.0f, 0.0f);
  node->topo = kNPtopoGrid;
  for (int i = 0; i < 100; i++) {
    node = Child(node, kNPtopoGrid, kNPgeoCube, {1.0f, 0.0f, 0.0f});
    ASSERT_NE(node, nullptr);
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  npGLDrawScene(data);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  npExpectWorld(node, {100.0f, 0.0f, 0.0f}, "deepest node");
}

TEST_F(NPdrawTest, HiddenRootHidesItsTreeAndLinks) {
  TopView(300.0f);
  NPnode* hidden = Root(kNodePin, -60.0f, 0.0f, 0.0f);
  hidden->scale = {8, 8, 8};
  NPnode* inner = Child(hidden, kNPtopoPin, kNPgeoPin, {0, 0, 0});
  NPnode* visible = Root(kNodePin, 60.0f, 0.0f, 0.0f);
  visible->scale = {8, 8, 8};
  NPnode* other = Root(kNodePin, 0.0f, 60.0f, 0.0f);
  other->scale = {8, 8, 8};
  NPnode* shut = Child(visible, kNPtopoPin, kNPgeoPin, {0, 0, 0});
  NPnode* top = Child(shut, kNPtopoPin, kNPgeoPin, {0, 0, 0});
  top->tagOffset = {0, 0, 5};
  NPnode* innerLink = npNodeNewLink(inner, hidden, data);
  NPnode* outLink = npNodeNewLink(hidden, visible, data);
  NPnode* shownLink = npNodeNewLink(visible, other, data);
  for (NPnode* link : {innerLink, outLink, shownLink}) link->ratio = 3.0f;
  hidden->hide = 1;
  shut->hide = 1;
  for (NPnode* n : {hidden, inner, innerLink, outLink, shownLink, shut, top}) n->world = kStale;

  for (int pass = 0; pass < 2; pass++) npGLDrawScene(data);
  for (NPnode* n : {hidden, inner, innerLink, outLink}) EXPECT_TRUE(npIsStale(n)) << n->id;
  // A hidden child hides only itself: its subtree is placed and drawn.
  EXPECT_FALSE(npIsStale(shut));
  EXPECT_FALSE(npIsStale(top));
  npExpectWorld(shownLink, {(visible->world.x + other->world.x) / 2, (visible->world.y + other->world.y) / 2,
                            (visible->world.z + other->world.z) / 2},
                "link midpoint");

  EXPECT_EQ(PickAtWorld(-60.0f, 0.0f, 40.0f), 0) << "hidden root";
  EXPECT_EQ(PickAtWorld(0.0f, 0.0f, 40.0f), 0) << "link to the hidden root";
  EXPECT_EQ(PickAtWorld(shownLink->world.x, shownLink->world.y, shownLink->world.z), shownLink->id);
  EXPECT_EQ(PickAt(static_cast<int>(top->screen.x), static_cast<int>(top->screen.y)), top->id);
  EXPECT_EQ(data->io.gl.linkQueCount, 0);
}

TEST_F(NPdrawTest, SubsampleStridesTheRoots) {
  std::vector<NPnode*> roots;
  for (int i = 0; i < 6; i++) roots.push_back(Root(kNodePin, 10.0f * i, 0.0f, 0.0f));  // entries 4..9
  struct Case {
    int subsample;
    std::vector<int> drawn;  // root-list entries
  };
  const Case cases[] = {{1, {4, 5, 6, 7, 8, 9}}, {2, {4, 6, 8}}, {3, {4, 7}}, {0, {4, 5, 6, 7, 8, 9}},
                        {-7, {4, 5, 6, 7, 8, 9}}, {4096, {4}}};
  for (const auto& c : cases) {
    for (NPnode* r : roots) r->world = kStale;
    data->io.gl.subsample = c.subsample;
    npGLDrawScene(data);
    for (int entry = 4; entry <= 9; entry++) {
      bool drawn = std::find(c.drawn.begin(), c.drawn.end(), entry) != c.drawn.end();
      EXPECT_EQ(!npIsStale(data->map.node[entry]), drawn) << "subsample " << c.subsample << " entry " << entry;
    }
  }
}

TEST_F(NPdrawTest, MainGridCoversItsCells) {
  TopView(600.0f);
  NPnode* grid = data->map.node[kNProotGrid];
  ASSERT_EQ(grid->segments.x, 12);
  ASSERT_EQ(grid->segments.y, 6);
  ASSERT_EQ(grid->segments.z, 0);
  ASSERT_EQ(grid->auxA.x, 30.0f);

  // Lines crossed along a row and a column that lie between lines, with no
  // pin's label over them.
  data->io.gl.hud.labelMode = kNPlabelsNone;
  npGLDrawScene(data);
  auto crossings = [&](NPfloatXYZ from, NPfloatXYZ to) {
    std::array<int, 2> a = Project(from.x, from.y, from.z), b = Project(to.x, to.y, to.z);
    int runs = 0;
    bool inside = false;
    int steps = std::max(std::abs(b[0] - a[0]), std::abs(b[1] - a[1]));
    for (int k = 0; k <= steps; k++) {
      int x = a[0] + (b[0] - a[0]) * k / steps, y = a[1] + (b[1] - a[1]) * k / steps;
      bool lit = Pixel(x, y)[2] > 40;
      if (lit && !inside) runs++;
      inside = lit;
    }
    return runs;
  };
  EXPECT_EQ(crossings({-200, 45, 0}, {200, 45, 0}), 13);
  EXPECT_EQ(crossings({15, -120, 0}, {15, 120, 0}), 7);

  // In grid pick mode the whole 360 x 180 rectangle answers with the grid.
  data->io.mouse.pickMode = kNPmodeGrid;
  struct Probe {
    float x, y;
    bool inside;
  };
  for (const Probe& p : {Probe{175, 85, true}, Probe{-175, -85, true}, Probe{15, 45, true}, Probe{185, 0, false},
                         Probe{0, 95, false}, Probe{-185, -95, false}})
    EXPECT_EQ(PickAtWorld(p.x, p.y, 0.0f), p.inside ? grid->id : 0) << p.x << ", " << p.y;
}

TEST_F(NPdrawTest, GridLayersAndOutlineLines) {
  NPnode* grid = data->map.node[kNProotGrid];
  struct Case {
    NPintXYZ segments;
    bool current, hide;
    int lines;
  };
  const Case cases[] = {
      {{12, 6, 0}, false, false, 13 + 7},
      {{12, 6, 2}, false, false, 3 * (13 + 7)},
      {{12, 6, 0}, true, false, 13 + 7 + 6},  // the current grid's box and centre cross
      {{12, 6, 0}, false, true, 0},
  };
  for (const auto& c : cases) {
    grid->segments = c.segments;
    grid->hide = c.hide;
    data->map.currentNode = c.current ? grid : nullptr;
    NPfeedback fb = npFeedback([&] { npDrawGrid(grid, data); }, 400.0f);
    EXPECT_EQ(fb.lines, c.lines) << c.segments.z << " " << c.current << " " << c.hide;
    if (c.lines == 0) continue;
    float xMin = 1e9f, xMax = -1e9f, yMin = 1e9f, yMax = -1e9f;
    std::vector<float> layers;
    for (const auto& p : fb.points) {
      xMin = std::fmin(xMin, p[0]);
      xMax = std::fmax(xMax, p[0]);
      yMin = std::fmin(yMin, p[1]);
      yMax = std::fmax(yMax, p[1]);
      if (std::find_if(layers.begin(), layers.end(), [&](float z) { return std::fabs(z - p[2]) < 0.5f; }) ==
          layers.end())
        layers.push_back(p[2]);
    }
    EXPECT_NEAR(xMin, -180.0f, 1.0f);
    EXPECT_NEAR(xMax, 180.0f, 1.0f);
    EXPECT_NEAR(yMin, -90.0f, 1.0f);
    EXPECT_NEAR(yMax, 90.0f, 1.0f);
    std::sort(layers.begin(), layers.end());
    ASSERT_EQ(layers.size(), static_cast<size_t>(c.segments.z + 1));
    for (int k = 0; k <= c.segments.z; k++) EXPECT_NEAR(layers[k], 30.0f * k, 1.0f);
  }
}

TEST_F(NPdrawTest, ChildGridsOfTheMainGridSitInWorldCoordinates) {
  TopView(600.0f);
  NPnode* grid = data->map.node[kNProotGrid];
  grid->translate = {1000.0f, 0.0f, 0.0f};  // out of view
  NPnode* child = npNodeNew(kNodeGrid, grid, data);
  child->translate = {0.0f, 0.0f, 100.0f};
  child->rotate = {0.0f, 0.0f, 0.0f};
  data->io.mouse.pickMode = kNPmodeGrid;
  EXPECT_EQ(PickAtWorld(0.0f, 0.0f, 100.0f), child->id);
  EXPECT_EQ(PickAtWorld(170.0f, 80.0f, 100.0f), child->id);
}

TEST_F(NPdrawTest, VisibleTagsListOnlyNodesOnScreen) {
  TopView(300.0f);
  NPnode* seen = Root(kNodePin, 10.0f, 10.0f, 0.0f);
  NPnode* behind = Root(kNodePin, 0.0f, 0.0f, 400.0f);  // above the camera
  NPnode* untagged = Root(kNodePin, -10.0f, 10.0f, 0.0f);
  seen->tagMode = behind->tagMode = 1;
  untagged->tagMode = 0;
  npGLDrawScene(data);
  glLoadMatrixf(Cam()->matrix);
  npDrawScene(data);
  NPtags& tags = data->io.gl.hud.tags;
  std::vector<NPnode*> listed(tags.screenList, tags.screenList + tags.screenCount);
  EXPECT_NE(std::find(listed.begin(), listed.end(), seen), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), behind), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), untagged), listed.end());
  // A root's tag is drawn at its origin; the untagged one keeps its offset.
  EXPECT_EQ(seen->tagOffset.z, 0.0f);
  EXPECT_EQ(untagged->tagOffset.z, 5.5f);
  std::array<int, 2> s = Project(10.0f, 10.0f, 0.0f);
  EXPECT_NEAR(seen->screen.x, s[0], 1.0f);
  EXPECT_NEAR(seen->screen.y, s[1], 1.0f);
}

TEST_F(NPdrawTest, LinkQueueTogglesAndRefusesWhenFull) {
  NPmsgCapture posts;
  NPnode* a = Root(kNodePin, 0, 0, 0);
  NPnode* b = Root(kNodePin, 10, 0, 0);
  NPnode* link = npNodeNewLink(a, b, data);
  NPgl& gl = data->io.gl;
  npQueueLink(link, data);
  EXPECT_EQ(gl.linkQueCount, 0) << "first end seen";
  npQueueLink(link, data);
  EXPECT_EQ(gl.linkQueCount, 1);
  EXPECT_EQ(link->linkDrawn, 0);
  npDrawLinkQueue(data);
  EXPECT_EQ(gl.linkQueCount, 0);

  gl.linkQueCount = kNPlinkQueMax;
  npQueueLink(link, data);
  npQueueLink(link, data);
  EXPECT_TRUE(posts.Has("err 6289 - kNPlinkQueMax exceeded"));
  EXPECT_EQ(gl.linkQueCount, kNPlinkQueMax);
  gl.linkQueCount = 0;

  // A link that lost its far end is reported and skipped.
  link->child[0] = nullptr;
  npGLDrawScene(data);
  npDrawLink(link, data);
  EXPECT_TRUE(posts.Has("err 7422 - link B is null, link id: " + std::to_string(link->id)));
  link->child[0] = b;
}
