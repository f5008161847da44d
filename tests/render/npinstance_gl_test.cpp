// Instanced glyphs in a real window: frames read back and compared with the
// frames of the display lists, which stay the reference.
#include <algorithm>
#include <random>
#include <vector>

#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "render/npinstance.h"

namespace {

// A shader's lighting lands within this many levels of the fixed-function
// one on every channel; edges are the same pixels (positions are exact).
constexpr int kNPlightLevels = 2;

class NPinstanceTest : public NPglTest {
 protected:
  std::vector<unsigned char> Frame(int instance, bool pick = false) {
    data->io.gl.instanceMode = instance;
    if (pick) npGLDrawPickScene(data);
    else npGLDrawScene(data);
    return WindowPixels();
  }

  // Largest channel difference and the pixels beyond the lighting tolerance.
  static std::pair<int, int> Apart(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int worst = 0, beyond = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
      int d = 0;
      for (int k = 0; k < 3; k++) d = std::max(d, std::abs(a[i + k] - b[i + k]));
      worst = std::max(worst, d);
      if (d > kNPlightLevels) beyond++;
    }
    return {worst, beyond};
  }

  // Both passes of the lists against both of the batches, which must have
  // drawn something for the comparison to mean anything.
  void ExpectSameFrames(const char* what) {
    SCOPED_TRACE(what);
    std::vector<unsigned char> lists = Frame(0), listsPick = Frame(0, true);
    std::vector<unsigned char> batches = Frame(1);
    EXPECT_GT(npInstanceDrawnCount(), 0);
    auto [worst, beyond] = Apart(lists, batches);
    EXPECT_EQ(beyond, 0) << "largest difference " << worst;
    EXPECT_EQ(Differing(listsPick, Frame(1, true)), 0) << "pick frame";
  }

  // Roots of every geometry, layout and colour (some translucent) on a
  // lattice wide enough that no two touch, turned and stretched at random.
  void Cloud(std::mt19937& random) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int topos[] = {kNPtopoDefault, kNPtopoCube, kNPtopoPin, kNPtopoPoint, kNPtopoRod, kNPtopoTorus};
    for (int i = 0; i < 150; i++) {
      NPnode* n = Root(kNodePin, 60.0f * (i % 6) - 150.0f, 60.0f * ((i / 6) % 5) - 120.0f, 60.0f * (i / 30) - 100.0f);
      n->topo = topos[random() % 6];
      n->geometry = static_cast<int>(random() % kNPgeoPrimitiveCount);
      float k = 1.0f + 2.0f * u(random);
      n->scale = {k, k * (random() % 3 == 0 ? 0.5f : 1.0f), k};
      n->rotate = {360.0f * u(random), 360.0f * u(random), 360.0f * u(random)};
      n->ratio = random() % 2 ? kNPtorusDefaultRatio : 0.25f;
      n->color = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                  static_cast<uint8_t>(random() % 5 == 0 ? 128 : 255)};
    }
  }

  // A row of small octahedra along x, seen from the front.
  std::vector<NPnode*> Row(int n) {
    FrontView(160.0f, 0.0f);
    std::vector<NPnode*> row;
    for (int i = 0; i < n; i++) {
      NPnode* node = Root(kNodePin, -95.0f + 190.0f * i / (n - 1), 0.0f, 0.0f);
      node->topo = kNPtopoPoint;
      node->geometry = kNPgeoOctahedron;
      node->scale = {2.0f, 2.0f, 2.0f};
      node->rotate = {20.0f, 30.0f * i, 0.0f};
      node->color = {static_cast<uint8_t>(40 + 9 * i), 200, static_cast<uint8_t>(250 - 7 * i), 255};
      row.push_back(node);
    }
    return row;
  }
};

TEST_F(NPinstanceTest, BatchesDrawTheFramesOfTheLists) {
  std::mt19937 random(1204);
  Cloud(random);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int view = 0; view < 4; view++) {
    // From outside and from inside the cloud.
    float d = view % 2 ? 120.0f : 600.0f;
    Look({d * u(random), -d, 150.0f * u(random)}, {0.3f * u(random), 1.0f, 0.3f * u(random)});
    data->io.gl.shadeModel = view < 2 ? 1 : 0;
    for (int lod : {0, 1}) {
      data->io.gl.cullMode = data->io.gl.lodMode = lod;
      ExpectSameFrames(lod ? "culling and level of detail" : "every node in full");
    }
  }
}

// Trees with links: nodes that cut through each other. Where two batches'
// shapes meet, the one drawn first wins the depth tie, so the pick frames
// may part on those seams, and only between two nodes of one tree.
TEST_F(NPinstanceTest, TreesPartOnlyOnSeams) {
  std::mt19937 random(77);
  RandomScene(random);
  Look({0.0f, -700.0f, 250.0f}, {0.0f, 1.0f, -0.3f});
  data->io.gl.cullMode = data->io.gl.lodMode = 0;
  std::vector<unsigned char> lists = Frame(0, true), batches = Frame(1, true);
  ASSERT_GT(npInstanceDrawnCount(), 0);
  auto rootOf = [&](int id) {
    NPnode* n = id > 0 && id < kNPnodeMax ? data->map.nodeID[id] : nullptr;
    while (n && n->parent) n = n->parent;
    return n;
  };
  int seams = 0;
  for (size_t i = 0; i < lists.size(); i += 4) {
    int a = lists[i] * 65536 + lists[i + 1] * 256 + lists[i + 2];
    int b = batches[i] * 65536 + batches[i + 1] * 256 + batches[i + 2];
    if (a == b) continue;
    seams++;
    EXPECT_TRUE(rootOf(a) && rootOf(a) == rootOf(b)) << "pixel " << i / 4 << ": " << a << " against " << b;
  }
  EXPECT_LT(seams, 20);
}

// Each change moves the node between batches, or out to its list and back;
// only the changed slots go up, so a stale slot would show.
TEST_F(NPinstanceTest, ChangedNodesMoveBetweenBatches) {
  std::vector<NPnode*> row = Row(12);
  ExpectSameFrames("start");

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char checker[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);

  struct Step {
    const char* what;
    void (*change)(std::vector<NPnode*>&, unsigned texture);
  } steps[] = {
      {"colour", [](std::vector<NPnode*>& r, unsigned) { r[5]->color = {255, 20, 20, 255}; }},
      {"geometry to another batch", [](std::vector<NPnode*>& r, unsigned) { r[3]->geometry = kNPgeoCube; }},
      {"geometry to a list", [](std::vector<NPnode*>& r, unsigned) { r[7]->geometry = kNPgeoSphere; }},
      {"texture", [](std::vector<NPnode*>& r, unsigned t) { r[8]->textureID = static_cast<int>(t); }},
      {"hide", [](std::vector<NPnode*>& r, unsigned) { r[1]->hide = 1; }},
      {"translucent", [](std::vector<NPnode*>& r, unsigned) { r[10]->color.a = 100; }},
      {"all back", [](std::vector<NPnode*>& r, unsigned) {
         r[3]->geometry = r[7]->geometry = kNPgeoOctahedron;
         r[8]->textureID = 0;
         r[1]->hide = 0;
         r[10]->color.a = 255;
       }},
  };
  for (const Step& s : steps) {
    s.change(row, texture);
    ExpectSameFrames(s.what);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(NPinstanceTest, OnlyTheNodesDrawnInFullAreInstanced) {
  std::vector<NPnode*> row = Row(6);
  data->io.gl.cullMode = data->io.gl.lodMode = 0;
  Frame(1);
  EXPECT_EQ(npInstanceDrawnCount(), 6);
  EXPECT_EQ(npInstanceDrawCalls(), 1);
  // A highlighted node keeps its list (its outline is drawn around it).
  data->io.mouse.pickMode = kNPmodePin;
  row[2]->selected = 1;
  Frame(1);
  EXPECT_EQ(npInstanceDrawnCount(), 5);
  // Off: every node through its list.
  Frame(0);
  EXPECT_EQ(npInstanceDrawnCount(), 0);
}

TEST(NPinstanceVersion, NeedsGl33) {
  struct Case {
    const char* version;
    bool ok;
  } cases[] = {{"4.5 (Compatibility Profile) Mesa 22.3.6", true},
               {"3.3 Mesa", true},
               {"3.2", false},
               {"2.1 Mesa 10.0", false},
               {"OpenGL ES 3.2 Mesa", false},
               {"", false},
               {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(npInstanceVersionOk(c.version), c.ok) << (c.version ? c.version : "null");
}

}  // namespace
