// Shared by the graph file readers: a table filled column by column (files
// name attributes node by node, so a column may first appear late), and the
// one error line.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/npgraphfile.h"

struct NPdata;

struct NPgraphTableBuild {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> columns;
  std::unordered_map<std::string, size_t> byName;
  long long rows = 0;

  // The column of that name, made empty for the rows so far when new.
  size_t Column(std::string_view name);
  void NewRow() { rows++; }
  // A cell of the current row; the first value set wins.
  void Set(size_t column, std::string value);
  bool Has(size_t column) const;
  void Finish(NPgraphTable& out);
};

// A number's text: whole numbers without a point, others in their shortest
// exact form, "nan" when it is none.
std::string npGraphNumberText(double value);

// Posts why a graph file cannot be read.
void npGraphFileError(const char* path, std::string_view why, NPdata* dataRef);
// Posts how many nodes repeated an id (only the first of each is kept).
void npGraphFileRepeatedIDs(long long count, NPdata* dataRef);

bool npReadGEXF(const char* path, NPgraphFile& out, NPdata* dataRef);
bool npReadNodeLinkJSON(const char* path, NPgraphFile& out, NPdata* dataRef);
