// A text of every node of the scene and the import's posts, for comparing
// two ways of building the same scene field by field.
#pragma once
#include <cstdio>
#include <string>

#include "core/npdata.h"
#include "scene/nptree.h"
#include "support/nptest.h"

inline std::string npDumpScene(NPdata* data, const NPmsgCapture& posts) {
  std::string out;
  char line[1024];
  auto id = [](const NPnode* n) { return n ? n->id : -1; };
  // Import table ids count on from process to process: they are shown from
  // the scene's first.
  int firstTable = 0;
  for (int i = 1; i <= npLastNodeID() && i < kNPnodeMax; i++) {
    const NPnode* n = data->map.nodeID[i];
    if (n && n->tableID > 9000 && (firstTable == 0 || n->tableID < firstTable)) firstTable = n->tableID;
  }
  for (int i = 1; i <= npLastNodeID() && i < kNPnodeMax; i++) {
    const NPnode* n = data->map.nodeID[i];
    if (!n) continue;
    std::snprintf(line, sizeof line,
                  "%d t%d p%d l%d c%d/%d s%d T%g,%g,%g W%g,%g,%g S%g,%g,%g R%g,%g,%g C%d,%d,%d,%d i%d g%d o%d "
                  "r%d tb%d O%g,%g,%g ratio%g",
                  n->id, n->type, id(n->parent), n->branchLevel, n->childCount, n->childIndex, n->selected,
                  n->translate.x, n->translate.y, n->translate.z, n->world.x, n->world.y, n->world.z, n->scale.x,
                  n->scale.y, n->scale.z, n->rotate.x, n->rotate.y, n->rotate.z, n->color.r, n->color.g, n->color.b,
                  n->color.a, n->colorIndex, n->geometry, n->topo, n->recordID, n->tableID > 9000 ? n->tableID - firstTable : n->tableID, n->tagOffset.x,
                  n->tagOffset.y, n->tagOffset.z, n->ratio);
    out += line;
    for (int c = 0; c < n->childCount; c++) out += " " + std::to_string(id(n->child[c]));
    if (n->tag)
      out += " [" + std::string(n->tag->title ? n->tag->title : "") + "] " + std::to_string(n->tag->titleSize) +
             " " + std::to_string(n->tag->visibleLength) + " " + std::to_string(n->tag->boxWidth);
    out += "\n";
  }
  for (int r = 0; r < data->map.nodeRootCount; r++) out += "root " + std::to_string(id(data->map.node[r])) + "\n";
  out += "count " + std::to_string(data->map.nodeCount) + "\n";
  // Timings aside, the posts in their order.
  for (const NPpost& p : posts.posts()) {
    std::string text = p.text;
    if (text.rfind("Import done", 0) == 0) text = text.substr(0, text.rfind(" in "));
    out += "post " + std::to_string(p.kind) + " " + text + "\n";
  }
  return out;
}
