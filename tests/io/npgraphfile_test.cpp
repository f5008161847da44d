// Graph files opened with -f: each kind with its attributes, bad graphs in
// them, files that are no graph, and a large one.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "io/npimporttest.h"

namespace {

// The helpers work on Roots(), which begins at firstRoot. A test that imports several files into
// one scene moves firstRoot to the current root count before each import, so that the helpers see
// the newest pins only.
class GraphFileTest : public ImportTest {
 protected:
  // The links that start at a pin.
  static std::vector<NPnode*> LinksOf(const NPnode* pin) {
    std::vector<NPnode*> out;
    // A pin's child list may also hold links that belong to another pin. The parent test keeps the
    // ones that start here, so LinkCount counts a link once and not at both of its ends.
    for (int i = 0; i < pin->childCount; i++)
      if (pin->child[i]->type == kNodeLink && pin->child[i]->parent == pin) out.push_back(pin->child[i]);
    return out;
  }
  int LinkCount() const {
    int n = 0;
    for (NPnode* p : Roots()) n += static_cast<int>(LinksOf(p).size());
    return n;
  }
  NPnode* PinTitled(const std::string& prefix) const {
    // rfind with position 0 matches at the start only. A prefix is enough because attributes
    // follow the name, as in "alpha | score: 1.5". The first match wins, and no match gives null.
    for (NPnode* p : Roots())
      if (Title(p).rfind(prefix, 0) == 0) return p;
    return nullptr;
  }
};

// The same small graph in every kind: three nodes with a text and a number
// attribute, two weighted links with an attribute of their own.
struct NPkindCase {
  const char* name;
  const char* text;
  const char* firstTitle;  // the first node's title: its label, else its id (never another text column)
  const char* linkTitle;   // the title of the link from it
  bool placed;             // the file holds its own layout
};

// The expected titles differ where the kinds do: the .net text has no score or kind, so only the
// label and the weight remain. In the JSON text the second link names its ends by number while the
// ids are words, so 1 and 2 are places in the node list counted from 0: beta and gamma. Its
// "value" is shown as the weight.
const NPkindCase kKinds[] = {
    {"k.graphml",
     "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
     "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
     "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
     "<key id=\"l\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
     "<key id=\"s\" for=\"node\" attr.name=\"score\" attr.type=\"double\"/>\n"
     "<key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
     "<key id=\"r\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
     "<key id=\"t\" for=\"edge\" attr.name=\"since\" attr.type=\"double\"/>\n"
     "<graph edgedefault=\"undirected\">\n"
     "<node id=\"a\"><data key=\"x\">10</data><data key=\"y\">20</data><data key=\"l\">alpha</data>"
     "<data key=\"s\">1.5</data></node>\n"
     "<node id=\"b\"><data key=\"x\">-10</data><data key=\"y\">5</data><data key=\"l\">beta</data>"
     "<data key=\"s\">2</data></node>\n"
     "<node id=\"c\"><data key=\"x\">0</data><data key=\"y\">-5</data><data key=\"l\">gamma</data></node>\n"
     "<edge source=\"a\" target=\"b\"><data key=\"w\">2</data><data key=\"r\">friend</data>"
     "<data key=\"t\">2001</data></edge>\n"
     "<edge source=\"b\" target=\"c\"><data key=\"w\">0.5</data></edge>\n"
     "</graph></graphml>\n",
     "alpha | score: 1.5", "friend | weight: 2 | since: 2001", true},
    {"k.gml",
     "graph [\n directed 0\n"
     " node [ id 1 label \"alpha\" score 1.5 ]\n node [ id 2 label \"beta\" score 2 ]\n"
     " node [ id 3 label \"gamma\" ]\n"
     " edge [ source 1 target 2 weight 2 kind \"friend\" ]\n edge [ source 2 target 3 weight 0.5 ]\n]\n",
     "alpha | score: 1.5", "friend | weight: 2", false},
    {"k.net",
     "*Vertices 3\n1 \"alpha\" 0.9 0.8 0.3\n2 \"beta\" 0.4 0.5 0.6\n3 \"gamma\" 0.1 0.2 0.9\n"
     "*Edges\n1 2 2\n2 3 0.5\n",
     "alpha", "weight: 2", true},
    {"k.gexf",
     "<?xml version=\"1.0\"?>\n<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" "
     "version=\"1.3\"><graph defaultedgetype=\"undirected\">\n"
     "<attributes class=\"node\"><attribute id=\"0\" title=\"score\" type=\"float\"/></attributes>\n"
     "<attributes class=\"edge\"><attribute id=\"0\" title=\"kind\" type=\"string\">"
     "<default>none</default></attribute></attributes>\n<nodes>\n"
     "<node id=\"a\" label=\"alpha\"><attvalues><attvalue for=\"0\" value=\"1.5\"/></attvalues>"
     "<viz:color r=\"255\" g=\"0\" b=\"0\"/><viz:position x=\"10\" y=\"20\" z=\"0\"/><viz:size value=\"3\"/></node>\n"
     "<node id=\"b\" label=\"beta\"><attvalues><attvalue for=\"0\" value=\"2\"/></attvalues>"
     "<viz:color r=\"0\" g=\"0\" b=\"255\"/><viz:position x=\"-10\" y=\"5\" z=\"1\"/><viz:size value=\"1\"/></node>\n"
     "<node id=\"c\" label=\"gamma\"><viz:position x=\"0\" y=\"-5\" z=\"2\"/><viz:size value=\"1\"/></node>\n"
     "</nodes><edges>\n"
     "<edge source=\"a\" target=\"b\" weight=\"2\"><attvalues><attvalue for=\"0\" value=\"friend\"/></attvalues>"
     "</edge>\n<edge source=\"b\" target=\"c\" weight=\"0.5\"/>\n</edges></graph></gexf>\n",
     "alpha | score: 1.5", "friend | weight: 2", true},
    {"k.json",
     "{\"directed\": false, \"nodes\": [{\"id\": \"alpha\", \"score\": 1.5, \"group\": \"x\", \"club\": \"hi\"}, {\"id\": \"beta\","
     " \"score\": 2, \"group\": \"y\"}, {\"id\": \"gamma\", \"group\": \"x\"}], \"links\": [{\"source\": \"alpha\", \"target\": \"beta\", \"value\": 2, \"kind\": "
     "\"friend\"}, {\"source\": 1, \"target\": 2, \"value\": 0.5}]}\n",
     "alpha | score: 1.5 | group: x | club: hi", "friend | weight: 2", false},
};

TEST_F(GraphFileTest, EachKindBringsItsNodesLinksAttributesAndLayout) {
  for (const NPkindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    // All kinds load into the same scene. Clearing the messages and moving firstRoot keeps the
    // checks below on the file just read.
    posts.Clear();
    firstRoot = data->map.nodeRootCount;
    Import(c.name, c.text);
    std::vector<NPnode*> pins = Roots();
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(LinkCount(), 2);
    NPnode* alpha = PinTitled("alpha");
    NPnode* beta = PinTitled("beta");
    ASSERT_TRUE(alpha && beta);
    EXPECT_EQ(Title(alpha), c.firstTitle);
    std::vector<NPnode*> links = LinksOf(alpha);
    ASSERT_EQ(links.size(), 1u);
    // A link hangs under the pin it starts from, and its child 0 is the pin it ends at.
    EXPECT_EQ(npNodeChild(links[0], 0), beta);
    EXPECT_EQ(Title(links[0]), c.linkTitle);
    // In the GraphML text alpha is at 10,20 and beta at -10,5, so alpha must be the greater in
    // both x and y. Only the order is compared, which holds even if the layout is scaled.
    if (c.placed) {
      // The file's own places, in their order (all fit the ground as they are).
      EXPECT_GT(alpha->translate.x, beta->translate.x);
      EXPECT_GT(alpha->translate.y, beta->translate.y);
    }
    // Thin beside their pins, the heavier link the thicker.
    NPnode* light = LinksOf(beta).empty() ? nullptr : LinksOf(beta)[0];
    // Must come before the checks below, which read through the pointer.
    ASSERT_NE(light, nullptr);
    // The weights are 2 for alpha to beta and 0.5 for beta to gamma.
    EXPECT_GT(links[0]->ratio, light->ratio);
    // The heavier link must stay under a quarter of the smaller pin's scale; the lighter one is
    // then within it too.
    EXPECT_LT(links[0]->ratio, 0.25f * std::min(alpha->scale.x, beta->scale.x));
    EXPECT_GT(light->ratio, 0.0f);
    EXPECT_EQ(PostText("err"), "");
    // A group colours its pins and leaves them side by side.
    NPnode* gamma = PinTitled("gamma");
    ASSERT_NE(gamma, nullptr);
    // In the JSON text alpha and gamma are in group x and beta is in y. Roots() still held three
    // pins above, so the groups made no pins of their own.
    if (std::string(c.name) == "k.json") {
      EXPECT_EQ(alpha->colorIndex, gamma->colorIndex);
      EXPECT_NE(alpha->colorIndex, beta->colorIndex);
    }
  }
  // GEXF's own colours and sizes.
  std::vector<NPnode*> gexf;
  // This searches the whole scene, as the GEXF pins are older than firstRoot by now. The GraphML
  // and GML files made pins with the same title, so the red of 255 and blue of 0 from the
  // viz:color element pick out the right one.
  for (int i = 0; i < data->map.nodeRootCount; i++)
    if (Title(data->map.node[i]) == "alpha | score: 1.5" && data->map.node[i]->color.r == 255 &&
        data->map.node[i]->color.b == 0)
      gexf.push_back(data->map.node[i]);
  ASSERT_EQ(gexf.size(), 1u);
  // The file gives alpha a size of 3 and the other two nodes a size of 1.
  EXPECT_GT(gexf[0]->scale.x, 1.2f);
}

// Self links, repeated links, zero and negative weights, positions that are
// no numbers and ends that name no node: each is said, none stops the rest.
TEST_F(GraphFileTest, BadGraphsLoadWhatTheyCanAndSayTheRest) {
  // Of the four edges, 2 to 2 is a self link and is dropped, which leaves three. The edge 1 to 0
  // joins the same pins as 0 to 1, so it counts as a repeat although its direction is reversed,
  // and it is still made.
  Import("bad.gml",
       "graph [\n node [ id 0 label \"a\" x 1 y 2 ]\n node [ id 1 label \"b\" x 3 y 4 ]\n"
       " node [ id 2 label \"c\" x 5 y 6 ]\n"
       " edge [ source 0 target 1 weight 0 ]\n edge [ source 1 target 0 weight -3 ]\n"
       " edge [ source 2 target 2 weight 1 ]\n edge [ source 1 target 2 weight -1 ]\n]\n");
  ASSERT_EQ(Roots().size(), 3u);
  EXPECT_EQ(LinkCount(), 3);
  EXPECT_EQ(PostText("warn 6717"), "warn 6717 - import: 1 edges from a node to itself skipped");
  EXPECT_EQ(PostText("warn 6762"),
            "warn 6762 - import: 1 edges repeat two pins already linked, each drawn over the first");
  for (NPnode* p : Roots())
    for (NPnode* l : LinksOf(p)) {
      // The weights here are 0, -3 and -1, and each must still give a link of positive, finite
      // thickness.
      EXPECT_GT(l->ratio, 0.0f);
      EXPECT_TRUE(std::isfinite(l->ratio));
    }
  // The repeated link keeps its own weight.
  std::vector<NPnode*> fromA = LinksOf(PinTitled("a"));
  ASSERT_EQ(fromA.size(), 2u);
  EXPECT_EQ(Title(fromA[1]), "weight: -3");

  posts.Clear();
  firstRoot = data->map.nodeRootCount;
  // Four node elements make three pins, since the last repeats the id "a". The x values "NaN" and
  // "inf" are the two that count as no numbers, and the edge to "nobody" is the one that cannot be
  // linked.
  Import("nan.gexf",
       "<gexf><graph><nodes><node id=\"a\"><position x=\"NaN\" y=\"1\" z=\"0\"/></node>"
       "<node id=\"b\"><position x=\"inf\" y=\"2\" z=\"0\"/></node><node id=\"c\"><position x=\"3\" y=\"3\" z=\"0\"/>"
       "</node><node id=\"a\"/></nodes><edges><edge source=\"a\" target=\"nobody\"/><edge source=\"a\" "
       "target=\"c\"/></edges></graph></gexf>");
  ASSERT_EQ(Roots().size(), 3u);
  for (NPnode* p : Roots()) {
    // A NaN or infinity from the file must not reach the scene; the default takes its place.
    EXPECT_TRUE(std::isfinite(p->translate.x));
    EXPECT_TRUE(std::isfinite(p->translate.y));
  }
  EXPECT_EQ(LinkCount(), 1);
  EXPECT_EQ(PostText("warn 6712"), "warn 6712 - import: 2 values were not numbers, defaults used");
  EXPECT_EQ(PostText("warn 6718"), "warn 6718 - import: 1 edges could not be linked");
  EXPECT_EQ(PostText("warn 6761"), "warn 6761 - graph file: 1 nodes repeat an id, only the first of each is kept");

  // No links at all, and a node alone: pins, no complaint.
  posts.Clear();
  firstRoot = data->map.nodeRootCount;
  // The id is a number and there is no label, so the id written as text becomes the title.
  Import("one.json", "{\"nodes\": [{\"id\": 7}], \"links\": []}");
  ASSERT_EQ(Roots().size(), 1u);
  EXPECT_EQ(Title(Roots()[0]), "7");
  EXPECT_EQ(PostText("warn"), "");
}

TEST_F(GraphFileTest, MalformedFilesSayWhyAndLeaveTheSceneAlone) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;  // in the posted line
  };
  // Some texts break off in the middle and some are complete but hold no usable graph: bad.net has
  // an edge to vertex 9 of 2, and other.gexf has a different root element.
  const Case cases[] = {
      {"cut.graphml", "<?xml version=\"1.0\"?><graphml><graph><node id=\"a\"", ""},
      {"cut.gml", "graph [ node [ id 1 ", ""},
      {"bad.net", "*Vertices 2\n1 \"a\"\n*Edges\n1 9\n", ""},
      {"cut.gexf", "<gexf><graph><nodes><node id=\"a\">", "line 1"},
      {"other.gexf", "<html><body/></html>", "no <gexf> element"},
      {"cut.json", "{\"nodes\": [{\"id\": 1}", "line 1"},
      {"other.json", "{\"rows\": []}", "no node-link graph"},
      {"empty.json", "", ""},
  };
  // Taken once before the loop: no file here may add a node, so the count must be the same after
  // each of them.
  int nodes = data->map.nodeCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.Clear();
    Import(c.name, c.text);
    std::string line = PostText("err 6760 - cannot read the graph file ");
    EXPECT_NE(line, "");
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_EQ(data->map.nodeCount, nodes);
  }
  posts.Clear();
  // This file is never written, so the loader is called directly with the path. The message must
  // then carry the system's reason for the failed open.
  std::string missing = tmp / "absent.graphml";
  NPstdoutCapture quiet;
  npLoadAnyFile(missing.c_str(), data);
  EXPECT_NE(PostText("err 6760").find("No such file"), std::string::npos);
}

// A graph well past what the other tools show at once, read and built in
// seconds, every link made.
TEST_F(GraphFileTest, LargeGraphFileLoadsWhole) {
  // With n nodes the loop below writes n - 1 edges, 99999 in all.
  const int n = 100000;
  std::string text = "graph [\n";
  for (int i = 0; i < n; i++) text += " node [ id " + std::to_string(i) + " group " + std::to_string(i % 7) + " ]\n";
  // The target steps by 7919 and wraps at n: 0 links to 1, and 1 to 7920. No edge can be a self
  // link, as that would need i * 7918 + 1 to be a multiple of 100000, and it is odd. The largest
  // product, 99998 * 7919, is about 792 million and fits an int.
  for (int i = 0; i + 1 < n; i++)
    text += " edge [ source " + std::to_string(i) + " target " + std::to_string((i * 7919 + 1) % n) + " ]\n";
  text += "]\n";
  // steady_clock does not jump when the system time is set, so the difference is true elapsed
  // time.
  auto start = std::chrono::steady_clock::now();
  Import("large.gml", text);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(static_cast<int>(Roots().size()), n);
  std::string done = PostText("Import done: ");
  // Seven group values are in the file, yet "0 groups" is expected: in a graph file a group does
  // not become a pin of its own. Only the start of the line is compared, so what follows the
  // counts may vary.
  EXPECT_EQ(done.rfind("Import done: 100000 pins, 0 groups, ", 0), 0u) << done;
  EXPECT_EQ(PostText("err"), "");
  // An upper bound for the whole Import call, not a measure of its usual time.
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
