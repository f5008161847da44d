// Known graphs, made as arrays or as pins and links of a scene.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "graph/npgraph.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptest.h"

using NPedgeList = std::vector<std::pair<int, int>>;

// Edges are pairs of vertex numbers from 0 to n - 1, and each has a direction, first to second,
// which in-degree, out-degree and PageRank depend on. Nothing checks the numbers, so a builder has
// to keep them in range.
struct NPknownGraph {
  // Shown in failure messages, but also compared by CommunitiesOfKnownGraphs to choose its extra
  // checks; a changed name would skip them silently.
  std::string name;
  int n;
  NPedgeList edges;
};

// 78 links among 34 members numbered from 0, each written once with the lower number first. So
// member 33 has incoming links only, which the PageRank test of the live layouts counts on.
inline NPknownGraph npKarateClub() {
  return {"karate club", 34,
          {{0, 1},   {0, 2},   {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 10},  {0, 11},
           {0, 12},  {0, 13},  {0, 17},  {0, 19},  {0, 21},  {0, 31},  {1, 2},   {1, 3},   {1, 7},   {1, 13},
           {1, 17},  {1, 19},  {1, 21},  {1, 30},  {2, 3},   {2, 7},   {2, 8},   {2, 9},   {2, 13},  {2, 27},
           {2, 28},  {2, 32},  {3, 7},   {3, 12},  {3, 13},  {4, 6},   {4, 10},  {5, 6},   {5, 10},  {5, 16},
           {6, 16},  {8, 30},  {8, 32},  {8, 33},  {9, 33},  {13, 33}, {14, 32}, {14, 33}, {15, 32}, {15, 33},
           {18, 32}, {18, 33}, {19, 33}, {20, 32}, {20, 33}, {22, 32}, {22, 33}, {23, 25}, {23, 27}, {23, 29},
           {23, 32}, {23, 33}, {24, 25}, {24, 27}, {24, 31}, {25, 31}, {26, 29}, {26, 33}, {27, 33}, {28, 31},
           {28, 33}, {29, 32}, {29, 33}, {30, 32}, {30, 33}, {31, 32}, {31, 33}, {32, 33}}};
}

inline NPknownGraph npRing(int n) {
  NPknownGraph g{"ring", n, {}};
  // The modulo closes the ring with n - 1 to 0. Below three vertices it is no simple ring: 2 gives
  // the same pair twice, 1 a self link.
  for (int i = 0; i < n; i++) g.edges.push_back({i, (i + 1) % n});
  return g;
}

// Vertex 0 in the middle, linked out to every other.
inline NPknownGraph npStar(int n) {
  NPknownGraph g{"star", n, {}};
  for (int i = 1; i < n; i++) g.edges.push_back({0, i});
  return g;
}

// Two cliques of k, vertices 0..k-1 and k..2k-1, joined by 0 - k.
inline NPknownGraph npTwoCliques(int k) {
  NPknownGraph g{"two cliques", 2 * k, {}};
  // c * k shifts the second clique past the first. With k = 4 this makes 2 * 6 links, and the
  // joining one brings them to 13.
  for (int c = 0; c < 2; c++)
    for (int i = 0; i < k; i++)
      for (int j = i + 1; j < k; j++) g.edges.push_back({c * k + i, c * k + j});
  g.edges.push_back({0, k});
  return g;
}

// A binary tree in heap order: the parent of i is (i - 1) / 2.
inline NPknownGraph npBinaryTree(int n) {
  NPknownGraph g{"tree", n, {}};
  // Starts at 1 because the root has no parent, so there are n - 1 links, each from parent to
  // child.
  for (int i = 1; i < n; i++) g.edges.push_back({(i - 1) / 2, i});
  return g;
}

// Fills the arrays without a scene: node pointers are null, all positions are 0 and vertexOf is
// not set. Edges past the end of weights get 1, and any given weight marks the graph as weighted.
inline NPgraph npArrays(int n, const NPedgeList& edges, const std::vector<double>& weights = {}) {
  NPgraph g;
  g.vertexCount = n;
  for (int v = 0; v < n; v++) g.nodeID.push_back(v + 1);
  g.node.assign(static_cast<size_t>(n), nullptr);
  g.position.assign(3 * static_cast<size_t>(n), 0.0f);
  for (size_t e = 0; e < edges.size(); e++) {
    g.from.push_back(edges[e].first);
    g.to.push_back(edges[e].second);
    g.weight.push_back(e < weights.size() ? weights[e] : 1.0);
  }
  g.weighted = !weights.empty();
  return g;
}

// Root pins with record ids and labels "p0", "p1", ... and a link per edge.
inline std::vector<NPnode*> npScenePins(const NPknownGraph& k, NPdata* data) {
  std::vector<NPnode*> pins;
  for (int v = 0; v < k.n; v++) {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    // Vertex v has record id v + 1, so a test can find its vertex again after the pins were saved
    // and loaded.
    pin->recordID = v + 1;
    pin->tableID = 900;
    npTagSetTitle(pin->tag, ("p" + std::to_string(v)).c_str());
    npUpdateTagText(pin->tag);
    npRecordTagPut(pin, data);
    pins.push_back(pin);
  }
  // Links come after all pins, since an edge may point to a higher number.
  for (auto [a, b] : k.edges) npNodeNewLink(pins[static_cast<size_t>(a)], pins[static_cast<size_t>(b)], data);
  return pins;
}

inline float npDistance(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Mean distance of linked pairs and of unlinked pairs, positions three per vertex.
inline std::pair<double, double> npLinkedAndUnlinked(const NPknownGraph& k, const std::vector<float>& p) {
  std::vector<std::vector<bool>> linked(static_cast<size_t>(k.n), std::vector<bool>(static_cast<size_t>(k.n)));
  // Marked both ways, so direction and repeated links make no difference. The table grows with n
  // squared, which suits small graphs.
  for (auto [a, b] : k.edges) linked[a][b] = linked[b][a] = true;
  double in = 0, out = 0;
  int inCount = 0, outCount = 0;
  for (int a = 0; a < k.n; a++)
    for (int b = a + 1; b < k.n; b++) {
      double d = npDistance(&p[3 * static_cast<size_t>(a)], &p[3 * static_cast<size_t>(b)]);
      if (linked[a][b]) {
        in += d;
        inCount++;
      } else {
        out += d;
        outCount++;
      }
    }
  // A kind with no pairs gives 0 instead of dividing by zero.
  return {inCount ? in / inCount : 0, outCount ? out / outCount : 0};
}
