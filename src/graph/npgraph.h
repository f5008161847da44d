// The scene's links as a graph: root pins are the vertices, links between
// any nodes of two trees are the edges between their roots. Built on the
// window thread in one pass over the ID map; the arrays are plain copies,
// so the graph thread may read them while the scene moves on.
#pragma once

#include <cstdint>
#include <vector>

struct NPdata;
struct NPnode;

struct NPgraph {
  int vertexCount = 0;
  // Vertex to node ID and back (-1 for a node that is no vertex).
  std::vector<int> nodeID;
  std::vector<NPnode*> node;  // to see on apply whether the vertex is still the same node
  std::vector<int> vertexOf;  // indexed by node ID, up to the last ID handed out
  // Edges in link order: from the link's parent tree to its far end's tree.
  std::vector<int> from;
  std::vector<int> to;
  std::vector<double> weight;  // 1 where the link names none
  bool weighted = false;       // a link named a weight
  // Links left out: to a node outside the graph, or within one tree.
  int selfLinks = 0;
  int outsideLinks = 0;
  // Root positions when built (world units), three per vertex.
  std::vector<float> position;
  bool selection = false;  // built from the selection, not the whole scene
};

// The graph of the user's trees, or of the trees holding a selected node
// when selectionOnly is set. Window thread.
void npGraphBuild(bool selectionOnly, NPgraph* graph, NPdata* dataRef);
// True when any node of the user's trees is selected.
bool npGraphHasSelection(NPdata* dataRef);
// The weight a link's tag names ("weight: 2.5" among its items); NaN when
// it names none.
double npLinkWeight(const NPnode* link);
// The tree root holding node.
NPnode* npGraphRoot(NPnode* node);

// Vertex pairs with their duplicates merged (weights summed) and self
// edges dropped, smaller vertex first: the simple graph the measures of
// paths and triangles want. Any thread.
struct NPsimpleEdges {
  std::vector<int> from;
  std::vector<int> to;
  std::vector<double> weight;
  int merged = 0;  // duplicate edges folded into another
};
void npGraphSimple(const NPgraph& graph, NPsimpleEdges* out);

// Connected components: component index of each vertex, numbered by
// falling size (0 the largest), and the count. Any thread.
int npGraphComponents(const NPgraph& graph, std::vector<int>* component);
