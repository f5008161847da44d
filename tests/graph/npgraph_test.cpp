// The graph of a scene, layouts, measures and communities on known graphs,
// and graphs that are bad in the ways users' data is.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "graph/nplayout.h"
#include "graph/npmetric.h"
#include "npgraphtest.h"
#include "scene/npselect.h"

namespace {

// Checks graph code on three paths. Scene pins and links are turned into arrays by npGraphBuild;
// layouts and measures run on arrays that npArrays makes straight from an edge list; and
// npMetricRunNow writes results back into tags, colour, size and legend. The array cases need no
// pins, so their graphs can be large or odd at little cost. A result's failed flag is asserted
// before its values are read. Expected values follow from the shape of the graph, with ranges
// where more than one answer is sound.
class NPgraphTest : public NPdataTest {};

// True for an empty vector, which the graph of no pins relies on.
bool npAllFinite(const std::vector<float>& p) {
  return std::all_of(p.begin(), p.end(), [](float v) { return std::isfinite(v); });
}

//------------------------------------------------------------------------------
// The graph of a scene

TEST_F(NPgraphTest, LinksBetweenTreesBecomeEdgesOfTheirRoots) {
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* c = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);
  NPnode* b1 = npNodeNew(kNodePin, b, data);
  NPnode* toChild = npNodeNewLink(a1, b1, data);  // child to child: counts for a and b
  // The weight is one item of the title; the label before the bar must not disturb reading it.
  npTagSetTitle(toChild->tag, "road | weight: 2.5");
  npNodeNewLink(c, a, data);
  npNodeNewLink(a1, a, data);  // within one tree
  b->translate = {4, 5, 6};

  NPgraph g;
  npGraphBuild(false, &g, data);
  ASSERT_EQ(g.vertexCount, 3);
  // nodeID and vertexOf must be inverses for the roots; a child such as a1 has no vertex and maps
  // to -1.
  for (int v = 0; v < 3; v++) EXPECT_EQ(g.vertexOf[static_cast<size_t>(g.nodeID[static_cast<size_t>(v)])], v);
  EXPECT_EQ(g.vertexOf[static_cast<size_t>(a1->id)], -1);
  int va = g.vertexOf[a->id], vb = g.vertexOf[b->id], vc = g.vertexOf[c->id];
  // Three links give two edges, in the order the links were made: the one inside a's tree is left
  // out and counted in selfLinks instead.
  ASSERT_EQ(g.from.size(), 2u);
  EXPECT_EQ(g.from[0], va);
  EXPECT_EQ(g.to[0], vb);
  EXPECT_DOUBLE_EQ(g.weight[0], 2.5);
  EXPECT_EQ(g.from[1], vc);
  EXPECT_EQ(g.to[1], va);
  // A link with no weight item counts as 1, and one link that has an item is enough to mark the
  // whole graph as weighted.
  EXPECT_DOUBLE_EQ(g.weight[1], 1.0);
  EXPECT_TRUE(g.weighted);
  EXPECT_EQ(g.selfLinks, 1);
  EXPECT_EQ(g.position[3 * static_cast<size_t>(vb) + 2], 6.0f);

  // The selection's trees alone: a selected child brings its root.
  b1->selected = 1;
  // The trees of b and c are now in, a's is out. No link joins b to c: two have one end in a's
  // tree and the third has both, so there are no edges and three outside links.
  c->selected = 1;
  ASSERT_TRUE(npGraphHasSelection(data));
  npGraphBuild(true, &g, data);
  EXPECT_EQ(g.vertexCount, 2);
  EXPECT_EQ(g.vertexOf[a->id], -1);
  EXPECT_EQ(g.from.size(), 0u);
  EXPECT_EQ(g.outsideLinks, 3);
}

TEST_F(NPgraphTest, LinkWeightIsReadOnlyFromAWholeItem) {
  // NAN stands for "no weight found". The name must match as a whole, so "overweight" does not
  // count, and a written 0 must stay distinct from a missing weight.
  struct {
    const char* title;
    double weight;
  } const cases[] = {{"weight: 3", 3}, {"a | weight: -0.5", -0.5}, {"overweight: 4", NAN},
                     {"weight: none", NAN}, {"", NAN}, {"x | weight: 0 | y: 2", 0}};
  for (const auto& c : cases) {
    NPnode* p = npNodeNew(kNodePin, nullptr, data);
    // A link from the pin to itself is enough here, since the weight comes from the link's own
    // tag.
    NPnode* link = npNodeNewLink(p, p, data);
    npTagSetTitle(link->tag, c.title);
    double w = npLinkWeight(link);
    // NaN is unequal even to itself, so the missing case needs its own check.
    if (std::isnan(c.weight))
      EXPECT_TRUE(std::isnan(w)) << c.title;
    else
      EXPECT_DOUBLE_EQ(w, c.weight) << c.title;
  }
}

//------------------------------------------------------------------------------
// Known graphs

struct NPcommunityCase {
  NPknownGraph graph;
  // Both bounds are inclusive, and equal where the shape leaves one sensible answer, as with the
  // star and the two cliques.
  int minCount, maxCount;
};

TEST_F(NPgraphTest, CommunitiesOfKnownGraphs) {
  // The ring of 12 shows why some cases take a range. Three arcs of 4 keep 9 of 12 links inside,
  // for a modularity of 9/12 - 3 * (8/24)^2 = 0.417; four arcs of 3 keep 8, for 8/12 - 4 *
  // (6/24)^2 = 0.417. The two splits tie, so either count is right.
  const NPcommunityCase cases[] = {
      {npKarateClub(), 3, 5}, {npRing(12), 3, 4}, {npStar(10), 1, 1}, {npTwoCliques(5), 2, 2}, {npBinaryTree(15), 3, 5}};
  for (const auto& c : cases)
    for (int kind : {kNPmetricLouvain, kNPmetricLeiden}) {
      NPgraph g = npArrays(c.graph.n, c.graph.edges);
      NPmetricResult r;
      npMetricCompute(g, kind, &r);
      SCOPED_TRACE(c.graph.name + " " + npMetricName(kind) + std::to_string(kind));
      ASSERT_FALSE(r.failed) << r.message;
      EXPECT_GE(r.communities, c.minCount);
      EXPECT_LE(r.communities, c.maxCount);
      // Numbered from 1 by falling size.
      std::vector<int> size(static_cast<size_t>(r.communities) + 1, 0);
      // Community numbers are held as doubles and used as indexes. Slot 0 stays empty because
      // numbering starts at 1, hence the sort check from begin() + 1.
      for (double v : r.value) size[static_cast<size_t>(v)]++;
      EXPECT_TRUE(std::is_sorted(size.begin() + 1, size.end(), std::greater<int>()));
      if (c.graph.name == "karate club") {
        // The best split known for this graph scores about 0.42, so the bound leaves little room
        // for a poor one.
        EXPECT_GT(r.modularity, 0.40);
      }
      if (c.graph.name == "two cliques") {
        // Vertices 0 to 4 are compared with 0 and 5 to 9 with 5. Together with the count of
        // exactly two, this puts the cut on the link that joins the cliques.
        for (int v = 0; v < c.graph.n; v++) EXPECT_EQ(r.value[v], r.value[v < 5 ? 0 : 5]);
      }
    }
}

TEST_F(NPgraphTest, MeasuresOfKnownGraphs) {
  // In the cliques, vertex 1 has four neighbours that are all linked to each other, so its
  // clustering is 1. Vertex 0 has those four links and the joining one, so its strength is 5, yet
  // its coreness stays 4. All ring vertices are alike, so each holds 1/8 of the PageRank.
  NPknownGraph star = npStar(6), cliques = npTwoCliques(5), ring = npRing(8);
  // For the star of 6, the middle lies between all pairs of its five leaves, 5 * 4 / 2 = 10, so
  // betweenness counts a pair once and ignores link direction. A leaf is 1 from the middle and 2
  // from four others, 9 in all, which gives a closeness of 5/9. Degree splits into out 5 and in 0
  // because the links point outward.
  struct {
    const NPknownGraph* graph;
    int kind;
    int vertex;
    double expected;
  } const cases[] = {
      {&star, kNPmetricDegree, 0, 5},          {&star, kNPmetricDegree, 3, 1},
      {&star, kNPmetricOutDegree, 0, 5},       {&star, kNPmetricInDegree, 0, 0},
      {&star, kNPmetricInDegree, 2, 1},        {&star, kNPmetricBetweenness, 0, 10},
      {&star, kNPmetricBetweenness, 1, 0},     {&star, kNPmetricClustering, 0, 0},
      {&star, kNPmetricCoreness, 0, 1},        {&star, kNPmetricCloseness, 0, 1},
      {&star, kNPmetricCloseness, 1, 5.0 / 9}, {&cliques, kNPmetricClustering, 1, 1},
      {&cliques, kNPmetricCoreness, 0, 4},     {&cliques, kNPmetricWeighted, 0, 5},
      {&ring, kNPmetricPageRank, 3, 1.0 / 8},  {&ring, kNPmetricBetweenness, 0, 4.5},
  };
  for (const auto& c : cases) {
    NPgraph g = npArrays(c.graph->n, c.graph->edges);
    NPmetricResult r;
    npMetricCompute(g, c.kind, &r);
    ASSERT_FALSE(r.failed) << r.message;
    ASSERT_EQ(r.value.size(), static_cast<size_t>(c.graph->n));
    // The expected values are exact fractions, so the tolerance covers rounding and the remainder
    // of an iterated measure.
    EXPECT_NEAR(r.value[static_cast<size_t>(c.vertex)], c.expected, 1e-9)
        << c.graph->name << " " << npMetricName(c.kind) << " of " << c.vertex;
  }
}

TEST_F(NPgraphTest, WeightsCountInStrengthAndPageRank) {
  // A path 0 - 1 - 2 whose second link is heavy; a weight below zero counts as none.
  NPgraph g = npArrays(4, {{0, 1}, {1, 2}, {2, 3}}, {1, 4, -2});
  NPmetricResult r;
  npMetricCompute(g, kNPmetricWeighted, &r);
  // Vertex 1 adds 1 + 4. Vertex 2 keeps just the 4 and vertex 3 gets 0, because the link of -2
  // adds nothing, though it is still reported in negativeWeights.
  EXPECT_EQ(r.value, (std::vector<double>{1, 5, 4, 0}));
  EXPECT_EQ(r.negativeWeights, 1);
  // The same result object is used again, so the call must replace the strengths; left in place
  // they would sum to 10.
  npMetricCompute(g, kNPmetricPageRank, &r);
  double sum = 0;
  for (double v : r.value) sum += v;
  // Vertices 2 and 3 have no outgoing weight that counts. Their share has to be spread over the
  // graph, or the sum would fall below 1.
  EXPECT_NEAR(sum, 1.0, 1e-9);
}

TEST_F(NPgraphTest, BetweennessIsSampledAboveTheExactLimit) {
  NPknownGraph ring = npRing(kNPbetweennessExactMax + 2);
  NPgraph g = npArrays(ring.n, ring.edges);
  NPmetricResult r;
  npMetricCompute(g, kNPmetricBetweenness, &r);
  ASSERT_FALSE(r.failed);
  // The number of source vertices used shows that the sampled path was taken.
  EXPECT_EQ(r.sources, kNPbetweennessSamples);
  // Every vertex of an even ring lies on as many paths: the estimate is
  // near the exact (n - 2)^2 / 8 for each.
  double n = ring.n, exact = (n - 2) * (n - 2) / 8;
  double mean = 0;
  for (double v : r.value) mean += v / n;
  // The mean is tested, not single vertices: by symmetry each source adds the same total over the
  // ring, while one vertex's estimate depends on which sources were drawn.
  EXPECT_NEAR(mean / exact, 1.0, 0.05);
}

TEST_F(NPgraphTest, ForceLayoutsPutLinkedPinsCloser) {
  const NPknownGraph graphs[] = {npKarateClub(), npRing(12), npStar(10), npTwoCliques(6), npBinaryTree(15),
                                 npRing(80)};
  for (const auto& k : graphs)
    for (int kind : {kNPlayoutFR, kNPlayoutKK, kNPlayoutDrL}) {
      NPgraph g = npArrays(k.n, k.edges);
      NPlayoutResult r;
      // All pins start at the origin and the round count is 0, yet the layout must still spread
      // them: 0 does not mean that no rounds are run.
      npLayoutCompute(g, kind, 0, &r);
      SCOPED_TRACE(k.name + " " + std::to_string(k.n) + " " + npLayoutName(kind));
      ASSERT_FALSE(r.failed) << r.message;
      ASSERT_EQ(r.position.size(), 3 * static_cast<size_t>(k.n));
      ASSERT_TRUE(npAllFinite(r.position));
      auto [linked, unlinked] = npLinkedAndUnlinked(k, r.position);
      // Strictly less, so a layout that leaves all pins on one spot fails too.
      EXPECT_LT(linked, unlinked);
      // Within the ground plane, on or above it.
      for (int v = 0; v < k.n; v++) {
        EXPECT_LE(std::fabs(r.position[3 * v]), 170.5f);
        EXPECT_LE(std::fabs(r.position[3 * v + 1]), 85.5f);
        // The small slack allows for float rounding at ground level.
        EXPECT_GE(r.position[3 * v + 2], -0.01f);
      }
    }
}

TEST_F(NPgraphTest, TreeLayoutPutsEachLevelBelowItsParent) {
  // 31 vertices fill five levels exactly: 1 + 2 + 4 + 8 + 16.
  NPknownGraph tree = npBinaryTree(31);
  NPgraph g = npArrays(tree.n, tree.edges);
  NPlayoutResult r;
  npLayoutCompute(g, kNPlayoutTree, 0, &r);
  ASSERT_FALSE(r.failed);
  std::set<float> levels;
  for (auto [parent, child] : tree.edges) {
    EXPECT_GT(r.position[3 * parent + 2], r.position[3 * child + 2]);
    // The set compares floats exactly, so pins of one level must share the very same height. Only
    // children go in, which leaves four levels without the root.
    levels.insert(r.position[3 * child + 2]);
  }
  EXPECT_EQ(levels.size(), 4u);
}

TEST_F(NPgraphTest, ComponentsAreLaidOutApart) {
  // Three rings of 70 (laid out in rounds) and three of 5 (at once).
  NPknownGraph k{"rings", 0, {}};
  for (int size : {70, 70, 70, 5, 5, 5}) {
    // k.n is the first vertex of the ring being added and moves on only after its links are made.
    // The second ring starts at 70, and its last link runs from 139 back to 70.
    for (int i = 0; i < size; i++) k.edges.push_back({k.n + i, k.n + (i + 1) % size});
    k.n += size;
  }
  NPgraph g = npArrays(k.n, k.edges);
  std::vector<int> comp;
  // Components are numbered from 0, so comp can index the six boxes below.
  ASSERT_EQ(npGraphComponents(g, &comp), 6);
  for (int kind : {kNPlayoutFR, kNPlayoutTree}) {
    NPlayoutResult r;
    npLayoutCompute(g, kind, 200, &r);
    ASSERT_FALSE(r.failed);
    // Boxes of the components on the plane do not overlap.
    struct Box {
      // The limits start inside out, so the first vertex sets all four.
      float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    };
    std::vector<Box> box(6);
    for (int v = 0; v < k.n; v++) {
      Box& b = box[static_cast<size_t>(comp[v])];
      b.x0 = std::min(b.x0, r.position[3 * v]);
      b.x1 = std::max(b.x1, r.position[3 * v]);
      b.y0 = std::min(b.y0, r.position[3 * v + 1]);
      b.y1 = std::max(b.y1, r.position[3 * v + 1]);
    }
    for (int i = 0; i < 6; i++)
      for (int j = i + 1; j < 6; j++) {
        // A gap along x or along y is enough. The comparison is strict, so boxes that touch count
        // as overlapping; height is not looked at.
        bool apart = box[i].x1 < box[j].x0 || box[j].x1 < box[i].x0 || box[i].y1 < box[j].y0 || box[j].y1 < box[i].y0;
        EXPECT_TRUE(apart) << npLayoutName(kind) << " components " << i << " and " << j;
      }
  }
}

//------------------------------------------------------------------------------
// Bad graphs

TEST_F(NPgraphTest, BadGraphsGiveSoundResults) {
  struct {
    const char* name;
    NPgraph graph;
  } cases[] = {
      {"no links", npArrays(50, {})},
      {"one pin", npArrays(1, {})},
      {"self and duplicate links", npArrays(4, {{0, 0}, {0, 1}, {0, 1}, {1, 0}, {2, 3}, {3, 3}})},
      {"zero and negative weights", npArrays(4, {{0, 1}, {1, 2}, {2, 3}}, {0, -1, 0})},
      {"a lone pin beside a pair", npArrays(3, {{0, 1}})},
      {"nothing", npArrays(0, {})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no pins, n is 0 and each call must succeed with an empty result.
    int n = c.graph.vertexCount;
    for (int kind : {kNPlayoutFR, kNPlayoutKK, kNPlayoutDrL, kNPlayoutSphere, kNPlayoutGrid, kNPlayoutTree}) {
      NPlayoutResult r;
      npLayoutCompute(c.graph, kind, 50, &r);
      ASSERT_FALSE(r.failed) << npLayoutName(kind) << ": " << r.message;
      ASSERT_EQ(r.position.size(), 3 * static_cast<size_t>(n));
      EXPECT_TRUE(npAllFinite(r.position)) << npLayoutName(kind);
    }
    // Measures are walked by number, so one added below kNPmetricCount is covered without a change
    // here; layouts are listed by name and need adding.
    for (int kind = 0; kind < kNPmetricCount; kind++) {
      NPmetricResult r;
      npMetricCompute(c.graph, kind, &r);
      ASSERT_FALSE(r.failed) << npMetricName(kind) << ": " << r.message;
      ASSERT_EQ(r.value.size(), static_cast<size_t>(n));
      // Catches divisions by nothing, such as a mean over the neighbours of a pin that has none,
      // or shares of a total weight of zero.
      for (double v : r.value) EXPECT_TRUE(std::isfinite(v)) << npMetricName(kind);
    }
  }
}

TEST_F(NPgraphTest, TwoMillionPinsWithoutLinksLieOnTheGround) {
  NPgraph g = npArrays(2000000, {});
  NPlayoutResult r;
  npLayoutCompute(g, kNPlayoutAuto, 0, &r);
  ASSERT_FALSE(r.failed);
  // The result reports the layout that was chosen, not the automatic kind that was asked for.
  EXPECT_EQ(r.kind, kNPlayoutDrL);
  ASSERT_EQ(r.position.size(), 6000000u);
  float x0 = INFINITY, x1 = -INFINITY;
  for (size_t v = 0; v < r.position.size(); v += 3) {
    x0 = std::min(x0, r.position[v]);
    x1 = std::max(x1, r.position[v]);
    // An assert, so the loop ends at the first bad pin instead of reporting up to two million.
    ASSERT_EQ(r.position[v + 2], 0.0f);
  }
  // The pins must be spread out, not piled up, and still keep within the width that the force
  // layouts are held to, 170 to either side.
  EXPECT_GT(x1 - x0, 100.0f);
  EXPECT_LE(x1 - x0, 340.5f);
}

//------------------------------------------------------------------------------
// Tag items

TEST_F(NPgraphTest, TagItemsAreSetInPlaceOrAppended) {
  // 320 bytes leave exact room for the item: " | degree: 12" takes 13 more, 333 in all.
  std::string longLabel(320, 'a');
  // Labels that fill the limit, the second with a character that straddles it.
  std::string straddle = std::string(330, 'b') + "\xe2\x82\xac";
  // The last two cases fix the limit at 333 bytes. A label of 330 plus a three-byte character just
  // fits and stays whole; 331 plus the same character is 334, and the character is dropped
  // entirely, not cut in the middle. In both the new item finds no room. Names match whole, so
  // setting degree leaves indegree alone.
  struct {
    std::string title;
    const char* name;
    const char* value;
    std::string expected;
  } const cases[] = {
      {"", "pagerank", "0.0123", "pagerank: 0.0123"},
      {"Alice", "pagerank", "0.0123", "Alice | pagerank: 0.0123"},
      {"Alice | pagerank: 0.5 | degree: 3", "pagerank", "0.01", "Alice | pagerank: 0.01 | degree: 3"},
      {"Alice | degree: 3", "degree", "4", "Alice | degree: 4"},
      {"degree: 3", "degree", "4", "degree: 4"},
      {"Alice | indegree: 3", "degree", "4", "Alice | indegree: 3 | degree: 4"},
      {longLabel, "degree", "12", (longLabel + " | degree: 12").substr(0, kNPtagTitleMax)},
      {straddle, "x", "1", straddle},
      {std::string(331, 'c') + "\xe2\x82\xac", "x", "1", std::string(331, 'c')},
  };
  for (const auto& c : cases) {
    std::string t = c.title;
    npTagItemSet(&t, c.name, c.value);
    EXPECT_EQ(t, c.expected) << c.title.substr(0, 40);
    EXPECT_LE(t.size(), static_cast<size_t>(kNPtagTitleMax));
  }
}

//------------------------------------------------------------------------------
// Results on the scene

TEST_F(NPgraphTest, MeasureGoesIntoTagsAndOntoColourWithTheLegend) {
  std::vector<NPnode*> pins = npScenePins(npStar(5), data);
  // The result is on the pins when the call returns; no mailbox has to be drained. The middle of a
  // star of 5 has degree 4 and its leaves 1, which become the ends of the ramp.
  ASSERT_TRUE(npMetricRunNow(kNPmetricDegree, kNPmapColor, data));
  EXPECT_STREQ(pins[0]->tag->title, "p0 | degree: 4");
  EXPECT_STREQ(pins[1]->tag->title, "p1 | degree: 1");
  // A reference, so the checks after the second run see the legend as that run left it.
  const NPlegend& legend = data->map.legend;
  EXPECT_EQ(legend.colorKind, kNPlegendColorRamp);
  EXPECT_STREQ(legend.colorColumn, "degree");
  EXPECT_EQ(legend.colorMin, 1);
  EXPECT_EQ(legend.colorMax, 4);
  // Three bytes compare the colour without its alpha.
  EXPECT_NE(std::memcmp(&pins[0]->color, &pins[1]->color, 3), 0);

  // Again onto size: the tag item is replaced, not repeated.
  ASSERT_TRUE(npMetricRunNow(kNPmetricDegree, kNPmapSize, data));
  EXPECT_STREQ(pins[0]->tag->title, "p0 | degree: 4");
  EXPECT_GT(pins[0]->scale.x, pins[1]->scale.x);
  EXPECT_STREQ(legend.sizeColumn, "degree");
  EXPECT_FLOAT_EQ(legend.scaleMax, pins[0]->scale.x);
}

TEST_F(NPgraphTest, CommunitiesBeyondThePaletteShareGrey) {
  // Twenty pairs and one triangle: 21 communities, the triangle largest.
  NPknownGraph k{"pairs", 0, {}};
  for (int i = 0; i < 20; i++) {
    k.edges.push_back({k.n, k.n + 1});
    k.n += 2;
  }
  // The triangle takes vertices 40 to 42, so the last pin belongs to the largest community, number
  // 1.
  k.edges.insert(k.edges.end(), {{k.n, k.n + 1}, {k.n + 1, k.n + 2}, {k.n, k.n + 2}});
  k.n += 3;
  std::vector<NPnode*> pins = npScenePins(k, data);
  NPmsgCapture capture;
  ASSERT_TRUE(npMetricRunNow(kNPmetricLouvain, kNPmapColor, data));
  const NPlegend& legend = data->map.legend;
  EXPECT_EQ(legend.colorKind, kNPlegendColorCategories);
  EXPECT_STREQ(legend.colorColumn, "community");
  EXPECT_EQ(legend.categoryCount, 16);
  // 21 communities less the 16 listed ones.
  EXPECT_EQ(legend.categoriesMore, 5);
  EXPECT_EQ(legend.category[0].count, 3);
  EXPECT_STREQ(pins.back()->tag->title, ("p" + std::to_string(k.n - 1) + " | community: 1").c_str());
  // The five smallest pairs are grey.
  const NPubyteRGBA grey = kNPpalette[15];
  int greys = 0;
  for (NPnode* pin : pins) greys += std::memcmp(&pin->color, &grey, 3) == 0;
  // Five unlisted pairs make ten pins. A listed community painted in the same grey would raise the
  // count.
  EXPECT_EQ(greys, 10);
  EXPECT_EQ(std::memcmp(legend.restColor, &grey, 3), 0);
  EXPECT_TRUE(capture.HasPrefix("Community louvain: 21 communities, modularity 0."));
}

}  // namespace
