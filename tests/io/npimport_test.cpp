// Importing plain data tables and edge lists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/npfileset.h"
#include "io/csv/npfile.h"
#include "io/csv/npimport.h"
#include "io/npimportdump.h"
#include "io/npimporttest.h"
#include "io/npiotest.h"
#include "scene/nptag.h"

#include <unistd.h>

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
  EXPECT_EQ(Title(roots[3]), "hi | class: a");  // a column shown only as colour is in the text too
  EXPECT_FLOAT_EQ(roots[3]->translate.x, 5.0f);
  EXPECT_EQ(Title(roots[4]), "foo: 1 | bar: 2");
  // A role the importer does not know is refused and leaves the map as it was.
  EXPECT_EQ(npImportSetColumnMap("colr=class", data), 0);
  EXPECT_NE(Post("err 6707 - import map item 'colr=class'"), nullptr);
}

TEST_F(ImportTest, EarthquakeColumnsMapAsMeantAndDatesStayText) {
  struct Case {
    const char* name;
    const char* importMap;
    const char* text;
    const char* mapping;
    const char* title;  // of the first pin
  };
  const Case cases[] = {
      {"quakes.csv", "",
       "time,latitude,longitude,depth,mag,place,type\n"
       "2024-01-02T03:04:05.678Z,-20.5,170,33.5,4.7,\"10 km N of Isangel, Vanuatu\",earthquake\n",
       "Import: 1 rows, lon=longitude lat=latitude alt=-depth size=mag label=place, 2 kept in tags",
       "10 km N of Isangel, Vanuatu | time: 2024-01-02T03:04:05.678Z | type: earthquake | depth: 33.5 | mag: 4.7"},
      {"both.csv", "", "alt,depth,lat,lon\n3,5,1,2\n", "Import: 1 rows, lon=lon lat=lat alt=alt (over depth), 1 kept",
       "depth: 5 | alt: 3"},
      {"dated.csv", "", "when,what,n\n2024-05-01,hello,3\n", "Import: 1 rows, label=what, 2 kept", "hello | when: 2024-05-01 | n: 3"},
      {"described.csv", "", "day,description\n12:30:00,quiet\n", "Import: 1 rows, label=description", "quiet | day: 12:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.Clear();
    firstRoot = data->map.nodeRootCount;
    ASSERT_EQ(npImportSetColumnMap(c.importMap, data), 1);
    Import(c.name, c.text);
    EXPECT_EQ(PostText("Import: ").substr(0, std::string(c.mapping).size()), c.mapping);
    ASSERT_EQ(Roots().size(), 1u);
    EXPECT_EQ(Title(Roots()[0]), c.title);
  }
  // The depth went down, scaled to a quarter of the map's width (at least
  // 10 degrees), and stays below the ground; the altitude beside it wins.
  firstRoot = data->map.nodeRootCount - 4;
  EXPECT_FLOAT_EQ(Roots()[0]->translate.z, -2.5f);
  EXPECT_EQ(Roots()[0]->triggerLo.z, 0);
  EXPECT_FLOAT_EQ(Roots()[1]->translate.z, 2.5f);
  EXPECT_NE(Roots()[1]->triggerLo.z, 0);
}

// The guide shows the earthquake example's lines as the import posts them.
TEST_F(ImportTest, TheGuidesEarthquakeExampleMapsAsItSays) {
  const char* source = std::getenv("KELP_TEST_SOURCE");
  std::string root = source ? source : ".";
  std::string guide = npReadText(root + "/docs/import.md");
  {
    NPstdoutCapture quiet;
    npLoadAnyFile((root + "/docs/examples/quakes.csv").c_str(), data);
  }
  ASSERT_EQ(Roots().size(), 10u);
  std::vector<std::string> shown = {PostText("Import: 10 rows"), PostText("Import: longitudes"),
                                    PostText("Import: depth scaled"), Title(Roots()[0])};
  for (const std::string& line : shown) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(line.empty());
    EXPECT_NE(guide.find("    " + line + "\n"), std::string::npos);
  }
}

TEST_F(ImportTest, RowsFollowTheirTimeOnlyWhenAsked) {
  const std::string text = "when,name\n2024-03-01T10:00:00+02:00,c\n2024-03-01,a\n2024-03-01T07:59:00Z,b\nnever,d\n";
  for (const char* map : {"", "time=when"}) {
    SCOPED_TRACE(map);
    firstRoot = data->map.nodeRootCount;
    ASSERT_EQ(npImportSetColumnMap(map, data), 1);
    Import("times.csv", text);
    std::string order;
    for (NPnode* pin : Roots()) order += Title(pin).substr(0, 1);
    // 10:00+02:00 is 08:00 UTC, after b's 07:59; a date alone is its midnight.
    EXPECT_EQ(order, *map ? "abcd" : "cabd");
    // Pins keep their file row as their record.
    EXPECT_EQ(Roots()[0]->recordID, *map ? 2 : 1);
  }
}

// Tables nobody here wrote, reduced to the line that went wrong.
TEST_F(ImportTest, FilesFromElsewhereLoadWhole) {
  struct Case {
    const char* name;
    const char* text;
    size_t pins;
    const char* post;  // a line the import posts, or null
    std::function<void(const std::vector<NPnode*>&)> check;
  };
  const Case cases[] = {
      {"quakes360.csv", "lat,long,mag\n-20,165,4\n-25,175,5\n-30,188,6\n", 3, "Import: longitudes 165 to 188",
       [](const std::vector<NPnode*>& p) {
         EXPECT_FLOAT_EQ(p[1]->translate.x - p[0]->translate.x, 10.0f);
         EXPECT_FLOAT_EQ(p[2]->translate.x - p[1]->translate.x, 13.0f);
       }},
      {"antimeridian.csv", "lat,lon\n1,179\n2,-179\n3,178.5\n", 3, "Import: longitudes 178.5 to 181",
       [](const std::vector<NPnode*>& p) { EXPECT_FLOAT_EQ(p[1]->translate.x - p[0]->translate.x, 2.0f); }},
      {"world.csv", "lat,lon\n1,-170\n2,0\n3,170\n", 3, nullptr,
       [](const std::vector<NPnode*>& p) { EXPECT_FLOAT_EQ(p[0]->translate.x, -170.0f); }},
      {"decimal.csv", "name;lon;lat\nRome;12,5;41,9\n", 1, nullptr,
       [](const std::vector<NPnode*>& p) { EXPECT_FLOAT_EQ(p[0]->translate.x, 12.5f); }},
      {"words.csv", "name,size\na,big\nb,small\n", 2,
       "warn 6722 - import: column 'size' for size holds no numbers, defaults used", nullptr},
      {"distro.csv",
       "version,codename,series,created,release,eol\n1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n"
       "14,Forky,forky,2023-06-10\n",
       2, nullptr, [](const std::vector<NPnode*>& p) { EXPECT_EQ(Title(p[1]), "Forky | version: 14 | series: forky | created: 2023-06-10"); }},
      {"commented.csv", "# made by hand\n#\nname,x\na,1\n", 1, nullptr,
       [](const std::vector<NPnode*>& p) { EXPECT_EQ(Title(p[0]), "a"); }},
      {"rnames.csv", "\"\",name,value\n\"7\",a,3\n\"8\",b,4\n", 2, "Import: 2 rows, size=value label=name id=id",
       [](const std::vector<NPnode*>& p) { EXPECT_EQ(p[1]->recordID, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.Clear();
    firstRoot = data->map.nodeRootCount;
    Import(c.name, c.text);
    std::vector<NPnode*> pins = Roots();
    ASSERT_EQ(pins.size(), c.pins);
    if (c.post) {
      EXPECT_NE(Post(c.post), nullptr) << c.post;
    }
    EXPECT_EQ(Post("warn 6710"), nullptr);
    if (c.check) c.check(pins);
  }
}

TEST_F(ImportTest, ABadMapItemIsRefusedAloneAndTheRestKept) {
  EXPECT_EQ(npImportSetColumnMap("colr=class,x=easting", data), 0);
  EXPECT_NE(Post("err 6707 - import map item 'colr=class'"), nullptr);
  Import("survey.csv", "easting,class\n5,a\n");
  EXPECT_EQ(PostText("Import: ").rfind("Import: 1 rows, x=easting label=class", 0), 0u);
}

TEST_F(ImportTest, ASplitGroupIsSaidAndTheLegendTellsTheMapping) {
  std::string text = "name,group,size\n";
  for (int i = 0; i < 1100; i++) text += "p" + std::to_string(i) + "," + (i % 10 ? "many" : "few") + "," + std::to_string(i % 7) + "\n";
  Import("split.csv", text);
  EXPECT_EQ(PostText("warn 6723"),
            "warn 6723 - import: 1 groups over 512 rows are split over several group pins of the same name (first "
            "'many': 990 rows in 2 pins)");
  const NPlegend& legend = data->map.legend;
  ASSERT_EQ(legend.colorKind, kNPlegendColorCategories);
  EXPECT_STREQ(legend.colorColumn, "group");
  ASSERT_EQ(legend.categoryCount, 2);
  EXPECT_STREQ(legend.category[0].name, "few");
  EXPECT_EQ(legend.category[1].count, 990);
  EXPECT_EQ(legend.category[0].color[0], Roots()[0]->color.r);
  EXPECT_STREQ(legend.sizeColumn, "size");
  EXPECT_EQ(legend.sizeMax, 6.0);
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
         "ragged,1\n"                // line 3: y left out, padded
         "ok2,abc,3\n"               // not a number
         "\"" + big + "\",4,5\n"     // a 10 MiB label
         "bin\x01\x02,6,7\n"
         "too,many,fields,here\n"    // line 7
         "\"open quote,8,9\n"        // line 8: never closed
         "ok3,10,11\n");
  std::vector<NPnode*> pins = Roots();
  ASSERT_EQ(pins.size(), 6u);
  EXPECT_EQ(Title(pins[0]), "ok1");
  EXPECT_EQ(Title(pins[1]), "ragged");
  EXPECT_FLOAT_EQ(pins[1]->translate.y, 0.0f);  // the empty y takes the default
  EXPECT_FLOAT_EQ(pins[2]->translate.x, 0.0f);
  EXPECT_EQ(Title(pins[3]).size(), static_cast<size_t>(kNPtagTitleMax));
  EXPECT_EQ(Title(pins[5]), "ok3");
  EXPECT_EQ(PostText("warn 6710"), "warn 6710 - import skipped 1 rows with a wrong field count (first at line 7)");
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

//------------------------------------------------------------------------------
// The scene build on several threads, a changing file and the node limit

// Tables that take every path of the scene build: pins placed and on the
// grid, groups placed and on spheres (one over the child limit), trees with
// missing parents, cycles and a full parent, colours of each kind, shapes,
// ids that are no numbers and an edge list naming them.
std::vector<std::pair<std::string, std::string>> npBuildFixtures() {
  std::vector<std::pair<std::string, std::string>> f;
  f.push_back({"cities.csv", "name,x,y,z,category,value,country\n"
                             "Oslo,10,60,1,north,5,NO\nRome,12,42,2,south,9,IT\nLima,-77,-12,3,south,1,PE\n"});
  f.push_back({"tree.csv", "id,parent,name\n4,2,grandchild\n2,1,child\n1,,root\n3,1,sibling\n7,99,orphan\n"
                           "5,6,loopA\n6,5,loopB\nk1,,keyed\nk2,k1,\n"});
  std::string grid = "who,value,shape,colour\n";
  for (int i = 0; i < 40; i++)
    grid += "w" + std::to_string(i) + "," + std::to_string(i * 3) + "," + (i % 3 ? "cube" : "7") + "," +
            (i % 2 ? "#ff8800" : "#0af") + "\n";
  f.push_back({"grid.csv", grid});
  std::string sphere = "label,group,color,size\n";
  for (int i = 0; i < 1100; i++)
    sphere += "s" + std::to_string(i) + "," + (i % 7 ? "big" : "small") + "," + std::to_string(i % 5 - 1.5) + "," +
              std::to_string(i % 11) + "\n";
  f.push_back({"spheres.csv", sphere});
  f.push_back({"cats.csv", "name,color,shape\na,red,cone\nb,blue,wire cube\nc,red,\nd,green,pin\n,,\n"});
  std::string wide = "id,parent,name,color\n1,,hub,3\n";
  for (int i = 2; i < 620; i++) wide += std::to_string(i) + ",1,leaf" + std::to_string(i) + "," + std::to_string(i % 20) + "\n";
  f.push_back({"wide.csv", wide});
  f.push_back({"keys.csv", "id,name\nalpha,A\nbeta,B\n3,three\n"});
  f.push_back({"edges.csv", "from,to,weight\nalpha,beta,0.5\nbeta,3,1\nthree,9,2\n4,4,1\n"});
  std::string cloud = "x,y,z,kind,note\n";
  for (int i = 0; i < 20000; i++)
    cloud += std::to_string((i * 37) % 1000 - 500) + "," + std::to_string((i * 91) % 700) + "," +
             std::to_string(i % 13) + "," + "k" + std::to_string(i % 9) + ",n" + std::to_string(i) + "\n";
  f.push_back({"cloud.csv", cloud});
  std::string geo = "lat,lon,category,mag\n";
  for (int i = 0; i < 20000; i++)
    geo += std::to_string(-60 + (i * 7) % 120) + "," + std::to_string(-170 + (i * 13) % 340) + ",c" +
           std::to_string(i % 5) + "," + std::to_string(i % 9) + "\n";
  f.push_back({"geo.csv", geo});
  return f;
}

TEST_F(ImportTest, EveryThreadCountBuildsTheSameScene) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, text] : npBuildFixtures()) files.push_back({tmp.Write(name, text), name});
  // Small blocks make many chunks, so that the rows are dressed and entered
  // in many pieces.
  npImportSetBlockBytes(4096, nullptr);
  std::string first;
  for (const char* threads : {"1", "2", "3", "16"}) {
    SCOPED_TRACE(threads);
    setenv("KELP_THREADS", threads, 1);
    data = npNewTestData();
    npImportForgetKeys();
    posts.Clear();
    for (const auto& f : files) {
      NPstdoutCapture quiet;
      npLoadAnyFile(f.first.c_str(), data);
    }
    std::string scene = npDumpScene(data, posts);
    if (first.empty()) first = scene;
    else EXPECT_TRUE(scene == first) << "the scene differs from the one made on one thread";
  }
  unsetenv("KELP_THREADS");
  npImportSetBlockBytes(0, nullptr);
  // Every path was taken: the group over the child limit split, links made.
  EXPECT_NE(first.find("[big]"), std::string::npos);
  EXPECT_NE(first.find("weight: 0.5"), std::string::npos);
  EXPECT_NE(first.find("post 2 warn 6716 - import: 106 rows over a parent's 512 children became roots"),
            std::string::npos);
}

// The file the block hook changes, and how.
std::string gChangingPath;
enum { kShrink, kGrow } gChange;
void npChangeFile(int block) {
  if (block != 1) return;
  if (gChange == kShrink) {
    EXPECT_EQ(truncate(gChangingPath.c_str(), 100), 0);
  } else {
    FILE* f = std::fopen(gChangingPath.c_str(), "ab");
    for (int i = 0; i < 50; i++) std::fputs("late,9\n", f);
    std::fclose(f);
  }
}

TEST_F(ImportTest, AFileThatShrinksOrGrowsWhileReadKeepsItsWholeRowsAndSaysSo) {
  std::string text = "name,x\n";
  char row[16];
  for (int i = 1; i <= 40; i++) {
    std::snprintf(row, sizeof row, "r%04d,%d\n", i, i % 10);  // 8 bytes
    text += row;
  }
  const struct {
    decltype(gChange) change;
    size_t pins;  // the whole rows of the file as it was read
  } cases[] = {{kShrink, 11}, {kGrow, 40}};
  npImportSetBlockBytes(64, npChangeFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change == kShrink ? "shrinks" : "grows");
    gChangingPath = tmp.Write("changing.csv", text);
    gChange = c.change;
    posts.Clear();
    firstRoot = data->map.nodeRootCount;
    {
      NPstdoutCapture quiet;
      npLoadAnyFile(gChangingPath.c_str(), data);
    }
    std::vector<NPnode*> pins = Roots();
    ASSERT_EQ(pins.size(), c.pins);
    EXPECT_EQ(Title(pins.back()), c.change == kShrink ? "r0011" : "r0040");
    EXPECT_EQ(PostText("warn 6720"), "warn 6720 - the file changed while it was read: " + gChangingPath);
  }
  npImportSetBlockBytes(0, nullptr);
}

TEST_F(ImportTest, RowsPastTheNodeLimitAreLeftOutAndCounted) {
  // Five IDs are left.
  while (npLastNodeID() < kNPnodeIDMax - 5) npNewNodeID();
  std::string pins = "name,x\n", groups = "name,x,group\n";
  for (int i = 0; i < 12; i++) pins += "p" + std::to_string(i) + "," + std::to_string(i) + "\n";
  Import("pins.csv", pins);
  EXPECT_EQ(Roots().size(), 5u);
  EXPECT_EQ(PostText("err 6721"), "err 6721 - import: no room for more nodes, 7 rows from line 7 left out");
  EXPECT_EQ(Post("err 6719"), nullptr);
  // Nothing is left: every row is left out, none taken for a header alone.
  posts.Clear();
  Import("more.csv", pins);
  EXPECT_EQ(Roots().size(), 5u);
  EXPECT_EQ(PostText("err 6721"), "err 6721 - import: no room for more nodes, 12 rows from line 2 left out");
  EXPECT_EQ(Post("warn 6709"), nullptr);
  // Group pins take IDs too: the scene side stops at the last one.
  data = npNewTestData();
  firstRoot = data->map.nodeRootCount;
  while (npLastNodeID() < kNPnodeIDMax - 5) npNewNodeID();
  posts.Clear();
  Import("groups.csv", "name,group\na,1\nb,1\nc,1\nd,1\ne,1\n");
  ASSERT_EQ(Roots().size(), 1u);
  EXPECT_EQ(Roots()[0]->childCount, 4);
  EXPECT_EQ(PostText("err 6719"), "err 6719 - import: 1 rows made no node (node limit)");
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
