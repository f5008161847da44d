// Graph files by kind; GraphML, GML and Pajek through igraph's readers on
// the graph thread.
#include "graph/npgraphfile.h"

#include <igraph.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/npdata.h"
#include "graph/npgraphfileint.h"
#include "graph/npgraphthread.h"

//------------------------------------------------------------------------------
// Tables

size_t NPgraphTableBuild::Column(std::string_view name) {
  // A known name gives back its old index. A new one takes the index names.size(), so names,
  // columns and byName must grow together: after "id" and "label", "x" becomes column 2. The new
  // column holds no cells yet; Set lengthens it when a value arrives.
  auto [it, added] = byName.try_emplace(std::string(name), names.size());
  if (added) {
    names.emplace_back(name);
    columns.emplace_back();
  }
  return it->second;
}

// Needs a NewRow before it, since rows - 1 is the index of the cell. Columns are stretched only
// here: one first set in row 5 grows to five cells, four of them empty. A cell that holds text
// keeps it, so callers must set the value that should win first; an empty value does not block a
// later one.
void NPgraphTableBuild::Set(size_t column, std::string value) {
  std::vector<std::string>& cells = columns[column];
  if (static_cast<long long>(cells.size()) < rows) cells.resize(static_cast<size_t>(rows));
  std::string& cell = cells[static_cast<size_t>(rows - 1)];
  if (cell.empty()) cell = std::move(value);
}

// Needs a current row, like Set. A column shorter than rows has no cell for this row yet, so the
// length test must come before the index. A cell set to an empty string counts as not set.
bool NPgraphTableBuild::Has(size_t column) const {
  const std::vector<std::string>& cells = columns[column];
  return static_cast<long long>(cells.size()) >= rows && !cells[static_cast<size_t>(rows - 1)].empty();
}

// Turns the columns into one array, row after row: with three columns, row 2 of column 1 (both
// from 0) lands in cell 2 * 3 + 1 = 7. A short column leaves its last rows as the empty strings
// assign put there. Names and cells are moved out, so the builder is spent afterwards.
void NPgraphTableBuild::Finish(NPgraphTable& out) {
  out.header = std::move(names);
  out.rows = rows;
  size_t width = out.header.size();
  out.cells.assign(static_cast<size_t>(rows) * width, std::string());
  for (size_t c = 0; c < width; c++) {
    std::vector<std::string>& cells = columns[c];
    for (size_t r = 0; r < cells.size(); r++) out.cells[r * width + c] = std::move(cells[r]);
  }
  columns.clear();
  byName.clear();
}

std::string npGraphNumberText(double value) {
  // Answered before to_chars, so that a NaN's sign does not get into the text.
  if (std::isnan(value)) return "nan";
  char text[32];
  // With no format given, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 2.0 gives "2", 0.1 gives "0.1" and 100000 gives "1e+05". The buffer holds
  // the longest such text.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return "nan";
  return std::string(text, end);
}

void npGraphFileError(const char* path, std::string_view why, NPdata* dataRef) {
  // Library messages may end in a newline or a full stop, which would break up the posted line, so
  // the end is trimmed. The format then cuts the path at 120 bytes and the reason at 180.
  std::string reason(why);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  npPostMsgf(kNPmsgErr, dataRef, "err 6760 - cannot read the graph file %.120s: %.180s", path, reason.c_str());
}

void npGraphFileRepeatedIDs(long long count, NPdata* dataRef) {
  // A count of zero posts nothing, so readers call this without testing first.
  if (count > 0)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6761 - graph file: %lld nodes repeat an id, only the first of each is kept",
               count);
}

//------------------------------------------------------------------------------
// igraph's readers

namespace {

// The reason of igraph's last error; igraph runs on one thread only.
std::string& npIgraphReason() {
  // Shared by the error handler, which igraph gives no place for a caller's own data, and
  // npIgraphRead, which clears it before a read and fetches it after a failed one.
  static std::string reason;
  return reason;
}

// Installed by npIgraphRead for the length of one read. It returns, where igraph's default handler
// ends the program, so the failed call can hand its error code back to its caller.
void npIgraphKeepReason(const char* reason, const char* file, int line, igraph_error_t code) {
  npIgraphReason() = reason && *reason ? reason : igraph_strerror(code);
  // The ignoring handler frees what the failed call had allocated.
  igraph_error_handler_ignore(reason, file, line, code);
}

// Fills out from one igraph vector: init, get (the attribute's values),
// text (cell i of the vector) and destroy are that vector type's.
template <class Vec, class Get, class Text>
bool npIgraphCells(igraph_error_t (*init)(Vec*, igraph_integer_t), void (*destroy)(Vec*), Get get, Text text,
                   std::vector<std::string>& out) {
  Vec v;
  if (init(&v, 0) != IGRAPH_SUCCESS) return false;
  bool ok = get(&v) == IGRAPH_SUCCESS;
  // The loop runs over out, not over v, so out must already have one cell for each vertex or edge
  // that get asks for; npIgraphAttribute sizes it.
  if (ok)
    for (size_t i = 0; i < out.size(); i++) out[i] = text(&v, static_cast<igraph_integer_t>(i));
  destroy(&v);
  return ok;
}

// The cells of one attribute for every vertex (or edge) of g.
bool npIgraphAttribute(const igraph_t* g, bool vertices, const char* name, int type, std::vector<std::string>& out) {
  // The assign also makes a moved-from vector usable again, which lets npIgraphTables pass the
  // same cells for one attribute after another.
  out.assign(static_cast<size_t>(vertices ? igraph_vcount(g) : igraph_ecount(g)), std::string());
  igraph_vs_t vs = igraph_vss_all();
  // Values come in the order of edge IDs, so cell e belongs to edge e, as npIgraphTables expects
  // when it fills the link rows.
  igraph_es_t es = igraph_ess_all(IGRAPH_EDGEORDER_ID);
  switch (type) {
    case IGRAPH_ATTRIBUTE_NUMERIC:
      return npIgraphCells<igraph_vector_t>(
          igraph_vector_init, igraph_vector_destroy,
          [&](igraph_vector_t* v) {
            return vertices ? igraph_cattribute_VANV(g, name, vs, v) : igraph_cattribute_EANV(g, name, es, v);
          },
          // igraph gives NaN for a value the file leaves out: an empty cell.
          [](igraph_vector_t* v, igraph_integer_t i) {
            return std::isnan(VECTOR(*v)[i]) ? std::string() : npGraphNumberText(VECTOR(*v)[i]);
          },
          out);
    case IGRAPH_ATTRIBUTE_BOOLEAN:
      return npIgraphCells<igraph_vector_bool_t>(
          igraph_vector_bool_init, igraph_vector_bool_destroy,
          [&](igraph_vector_bool_t* v) {
            return vertices ? igraph_cattribute_VABV(g, name, vs, v) : igraph_cattribute_EABV(g, name, es, v);
          },
          [](igraph_vector_bool_t* v, igraph_integer_t i) { return std::string(VECTOR(*v)[i] ? "true" : "false"); },
          out);
    case IGRAPH_ATTRIBUTE_STRING:
      return npIgraphCells<igraph_strvector_t>(
          igraph_strvector_init, igraph_strvector_destroy,
          [&](igraph_strvector_t* v) {
            return vertices ? igraph_cattribute_VASV(g, name, vs, v) : igraph_cattribute_EASV(g, name, es, v);
          },
          [](igraph_strvector_t* v, igraph_integer_t i) { return std::string(igraph_strvector_get(v, i)); }, out);
    default:
      return true;  // a kind of attribute no file reader makes
  }
}

// The read graph as the two tables. Node ids are the file's own ("id"
// attribute) when they are unique, else the vertex numbers from 1.
bool npIgraphTables(const igraph_t* g, NPgraphFile& out, std::string& why) {
  igraph_strvector_t gn, vn, en;
  igraph_vector_int_t gt, vt, et;
  igraph_strvector_init(&gn, 0);
  igraph_strvector_init(&vn, 0);
  igraph_strvector_init(&en, 0);
  igraph_vector_int_init(&gt, 0);
  igraph_vector_int_init(&vt, 0);
  igraph_vector_int_init(&et, 0);
  // Names and types run in parallel: the type of the attribute named in vn[a] is vt[a], and
  // likewise for en and et. The graph's own attributes, gn and gt, are fetched but not used.
  bool ok = igraph_cattribute_list(g, &gn, &gt, &vn, &vt, &en, &et) == IGRAPH_SUCCESS;
  igraph_integer_t n = igraph_vcount(g), m = igraph_ecount(g);
  out.directed = igraph_is_directed(g);

  std::vector<std::string> ids;
  std::vector<std::string> cells;
  NPgraphTableBuild nodes;
  // Made before any attribute's column, so that the id is column 0, which the Set below and the
  // promise on NPgraphFile rely on.
  nodes.Column("id");
  // Attributes of a vertex, in the file's order; the id is set first.
  std::vector<std::pair<size_t, std::vector<std::string>>> vertexColumns;
  for (igraph_integer_t a = 0; ok && a < igraph_strvector_size(&vn); a++) {
    const char* name = igraph_strvector_get(&vn, a);
    ok = npIgraphAttribute(g, true, name, VECTOR(vt)[a], cells);
    if (!ok) break;
    if (std::strcmp(name, "id") == 0) {
      // One empty or repeated value rules out the whole attribute: with "a", "b", "a" the nodes
      // get the ids "1", "2", "3" and the three texts go to the "label" column.
      std::unordered_set<std::string> seen;
      bool unique = true;
      for (const std::string& c : cells)
        if (c.empty() || !seen.insert(c).second) {
          unique = false;
          break;
        }
      if (unique) {
        ids = std::move(cells);
        continue;
      }
      // Labels in the id's place (Pajek's): kept as the label.
      name = "label";
    }
    // If the file has a "label" attribute too, Column gives both the same index. Both lists are
    // then kept, and in each row the first one with text fills the cell.
    vertexColumns.emplace_back(nodes.Column(name), std::move(cells));
  }
  if (ids.empty()) {
    ids.reserve(static_cast<size_t>(n));
    // Vertex 0 becomes "1". These texts are used for the links' ends as well, so both tables agree
    // on them.
    for (igraph_integer_t i = 0; i < n; i++) ids.push_back(std::to_string(i + 1));
  }
  for (igraph_integer_t i = 0; ok && i < n; i++) {
    nodes.NewRow();
    nodes.Set(0, ids[static_cast<size_t>(i)]);
    for (auto& [column, values] : vertexColumns) nodes.Set(column, std::move(values[static_cast<size_t>(i)]));
  }

  NPgraphTableBuild links;
  links.Column("source");
  links.Column("target");
  std::vector<std::pair<size_t, std::vector<std::string>>> edgeColumns;
  for (igraph_integer_t a = 0; ok && a < igraph_strvector_size(&en); a++) {
    const char* name = igraph_strvector_get(&en, a);
    // A link's own id names nothing a user reads.
    if (std::strcmp(name, "id") == 0) continue;
    ok = npIgraphAttribute(g, false, name, VECTOR(et)[a], cells);
    if (ok) edgeColumns.emplace_back(links.Column(name), std::move(cells));
  }
  for (igraph_integer_t e = 0; ok && e < m; e++) {
    links.NewRow();
    igraph_integer_t from = IGRAPH_FROM(g, e), to = IGRAPH_TO(g, e);
    // igraph keeps an undirected link from its later node; files list the
    // earlier one first.
    if (!out.directed && from > to) std::swap(from, to);
    // The ends go in before the attributes. An edge attribute named "source" or "target" shares
    // column 0 or 1, and as the first value wins it cannot replace a node id, which is not empty
    // here.
    links.Set(0, ids[static_cast<size_t>(from)]);
    links.Set(1, ids[static_cast<size_t>(to)]);
    for (auto& [column, values] : edgeColumns) links.Set(column, std::move(values[static_cast<size_t>(e)]));
  }
  // Done after a failure too, so out may then hold a header or some rows; only the return value
  // tells whether it is a whole graph.
  nodes.Finish(out.nodes);
  links.Finish(out.links);
  igraph_strvector_destroy(&gn);
  igraph_strvector_destroy(&vn);
  igraph_strvector_destroy(&en);
  igraph_vector_int_destroy(&gt);
  igraph_vector_int_destroy(&vt);
  igraph_vector_int_destroy(&et);
  if (!ok) why = "out of memory while reading its attributes";
  return ok;
}

// Runs on the graph thread.
bool npIgraphRead(FILE* file, int kind, NPgraphFile& out, std::string& why) {
  // The attribute table must be in place before the read, or igraph drops the file's attributes,
  // and must stay until igraph_destroy, which frees them through it. Both old settings are put
  // back at the end.
  igraph_attribute_table_t* oldTable = igraph_set_attribute_table(&igraph_cattribute_table);
  igraph_error_handler_t* oldHandler = igraph_set_error_handler(npIgraphKeepReason);
  npIgraphReason().clear();
  igraph_t g;
  igraph_error_t rc = IGRAPH_FAILURE;
  switch (kind) {
    // The 0 asks for the first graph in the file. A kind without a case leaves rc at
    // IGRAPH_FAILURE, so g, which nothing has set up, is not touched.
    case kNPgraphFileGraphML: rc = igraph_read_graph_graphml(&g, file, 0); break;
    case kNPgraphFileGML: rc = igraph_read_graph_gml(&g, file); break;
    case kNPgraphFilePajek: rc = igraph_read_graph_pajek(&g, file); break;
    default: break;
  }
  bool ok = rc == IGRAPH_SUCCESS;
  if (ok) {
    // Caught here so that g is still destroyed and igraph's old settings are still restored when a
    // table outgrows memory.
    try {
      ok = npIgraphTables(&g, out, why);
    } catch (const std::bad_alloc&) {
      ok = false;
      why = "out of memory";
    }
    igraph_destroy(&g);
  } else {
    why = npIgraphReason().empty() ? igraph_strerror(rc) : npIgraphReason();
  }
  igraph_set_error_handler(oldHandler);
  igraph_set_attribute_table(oldTable);
  return ok;
}

bool npReadWithIgraph(const char* path, int kind, NPgraphFile& out, NPdata* dataRef) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    npGraphFileError(path, std::strerror(errno), dataRef);
    return false;
  }
  bool ok = false;
  // Seen only if the work below did not run, because npIgraphRead sets a reason of its own
  // whenever it fails.
  std::string why = "the graph thread has stopped";
  // The lambda works on this function's locals by reference, and on the open file, so the file may
  // be closed only once the wait is over.
  npGraphRunWait([&] { ok = npIgraphRead(file, kind, out, why); });
  std::fclose(file);
  if (!ok) npGraphFileError(path, why, dataRef);
  return ok;
}

}  // namespace

//------------------------------------------------------------------------------
// Kinds

int npGraphFileKind(const char* path) {
  if (!path) return kNPgraphFileNone;
  const char* slash = std::strrchr(path, '/');
  // Searching from the last slash keeps a dot in a folder's name from counting: "/data.v2/graph"
  // has no extension.
  const char* dot = std::strrchr(slash ? slash : path, '.');
  if (!dot) return kNPgraphFileNone;
  // Only the text after the last dot counts, in either case: "a.b.GML" is GML, while "a.gml.gz"
  // gives "gz" and so no kind.
  std::string ext(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  static const struct {
    const char* ext;
    int kind;
  } kKinds[] = {{"graphml", kNPgraphFileGraphML}, {"gml", kNPgraphFileGML}, {"net", kNPgraphFilePajek},
                {"paj", kNPgraphFilePajek},       {"gexf", kNPgraphFileGEXF}, {"json", kNPgraphFileJSON}};
  for (const auto& k : kKinds)
    if (ext == k.ext) return k.kind;
  return kNPgraphFileNone;
}

const char* npGraphFileKindName(int kind) {
  switch (kind) {
    case kNPgraphFileGraphML: return "GraphML";
    case kNPgraphFileGML: return "GML";
    case kNPgraphFilePajek: return "Pajek";
    case kNPgraphFileGEXF: return "GEXF";
    case kNPgraphFileJSON: return "JSON";
    default: return "graph";
  }
}

bool npReadGraphFile(const char* path, int kind, NPgraphFile& out, NPdata* dataRef) {
  // The readers only fill in what they find, so anything left from an earlier read must go first.
  // It is gone even when this read fails.
  out = NPgraphFile{};
  switch (kind) {
    case kNPgraphFileGraphML:
    case kNPgraphFileGML:
    case kNPgraphFilePajek: return npReadWithIgraph(path, kind, out, dataRef);
    case kNPgraphFileGEXF: return npReadGEXF(path, out, dataRef);
    case kNPgraphFileJSON: return npReadNodeLinkJSON(path, out, dataRef);
    default: npGraphFileError(path, "not a graph file kind", dataRef); return false;
  }
}
