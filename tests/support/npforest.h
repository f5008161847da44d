// A consistency check of the whole forest, shared by the tests and the
// fuzz targets: parents, levels, link ends and the ID map.
#pragma once
#include <vector>

#include "core/npdata.h"

// The first fault found, or null when the forest is consistent.
inline const char* npForestFault(NPdata* data) {
  int visited = 0;
  std::vector<NPnode*> stack;
  for (int r = 0; r < data->map.nodeRootCount; r++) {
    NPnode* root = data->map.node[r];
    if (!root) return "null root entry";
    if (root->parent || root->branchLevel != 0) return "root with a parent or a level";
    stack.assign(1, root);
    while (!stack.empty()) {
      NPnode* n = stack.back();
      stack.pop_back();
      if (++visited > data->map.nodeCount) return "cycle";
      if (npGetNodeByID(n->id, data) != n) return "node missing from the ID map";
      if (n->type == kNodeLink) {
        NPnode* far = npNodeChild(n, 0);
        if (!far) return "link without far end";
        bool listed = false;
        for (int i = 0; i < far->childCount; i++) listed |= far->child[i] == n;
        if (!listed) return "link not listed at its far end";
        continue;
      }
      if (n->childCount != 0 && (n->childIndex < 0 || n->childIndex >= n->childCount))
        return "child index out of range";
      for (int i = 0; i < n->childCount; i++) {
        NPnode* c = n->child[i];
        if (!c) return "null child entry";
        if (c->type == kNodeLink && c->parent != n) {
          if (npNodeChild(c, 0) != n) return "link listed at a node that is not its far end";
          continue;
        }
        // A link from a node to itself is listed twice there; it counts once.
        if (!npIsLinkOwnerEntry(n, i)) continue;
        if (c->parent != n) return "child with another parent";
        if (c->branchLevel != n->branchLevel + 1) return "wrong branch level";
        stack.push_back(c);
      }
    }
  }
  return nullptr;
}
