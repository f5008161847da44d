// Node-link JSON as networkx and d3 write it: {"nodes": [{"id": ..}, ..],
// "links" (or "edges"): [{"source": .., "target": ..}, ..]}. Every other key
// of a node or a link is an attribute. Links may name their ends by id or,
// as d3 does, by their place in the node list.
#include <jansson.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "graph/npgraphfileint.h"

namespace {

std::string npJSONText(const json_t* v) {
  switch (json_typeof(v)) {
    case JSON_STRING: return std::string(json_string_value(v), json_string_length(v));
    case JSON_INTEGER: return std::to_string(json_integer_value(v));
    case JSON_REAL: return npGraphNumberText(json_real_value(v));
    case JSON_TRUE: return "true";
    case JSON_FALSE: return "false";
    case JSON_NULL: return {};
    default: {
      char* dump = json_dumps(v, JSON_COMPACT | JSON_ENCODE_ANY);
      std::string s = dump ? dump : "";
      std::free(dump);
      return s;
    }
  }
}

// The id a link's end names: by id first, then by place in the list; d3
// replaces an end by its node object once laid out.
std::string npJSONEnd(const json_t* v, const std::unordered_map<std::string, size_t>& byID,
                      const std::vector<std::string>& ids) {
  if (json_is_object(v)) {
    const json_t* id = json_object_get(v, "id");
    if (id) return npJSONText(id);
    v = json_object_get(v, "index");
    if (!v) return {};
  }
  std::string key = npJSONText(v);
  if (byID.count(key) || !json_is_integer(v)) return key;
  json_int_t i = json_integer_value(v);
  return i >= 0 && static_cast<size_t>(i) < ids.size() ? ids[static_cast<size_t>(i)] : key;
}

}  // namespace

bool npReadNodeLinkJSON(const char* path, NPgraphFile& out, NPdata* dataRef) {
  json_error_t error;
  json_t* root = json_load_file(path, JSON_REJECT_DUPLICATES, &error);
  if (!root) {
    std::string why = error.text;
    if (error.line > 0) why = "line " + std::to_string(error.line) + ": " + why;
    npGraphFileError(path, why, dataRef);
    return false;
  }
  const json_t* list = json_object_get(root, "nodes");
  const json_t* linkList = json_object_get(root, "links");
  if (!linkList) linkList = json_object_get(root, "edges");
  if (!json_is_array(list) || (linkList && !json_is_array(linkList))) {
    json_decref(root);
    npGraphFileError(path, "no node-link graph (a \"nodes\" list and a \"links\" or \"edges\" list)", dataRef);
    return false;
  }
  out.directed = json_is_true(json_object_get(root, "directed"));

  NPgraphTableBuild nodes;
  nodes.Column("id");
  std::unordered_map<std::string, size_t> byID;
  // Every entry keeps its place, for links that name ends by place.
  std::vector<std::string> ids;
  long long repeated = 0;
  size_t i;
  const json_t* node;
  json_array_foreach(list, i, node) {
    const json_t* idValue = json_is_object(node) ? json_object_get(node, "id") : node;
    std::string id = idValue ? npJSONText(idValue) : std::to_string(i);
    ids.push_back(id);
    if (id.empty() || !byID.try_emplace(id, i).second) {
      repeated++;
      continue;
    }
    nodes.NewRow();
    nodes.Set(0, id);
    if (!json_is_object(node)) continue;
    const char* key;
    const json_t* value;
    json_object_foreach(const_cast<json_t*>(node), key, value) {
      if (std::string_view(key) != "id") nodes.Set(nodes.Column(key), npJSONText(value));
    }
  }

  NPgraphTableBuild links;
  links.Column("source");
  links.Column("target");
  const json_t* link;
  json_array_foreach(linkList, i, link) {
    if (!json_is_object(link)) continue;
    links.NewRow();
    const json_t* source = json_object_get(link, "source");
    const json_t* target = json_object_get(link, "target");
    if (source) links.Set(0, npJSONEnd(source, byID, ids));
    if (target) links.Set(1, npJSONEnd(target, byID, ids));
    const char* key;
    const json_t* value;
    json_object_foreach(const_cast<json_t*>(link), key, value) {
      std::string_view k(key);
      if (k != "source" && k != "target") links.Set(links.Column(key), npJSONText(value));
    }
  }
  json_decref(root);
  nodes.Finish(out.nodes);
  links.Finish(out.links);
  npGraphFileRepeatedIDs(repeated, dataRef);
  return true;
}
