// Importing plain data tables and edge lists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/npfileset.h"
#include "io/csv/npfile.h"
#include "io/csv/npimport.h"
#include "io/npimporttest.h"
#include "io/npiotest.h"
#include "scene/nptag.h"

namespace {

//------------------------------------------------------------------------------
// Headers, mapping and delimiters

TEST_F(ImportTest, ColumnsMapByNameAliasCaseOrExplicitMap) {
  struct Case {
    const char* name;
    const char* importMap;
    const char* text;
    const char* mapping;  // the posted mapping line
  };
  const Case cases[] = {
      {"case.csv", "", "Name,X,Y,Z\nA,1,2,3\n", "Import: 1 rows, x=X y=Y z=Z label=Name"},
      {"geo.csv", "", "city;Longitude;lat;elevation\nRome;12.5;41.9;21\n",
       "Import: 1 rows, lon=Longitude lat=lat alt=elevation label=city"},
      {"tabs.tsv", "", "who\tvalue\tshape\tcolour\nann\t3\tcube\t#ff0000\n",
       "Import: 1 rows, color=colour size=value shape=shape label=who, laid out on the grid"},
      {"explicit.csv", "x=easting,y=northing,color=class", "easting,northing,class,note\n5,6,a,hi\n",
       "Import: 1 rows, x=easting y=northing color=class label=note"},
      {"numbers.csv", "", "foo,bar\n1,2\n", "Import: 1 rows, no columns mapped, 2 kept in tags, laid out on the grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.Clear();
    ASSERT_EQ(npImportSetColumnMap(c.importMap, data), 1);
    Import(c.name, c.text);
    EXPECT_EQ(PostText("Import: ").substr(0, std::string(c.mapping).size()), c.mapping);
  }
  // Each table made one pin; the last kept both columns in its tag.
  std::vector<NPnode*> roots = Roots();
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(Title(roots[0]), "A");
  EXPECT_FLOAT_EQ(roots[0]->translate.y, 2.0f);
  EXPECT_FLOAT_EQ(roots[1]->translate.x, 12.5f);
  EXPECT_FLOAT_EQ(roots[1]->translate.y, 41.9f);
  EXPECT_EQ(roots[2]->geometry, 1);  // cube
  EXPECT_EQ(roots[2]->color.r, 255);
  EXPECT_EQ(roots[2]->color.g, 0);
  EXPECT_EQ(Title(roots[3]), "hi");
  EXPECT_FLOAT_EQ(roots[3]->translate.x, 5.0f);
  EXPECT_EQ(Title(roots[4]), "foo: 1 | bar: 2");
  // A role the importer does not know is refused and leaves the map as it was.
  EXPECT_EQ(npImportSetColumnMap("colr=class", data), 0);
  EXPECT_NE(Post("err 6707 - import map item 'colr=class'"), nullptr);
}

TEST_F(ImportTest, CategoriesGetDistinctColoursNumbersARamp) {
  Import("cat.csv", "name,color\na,red\nb,blue\nc,red\nd,green\n");
  std::vector<NPnode*> pins = Roots();
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_EQ(pins[0]->colorIndex, pins[2]->colorIndex);
  EXPECT_NE(pins[0]->colorIndex, pins[1]->colorIndex);
  EXPECT_NE(pins[1]->colorIndex, pins[3]->colorIndex);
  EXPECT_NE(pins[0]->colorIndex, pins[3]->colorIndex);

  firstRoot = data->map.nodeRootCount;
  Import("ramp.csv", "name,color,size\nlow,-5,1\nmid,0.5,2\nhigh,100,3\n");
  pins = Roots();
  ASSERT_EQ(pins.size(), 3u);
  // The ramp runs from blue at the minimum to red at the maximum.
  EXPECT_GT(pins[0]->color.b, 200);
  EXPECT_LT(pins[0]->color.r, 50);
  EXPECT_GT(pins[2]->color.r, 200);
  EXPECT_LT(pins[2]->color.b, 50);
  EXPECT_LT(pins[0]->scale.x, pins[1]->scale.x);
  EXPECT_LT(pins[1]->scale.x, pins[2]->scale.x);
}

TEST_F(ImportTest, QuotingBomCrlfAndDelimitersInsideQuotes) {
  // A BOM, CRLF line ends, and a quoted name with the delimiter, a doubled
  // quote and a line break.
  Import("quoted.csv",
         "\xEF\xBB\xBFname;x;y\r\n"
         "\"Smith; \"\"J\"\"\r\nsecond line\";10;20\r\n"
         "plain;30;40\r\n");
  std::vector<NPnode*> pins = Roots();
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(Title(pins[0]), "Smith; 'J'  second line");
  EXPECT_FLOAT_EQ(pins[0]->translate.x, 10.0f);
  EXPECT_EQ(Title(pins[1]), "plain");
  EXPECT_FLOAT_EQ(pins[1]->translate.y, 40.0f);
  EXPECT_EQ(Post("warn 6710"), nullptr);
}

//------------------------------------------------------------------------------
// Hierarchies, groups and edge lists

TEST_F(ImportTest, ParentColumnBuildsTreesAndBreaksCycles) {
  // Children listed before their parents, a missing parent, and a cycle.
  Import("tree.csv",
         "id,parent,name\n"
         "4,2,grandchild\n2,1,child\n1,,root\n3,1,sibling\n"
         "7,99,orphan\n"
         "5,6,loopA\n6,5,loopB\n");
  std::vector<NPnode*> roots = Roots();
  ASSERT_EQ(roots.size(), 3u);  // root, orphan, one row of the cycle
  NPnode* root = roots[0];
  EXPECT_EQ(Title(root), "root");
  ASSERT_EQ(root->childCount, 2);
  EXPECT_EQ(Title(root->child[0]), "child");
  EXPECT_EQ(Title(root->child[1]), "sibling");
  ASSERT_EQ(root->child[0]->childCount, 1);
  EXPECT_EQ(Title(root->child[0]->child[0]), "grandchild");
  EXPECT_EQ(root->child[0]->child[0]->recordID, 4);
  EXPECT_EQ(Title(roots[1]), "orphan");
  EXPECT_EQ(roots[2]->childCount, 1);
  EXPECT_EQ(PostText("warn 6714"), "warn 6714 - import: 1 rows name a missing parent and became roots");
  EXPECT_EQ(PostText("warn 6715"), "warn 6715 - import: 1 rows sat in parent cycles and became roots");
}

TEST_F(ImportTest, GroupsBecomePinsWithTheirRowsAsChildren) {
  std::string text = "name,x,y,category\n";
  for (int i = 0; i < 600; i++) text += "p" + std::to_string(i) + "," + std::to_string(i % 50) + ",1," + (i % 3 ? "a" : "b") + "\n";
  Import("groups.csv", text);
  std::vector<NPnode*> roots = Roots();
  // Group a has 400 rows, b 200: all fit under one pin each.
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(Title(roots[0]), "b");
  EXPECT_EQ(roots[0]->childCount, 200);
  EXPECT_EQ(roots[1]->childCount, 400);
  // Children keep their data position relative to the group's centre.
  NPnode* first = roots[0]->child[0];
  EXPECT_FLOAT_EQ(first->translate.x + roots[0]->translate.x, 0.0f);
  EXPECT_EQ(first->colorIndex, roots[0]->child[1]->colorIndex);
}

TEST_F(ImportTest, EdgeListLinksNodesOfAnEarlierTableAndMakesMissingPins) {
  Import("nodes.csv", "id,name\n1,one\n2,two\n3,three\n");
  ASSERT_EQ(Roots().size(), 3u);
  int before = data->map.nodeCount;
  Import("edges.csv", "from,to,weight\n1,2,0.5\n2,3,1\nthree,9,2\n4,4,1\n");
  std::vector<NPnode*> roots = Roots();
  // Pin 9 was missing and is made; the self edge 4-4 makes pin 4 and no link.
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(Title(roots[3]), "9");
  EXPECT_EQ(data->map.nodeCount, before + 2 + 3);
  ASSERT_EQ(roots[0]->childCount, 1);
  NPnode* link = roots[0]->child[0];
  EXPECT_EQ(link->type, kNodeLink);
  EXPECT_EQ(link->child[0], roots[1]);
  EXPECT_EQ(Title(link), "weight: 0.5");
  // "three" is the label of pin 3.
  EXPECT_EQ(roots[2]->child[roots[2]->childCount - 1]->child[0], roots[3]);
  EXPECT_EQ(PostText("warn 6717"), "warn 6717 - import: 1 edges from a node to itself skipped");
}

//------------------------------------------------------------------------------
// Round trip and bad files

TEST_F(ImportTest, ImportedScenesSaveAsASetAndReloadIdentically) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* title;  // one tag title the set must keep
  };
  const Case cases[] = {
      {"points with groups",
       {{"cities.csv", "name,x,y,z,category,value,country\n"
                       "Oslo,10,60,1,north,5,NO\nRome,12,42,2,south,9,IT\nLima,-77,-12,3,south,1,PE\n"}},
       "Rome | country: IT"},
      {"tree", {{"tree.csv", "id,parent,name\n1,,top\n2,1,left\n3,1,right\n4,3,leaf\n"}}, "leaf"},
      {"graph",
       {{"nodes.csv", "id,name\n1,a\n2,b\n3,c\n"}, {"edges.csv", "source,target,label\n1,2,ab\n2,3,bc\nc,d,cd\n"}},
       "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data = npNewTestData();
    npImportForgetKeys();
    std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/", tmp.path().c_str());
    for (const auto& [name, text] : c.files) Import(name, text);
    ASSERT_GT(npSaveFileSet("kelp0009", data), 0);
    std::string first = npReadText(tmp / "kelp0009node.csv");
    std::string tags = npReadText(tmp / "kelp0009tag.csv");
    EXPECT_NE(tags.find(c.title), std::string::npos);

    data = npNewTestData();
    std::snprintf(data->io.csvPath, sizeof(data->io.csvPath), "%s/", tmp.path().c_str());
    {
      NPstdoutCapture quiet;
      npLoadFileSet("kelp0009", data);
    }
    ASSERT_GT(npSaveFileSet("kelp0010", data), 0);
    // Tag rows follow the node ids, which are new: compare them unnumbered.
    auto tagRows = [](const std::string& text) {
      std::vector<std::string> rows;
      for (const std::string& line : npSplitLines(text)) rows.push_back(line.substr(line.find(',') + 1));
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(tagRows(npReadText(tmp / "kelp0010tag.csv")), tagRows(tags));
    // The node rows match but for the ids (id, data of links, parent, child),
    // which are handed out anew.
    std::vector<std::string> a = npSplitLines(first), b = npSplitLines(npReadText(tmp / "kelp0010node.csv"));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 1; i < a.size(); i++) {
      std::vector<std::string> fa = npSplitFields(a[i]), fb = npSplitFields(b[i]);
      ASSERT_EQ(fa.size(), fb.size());
      for (size_t f = 0; f < fa.size(); f++) {
        if (f != 0 && f != 2 && f != 4 && f != 6) {
          EXPECT_EQ(fa[f], fb[f]) << "row " << i << " column " << f;
        }
      }
    }
  }
}

TEST_F(ImportTest, BadRowsAreSkippedAndSaid) {
  std::string big(10 * 1024 * 1024, 'w');
  Import("bad.csv",
         "name,x,y\n"
         "ok1,1,2\n"
         "ragged,1\n"                // line 3: too few fields
         "ok2,abc,3\n"               // not a number
         "\"" + big + "\",4,5\n"     // a 10 MiB label
         "bin\x01\x02,6,7\n"
         "too,many,fields,here\n"    // line 7
         "\"open quote,8,9\n"        // line 8: never closed
         "ok3,10,11\n");
  std::vector<NPnode*> pins = Roots();
  ASSERT_EQ(pins.size(), 5u);
  EXPECT_EQ(Title(pins[0]), "ok1");
  EXPECT_FLOAT_EQ(pins[1]->translate.x, 0.0f);
  EXPECT_EQ(Title(pins[2]).size(), static_cast<size_t>(kNPtagTitleMax));
  EXPECT_EQ(Title(pins[4]), "ok3");
  EXPECT_EQ(PostText("warn 6710"), "warn 6710 - import skipped 2 rows with a wrong field count (first at line 3)");
  EXPECT_EQ(PostText("warn 6711"), "warn 6711 - import skipped 1 rows with an unclosed quote (first at line 8)");
  EXPECT_EQ(PostText("warn 6712"), "warn 6712 - import: 1 values were not numbers, defaults used");
}

// 2027-01-02: a shape number beyond any int was cast before its range was
// checked (undefined; seen with -fsanitize=float-cast-overflow).
TEST_F(ImportTest, ShapeNumbersOutsideTheShapesKeepTheDefault) {
  Import("shapes.csv", "name,shape\nplain,\nhuge,1e30\nlow,-1e30\nbig,3e9\nneg,-2\ntwo,2\nhalf,-0.5\ncube,cube\n");
  std::vector<NPnode*> pins = Roots();
  ASSERT_EQ(pins.size(), 8u);
  int fallback = pins[0]->geometry;
  const struct {
    size_t pin;
    int geometry;
  } cases[] = {{1, fallback}, {2, fallback}, {3, fallback}, {4, fallback}, {5, 2}, {6, 0}, {7, 1 /* cube */}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Title(pins[c.pin]));
    EXPECT_EQ(pins[c.pin]->geometry, c.geometry);
  }
}

TEST_F(ImportTest, HeaderOnlyTableSaysSo) {
  Import("header.csv", "\n\nname,x,y\n");
  EXPECT_TRUE(Roots().empty());
  EXPECT_NE(Post("warn 6709 - the table holds a header and no rows"), nullptr);
}

}  // namespace

namespace {

// Random tables of the characters that steer the parser: every one parses
// and imports without a fault, whatever it holds (run it under the
// sanitizers to see reads past the mapped file).
TEST_F(ImportTest, RandomTablesNeverFault) {
  static const char kAlphabet[] = {'a', 'Z', '1', '9', '.', '-', '+', 'e', ',', ';', '\t', '"', '"', '\n',
                                   '\r', '#', ' ', '\0', '\x01', '\xff', '\xef', '\xbb', '\xbf'};
  std::mt19937 rng(17);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string path = tmp / "random.csv";
  for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; round++) {
    std::string text = "name,x,parent,source\n";
    size_t length = rng() % 600;
    for (size_t i = 0; i < length; i++) text.push_back(kAlphabet[rng() % sizeof kAlphabet]);
    npWriteFile(path, text);
    EXPECT_GE(npImportParseOnly(path.c_str(), 1 + static_cast<int>(rng() % 3)), 0);
    if (round % 8 == 0) {
      NPstdoutCapture quiet;
      npLoadAnyFile(path.c_str(), data);
      ASSERT_EQ(data->io.fileLoading, 0);
    }
  }
}

}  // namespace
