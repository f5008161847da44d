// GEXF through libxml2: declared attributes with their defaults, labels,
// and the file's own look (viz:position, viz:color, viz:size) as the
// columns the import maps by name.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "graph/npgraphfileint.h"

namespace {

bool npIsElement(const xmlNode* n, const char* name) {
  // The type is tested first because some other kinds of node have no name to compare. libxml2
  // keeps a namespace prefix apart from the name, so "position" matches <viz:position>.
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// An attribute's text, empty when absent.
std::string npAttr(const xmlNode* n, const char* name) {
  // xmlGetProp returns a copy that the caller must free. An attribute that is there but empty
  // looks the same to callers as an absent one.
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

const xmlNode* npChild(const xmlNode* n, const char* name) {
  // Looks at direct children only and takes the first match. A null n gives null, so lookups can
  // be chained.
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (npIsElement(c, name)) return c;
  return nullptr;
}

struct NPgexfAttribute {
  size_t column;
  std::string fallback;  // the declared default
};

// Declared attributes of one class ("node" or "edge"), by their id.
void npGexfDeclared(const xmlNode* graph, const char* cls, NPgraphTableBuild& t,
                    std::unordered_map<std::string, NPgexfAttribute>& out, std::vector<NPgexfAttribute>& order) {
  for (const xmlNode* a = graph->children; a; a = a->next) {
    if (!npIsElement(a, "attributes") || npAttr(a, "class") != cls) continue;
    for (const xmlNode* d = a->children; d; d = d->next) {
      if (!npIsElement(d, "attribute")) continue;
      std::string id = npAttr(d, "id");
      std::string title = npAttr(d, "title");
      // The title names the column, with the id standing in when there is none. Two declarations
      // with one title share a column.
      if (title.empty()) title = id;
      const xmlNode* def = npChild(d, "default");
      std::string fallback;
      if (def) {
        xmlChar* text = xmlNodeGetContent(def);
        if (text) fallback = reinterpret_cast<const char*>(text);
        xmlFree(text);
      }
      NPgexfAttribute attr{t.Column(title), fallback};
      // For a repeated id the first declaration keeps the lookup, but order takes each one, so a
      // later one's default can still fill its column.
      out.try_emplace(id, attr);
      order.push_back(attr);
    }
  }
}

// The attvalues of one node or edge, then the defaults of what it lacks.
void npGexfValues(const xmlNode* n, const std::unordered_map<std::string, NPgexfAttribute>& declared,
                  const std::vector<NPgexfAttribute>& order, NPgraphTableBuild& t) {
  // A value whose key was not declared is skipped. Where two values name the same column, the
  // first with text stays.
  for (const xmlNode* v = npChild(n, "attvalues") ? npChild(n, "attvalues")->children : nullptr; v; v = v->next) {
    if (!npIsElement(v, "attvalue")) continue;
    std::string key = npAttr(v, "for");
    if (key.empty()) key = npAttr(v, "id");
    auto it = declared.find(key);
    if (it != declared.end()) t.Set(it->second.column, npAttr(v, "value"));
  }
  // Defaults come after the values because Set does not replace text: put in first, a default
  // would shut out the real value. An attribute given with an empty value gets the default too.
  for (const NPgexfAttribute& a : order)
    if (!a.fallback.empty() && !t.Has(a.column)) t.Set(a.column, a.fallback);
}

std::string npHexByte(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Text that is no number, a negative number and NaN all become 0; the negated test is what
  // catches NaN. Together with the cap at 255 this keeps the result to two digits, all that hex
  // has room for: "127.6" gives "80", "300" gives "ff".
  if (end == text.c_str() || !(v >= 0)) v = 0;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(std::lround(std::fmin(v, 255.0))));
  return hex;
}

void npGexfNode(const xmlNode* n, NPgraphTableBuild& t, const std::unordered_map<std::string, NPgexfAttribute>& declared,
                const std::vector<NPgexfAttribute>& order) {
  std::string label = npAttr(n, "label");
  // Set ahead of the attvalues, so the node's own label wins over a declared attribute titled
  // "label".
  if (!label.empty()) t.Set(t.Column("label"), label);
  npGexfValues(n, declared, order, t);
  // The look comes last: a declared attribute titled "x", "color" or "size", or its default,
  // already holds the cell and keeps it. These columns are made only once a node has such an
  // element.
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (npIsElement(c, "position")) {
      for (const char* axis : {"x", "y", "z"}) {
        std::string v = npAttr(c, axis);
        if (!v.empty()) t.Set(t.Column(axis), v);
      }
    } else if (npIsElement(c, "color")) {
      std::string hex = npAttr(c, "hex");
      // Used when there is no ready hex text: r 255, g 128, b 0 gives "#ff8000". A missing channel
      // counts as 0.
      if (hex.empty()) hex = "#" + npHexByte(npAttr(c, "r")) + npHexByte(npAttr(c, "g")) + npHexByte(npAttr(c, "b"));
      t.Set(t.Column("color"), hex);
    } else if (npIsElement(c, "size")) {
      t.Set(t.Column("size"), npAttr(c, "value"));
    }
  }
}

}  // namespace

bool npReadGEXF(const char* path, NPgraphFile& out, NPdata* dataRef) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    npGraphFileError(path, "out of memory", dataRef);
    return false;
  }
  // No network, no messages of libxml2's own on stderr: the reason is posted.
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, path, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                                           XML_PARSE_HUGE | XML_PARSE_NOBLANKS);
  if (!doc) {
    // The error belongs to the parser context, so its message and line are copied into why before
    // the context is freed.
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string why = e && e->message ? e->message : "not an XML file";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (e && e->line > 0) why = "line " + std::to_string(e->line) + ": " + why;
    xmlFreeParserCtxt(ctxt);
    npGraphFileError(path, why, dataRef);
    return false;
  }
  // The document outlives its parser context, but graph and the node pointers below point into the
  // document, so that is freed only after the last link is read.
  xmlFreeParserCtxt(ctxt);
  const xmlNode* root = xmlDocGetRootElement(doc);
  const xmlNode* graph = root && npIsElement(root, "gexf") ? npChild(root, "graph") : nullptr;
  if (!graph) {
    xmlFreeDoc(doc);
    npGraphFileError(path, "no <gexf> element with a <graph> in it", dataRef);
    return false;
  }
  out.directed = npAttr(graph, "defaultedgetype") != "undirected";

  NPgraphTableBuild nodes;
  nodes.Column("id");
  std::unordered_map<std::string, NPgexfAttribute> nodeAttrs;
  std::vector<NPgexfAttribute> nodeOrder;
  npGexfDeclared(graph, "node", nodes, nodeAttrs, nodeOrder);
  std::unordered_set<std::string> ids;
  long long repeated = 0;
  // Nodes nested in nodes (a hierarchy) are nodes of the graph all the same.
  std::vector<const xmlNode*> lists;
  if (const xmlNode* list = npChild(graph, "nodes")) lists.push_back(list);
  // The list grows while it is walked, so it goes by index; the inner loop holds node pointers,
  // which a push_back does not disturb. Nested nodes follow the whole outer list: A holding B,
  // then C, gives the rows A, C, B.
  for (size_t i = 0; i < lists.size(); i++)
    for (const xmlNode* n = lists[i]->children; n; n = n->next) {
      if (!npIsElement(n, "node")) continue;
      std::string id = npAttr(n, "id");
      // Checked before NewRow, so a node passed over here leaves no row and the ids in the table
      // stay unique.
      if (id.empty() || !ids.insert(id).second) {
        repeated++;
        continue;
      }
      nodes.NewRow();
      nodes.Set(0, id);
      npGexfNode(n, nodes, nodeAttrs, nodeOrder);
      if (const xmlNode* inner = npChild(n, "nodes")) lists.push_back(inner);
    }

  NPgraphTableBuild links;
  links.Column("source");
  links.Column("target");
  std::unordered_map<std::string, NPgexfAttribute> edgeAttrs;
  std::vector<NPgexfAttribute> edgeOrder;
  npGexfDeclared(graph, "edge", links, edgeAttrs, edgeOrder);
  if (const xmlNode* list = npChild(graph, "edges"))
    for (const xmlNode* e = list->children; e; e = e->next) {
      if (!npIsElement(e, "edge")) continue;
      links.NewRow();
      // The ends are copied as written and not checked against ids, so a row may name a node that
      // the node table lacks.
      links.Set(0, npAttr(e, "source"));
      links.Set(1, npAttr(e, "target"));
      // The edge's own weight and label go in before its attvalues, so they win over declared
      // attributes with those titles.
      for (const char* name : {"weight", "label"}) {
        std::string v = npAttr(e, name);
        if (!v.empty()) links.Set(links.Column(name), v);
      }
      npGexfValues(e, edgeAttrs, edgeOrder, links);
    }
  xmlFreeDoc(doc);
  nodes.Finish(out.nodes);
  links.Finish(out.links);
  npGraphFileRepeatedIDs(repeated, dataRef);
  return true;
}
