/*
 * Turns the scene into a plain graph and works on that copy. Each unfixed tree rooted at a pin
 * becomes a vertex, and each link node an edge between the trees its two ends sit in. The build
 * must run first, on the window thread, since merging parallel edges and finding components read
 * only the arrays it fills.
 */
#include "graph/npgraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/npdata.h"
#include "core/npwindowthread.h"
#include "scene/npnode.h"
#include "scene/nptree.h"

NPnode* npGraphRoot(NPnode* node) {
  while (node && node->parent) node = node->parent;
  return node;
}

// Returns NAN when no weight item holds a number, so callers must test with isnan. The title "a |
// weight: 2.5" gives 2.5, while "overweight: 3" is passed over.
double npLinkWeight(const NPnode* link) {
  if (!link || !link->tag || !link->tag->title) return NAN;
  const char* title = link->tag->title;
  static constexpr char kName[] = "weight: ";
  for (const char* at = std::strstr(title, kName); at; at = std::strstr(at + 1, kName)) {
    // Only a whole item: at the start or after an item separator.
    if (at != title && !(at - title >= 3 && std::strncmp(at - 3, " | ", 3) == 0)) continue;
    const char* text = at + sizeof kName - 1;
    char* end = nullptr;
    double w = std::strtod(text, &end);
    if (end != text) return w;
  }
  return NAN;
}

// Links and nodes in fixed trees don't count, as neither can yield a vertex.
bool npGraphHasSelection(NPdata* dataRef) {
  int last = std::min(npLastNodeID(), kNPnodeIDMax);
  for (int id = 1; id <= last; id++) {
    NPnode* node = dataRef->map.nodeID[id];
    if (node && node->selected && node->type != kNodeLink && !npInFixedTree(node, dataRef)) return true;
  }
  return false;
}

void npGraphBuild(bool selectionOnly, NPgraph* graph, NPdata* dataRef) {
  npAssertWindowThread();
  NPgraph& g = *graph;
  g = NPgraph{};
  g.selection = selectionOnly;
  int last = std::min(npLastNodeID(), kNPnodeIDMax);
  // Indexed by node id; -1 marks an id that is no vertex, which the link pass relies on.
  g.vertexOf.assign(static_cast<size_t>(last) + 1, -1);
  std::vector<NPnode*> links;
  std::vector<NPnode*> roots;
  std::vector<uint8_t> chosen(static_cast<size_t>(last) + 1, 0);
  for (int id = 1; id <= last; id++) {
    NPnode* node = dataRef->map.nodeID[id];
    if (!node) continue;
    if (node->type == kNodeLink) {
      links.push_back(node);
      continue;
    }
    NPnode* root = npGraphRoot(node);
    if (node == root && node->type == kNodePin && !npIsFixedRoot(node, dataRef)) roots.push_back(node);
    // Selecting any node picks its whole tree. Roots are filtered only after this scan, because a
    // selected child may have a higher id than its root.
    if (selectionOnly && node->selected && root && root->id >= 1 && root->id <= last) chosen[root->id] = 1;
  }
  for (NPnode* root : roots) {
    if (selectionOnly && !chosen[root->id]) continue;
    g.vertexOf[root->id] = g.vertexCount++;
    g.nodeID.push_back(root->id);
    g.node.push_back(root);
    g.position.insert(g.position.end(), {root->translate.x, root->translate.y, root->translate.z});
  }
  auto vertex = [&](NPnode* n) {
    NPnode* root = npGraphRoot(n);
    return root && root->id >= 1 && root->id <= last ? g.vertexOf[root->id] : -1;
  };
  for (NPnode* link : links) {
    // One end is the link's parent, the other its first child; a missing end gives -1 and counts
    // as outside.
    int a = vertex(link->parent);
    int b = vertex(npNodeChild(link, 0));
    if (a < 0 || b < 0) {
      g.outsideLinks++;
      continue;
    }
    if (a == b) {
      g.selfLinks++;
      continue;
    }
    double w = npLinkWeight(link);
    if (!std::isnan(w)) g.weighted = true;
    g.from.push_back(a);
    g.to.push_back(b);
    // An unweighted link counts as 1, so sums stay free of NAN.
    g.weight.push_back(std::isnan(w) ? 1.0 : w);
  }
}

void npGraphSimple(const NPgraph& graph, NPsimpleEdges* out) {
  *out = NPsimpleEdges{};
  size_t m = graph.from.size();
  std::vector<uint64_t> key(m);
  for (size_t e = 0; e < m; e++) {
    auto a = static_cast<uint64_t>(std::min(graph.from[e], graph.to[e]));
    auto b = static_cast<uint64_t>(std::max(graph.from[e], graph.to[e]));
    // The smaller vertex goes in the high half, so 5 to 2 and 2 to 5 share a key and direction is
    // dropped.
    key[e] = a << 32 | b;
  }
  std::vector<size_t> order(m);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return key[x] < key[y]; });
  for (size_t i = 0; i < m; i++) {
    size_t e = order[i];
    if (graph.from[e] == graph.to[e]) continue;
    // Sorting made equal keys neighbours, so parallel edges of weight 1 and 2.5 become one of 3.5.
    if (!out->from.empty() && i > 0 && key[order[i - 1]] == key[e]) {
      out->weight.back() += graph.weight[e];
      out->merged++;
      continue;
    }
    out->from.push_back(static_cast<int>(key[e] >> 32));
    out->to.push_back(static_cast<int>(key[e] & 0xffffffffu));
    out->weight.push_back(graph.weight[e]);
  }
}

// Union-find over the edges, ignoring direction. With five vertices and edges 0-1, 2-3 and 3-4,
// component becomes 1, 1, 0, 0, 0 and the result is 2.
int npGraphComponents(const NPgraph& graph, std::vector<int>* component) {
  int n = graph.vertexCount;
  std::vector<int> up(static_cast<size_t>(n));
  std::iota(up.begin(), up.end(), 0);
  auto find = [&](int v) {
    while (up[v] != v) v = up[v] = up[up[v]];
    return v;
  };
  for (size_t e = 0; e < graph.from.size(); e++) {
    int a = find(graph.from[e]), b = find(graph.to[e]);
    // The smaller root wins, so each component's top is its lowest vertex.
    if (a != b) up[std::max(a, b)] = std::min(a, b);
  }
  std::vector<int> size(static_cast<size_t>(n), 0);
  for (int v = 0; v < n; v++) size[find(v)]++;
  std::vector<int> tops;
  for (int v = 0; v < n; v++)
    if (up[v] == v) tops.push_back(v);
  // Largest first; equal sizes keep vertex order, so the numbering is stable.
  std::stable_sort(tops.begin(), tops.end(), [&](int x, int y) { return size[x] > size[y]; });
  std::vector<int> index(static_cast<size_t>(n), -1);
  for (size_t i = 0; i < tops.size(); i++) index[tops[i]] = static_cast<int>(i);
  component->assign(static_cast<size_t>(n), 0);
  for (int v = 0; v < n; v++) (*component)[v] = index[find(v)];
  return static_cast<int>(tops.size());
}
