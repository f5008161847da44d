// Graph files (GraphML, GML, Pajek, GEXF, JSON node-link) read into two
// plain tables, one row per node and one per link, with a column per
// attribute: the same shape a user's nodes and edges tables have, so the
// import maps, tags and reports both the same way.
#pragma once

#include <string>
#include <vector>

struct NPdata;

enum NPgraphFileKind {
  kNPgraphFileNone = 0,
  kNPgraphFileGraphML,
  kNPgraphFileGML,
  kNPgraphFilePajek,
  kNPgraphFileGEXF,
  kNPgraphFileJSON,
};

// Cells row after row, header.size() of them per row; an absent value is
// empty, a number is written in its shortest exact form ("nan" when it is
// not a number).
struct NPgraphTable {
  std::vector<std::string> header;
  std::vector<std::string> cells;
  long long rows = 0;
};

// The node table's first column is "id", unique per row; the link table's
// first two are "source" and "target", naming node ids.
struct NPgraphFile {
  NPgraphTable nodes;
  NPgraphTable links;
  bool directed = false;
};

// The kind by the file name's extension (.graphml, .gml, .net, .paj,
// .gexf, .json), or kNPgraphFileNone.
int npGraphFileKind(const char* path);
// Readable name of a kind, "GraphML", ...
const char* npGraphFileKindName(int kind);

// Reads the file on the calling thread; the igraph readers run on the graph
// thread, which the caller waits for (never call it from that thread).
// False, with the reason posted, when the file is no graph of its kind.
bool npReadGraphFile(const char* path, int kind, NPgraphFile& out, NPdata* dataRef);
