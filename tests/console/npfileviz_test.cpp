// FileViz: pins per entry with their styles and link tags, and the limits.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "console/npfileset.h"
#include "console/npfileviz.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

// Tests here note npLastNodeID() before a build and hand it to the helpers, which look only at
// higher ids. That keeps the nodes of the default scene out of the results.
class NPfileVizTest : public NPdataTest {
 protected:
  // Nodes made since `after`, by the file name in their tag.
  std::map<std::string, NPnode*> ByName(int after) {
    // Keyed by visible name, so two entries of the same name collapse into one and the higher id
    // wins. Give files distinct names when a test looks them up here.
    std::map<std::string, NPnode*> nodes;
    for (int id = after + 1; id <= npLastNodeID(); id++) {
      NPnode* n = data->map.nodeID[id];
      if (!n || !n->tag) continue;
      char name[kNPtagTitleMax + 1];
      // Reduces a link title to what the user reads: <a href="...">g.c</a> becomes g.c, and a
      // plain title stays as it is.
      npTagVisibleText(n->tag, name, sizeof name);
      nodes[name] = n;
    }
    return nodes;
  }
  int MaxLevel(int after) {
    // Stays -1 when no node was made, which differs from 0, the level of entries directly in the
    // built folder.
    int level = -1;
    for (int id = after + 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && n->branchLevel > level) level = n->branchLevel;
    return level;
  }
  NPtempDir tmp;
};

TEST_F(NPfileVizTest, EntriesGetTheirStylesAndLinkTags) {
  tmp.Write("tree/a.h", "");
  tmp.Write("tree/b.cpp", "");
  tmp.Write("tree/c.csv", "");
  tmp.Write("tree/d.txt", "");
  tmp.Write("tree/e.png", "");
  tmp.Write("tree/f.bin", "");
  tmp.Write("tree/sub/g.c", "");
  tmp.Write("tree/sub/h.png", "");
  int last = npLastNodeID();
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  // Nine is eight files plus the folder sub. The folder named in the command gets no pin of its
  // own.
  EXPECT_EQ(npFileVizCommand((tmp / "tree").c_str(), data), 9);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.Has("Building FileViz Directory Tree"));
  EXPECT_TRUE(capture.Has("FileViz Done!"));

  auto nodes = ByName(last);
  ASSERT_EQ(nodes.size(), 9u);
  struct Style {
    const char* name;
    int geometry, colorIndex, topo, alpha;
  };
  // A -1 in geometry, topo or alpha means the value is not compared, as for the geometry of f.bin.
  // The colour index is compared in every row.
  const Style styles[] = {
      {"a.h", 13, 1, -1, 180},  {"b.cpp", 8, 2, -1, 180}, {"c.csv", 3, 0, -1, 180},
      {"d.txt", 1, 0, -1, 180}, {"e.png", 1, 19, 1, 255}, {"f.bin", -1, 0, 6, 180},
      {"g.c", 8, 2, -1, 180},   {"h.png", 1, 19, 1, 255}, {"sub", 19, 0, 6, -1},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.name);
    NPnode* n = nodes[s.name];
    // The [] lookup inserts a null for a name that was not built, so this must stop the test
    // before the pointer is used.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, kNodePin);
    if (s.geometry >= 0) {
      EXPECT_EQ(n->geometry, s.geometry);
    }
    EXPECT_EQ(n->colorIndex, s.colorIndex);
    if (s.topo >= 0) {
      EXPECT_EQ(n->topo, s.topo);
    }
    if (s.alpha >= 0) {
      EXPECT_EQ(n->color.a, s.alpha);
    }
    EXPECT_EQ(n->color.r, kNPpalette[s.colorIndex].r);
    EXPECT_EQ(n->recordID, n->id);
    EXPECT_EQ(n->tag->recordID, n->id);
  }
  // Entries of the sub-folder sit one level down; images there are animated.
  NPnode* sub = nodes["sub"];
  EXPECT_EQ(nodes["g.c"]->parent, sub);
  EXPECT_EQ(nodes["g.c"]->branchLevel, 1);
  EXPECT_EQ(nodes["g.c"]->colorIndex, 2);
  EXPECT_FLOAT_EQ(nodes["h.png"]->scale.x, 0.5f);
  // The spin direction follows the parity of the node id: an odd id turns at -0.125, an even one
  // at 0.125. The id depends on build order, so the test reads it from the node.
  EXPECT_FLOAT_EQ(nodes["h.png"]->rotateRate.z, nodes["h.png"]->id % 2 ? -0.125f : 0.125f);
  EXPECT_FLOAT_EQ(nodes["e.png"]->scale.x, 1.0f);
  EXPECT_EQ(sub->textureID, 1);
  std::string path = tmp / "tree/sub/g.c";
  EXPECT_EQ(std::string(nodes["g.c"]->tag->title), "<a href=\"" + path + "\">g.c</a>");
  // The titles survive a tag sync, which every later load runs.
  npSyncTags(data);
  EXPECT_EQ(std::string(nodes["g.c"]->tag->title), "<a href=\"" + path + "\">g.c</a>");
}

TEST_F(NPfileVizTest, LongPathsGetTheNameAloneWithAWarning) {
  // Each round adds 24 characters, so 4 grows to exactly 340 after 14 folders, before the
  // temporary folder's own path is added. Fourteen levels stay well under the depth limit, so
  // x.txt is still reached.
  std::string deep = "tree";
  while (deep.size() < 340) deep += "/folder_with_a_long_name";
  tmp.Write(deep + "/x.txt", "");
  int last = npLastNodeID();
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  npFileVizCommand((tmp / "tree").c_str(), data);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(capture.Has("warn 7502 - file tag exceeds kNPtagTitleMax"));
  // The link is dropped as a whole rather than cut short, which would leave a broken anchor in the
  // title.
  EXPECT_STREQ(ByName(last)["x.txt"]->tag->title, "x.txt");
}

TEST_F(NPfileVizTest, DepthAndEntryLimits) {
  // Folders at branch level 27 are not entered.
  std::string deep = "deep";
  // The 32 nested folders would take levels 0 to 31. The one at level 27 still gets its pin but
  // nothing below it does, so the highest level found equals the limit.
  for (int i = 0; i < 32; i++) deep += "/d";
  tmp.Mkdir(deep);
  int last = npLastNodeID();
  testing::internal::CaptureStdout();
  npFileVizCommand((tmp / "deep").c_str(), data);
  EXPECT_EQ(MaxLevel(last), kNPfileVizLevelMax);

  // A walk stops when its counter reaches 1024.
  tmp.Mkdir("wide");
  for (int i = 0; i < 1100; i++) tmp.Write("wide/f" + std::to_string(i), "");
  int before = data->map.nodeCount;
  npFileVizCommand((tmp / "wide").c_str(), data);
  // Of the 1100 files 1024 get nodes and 76 are left out.
  EXPECT_EQ(data->map.nodeCount - before, kNPfileVizEntryMax);
  // Counters go down by value: a folder's walk starts from its own entry's count.
  EXPECT_EQ(npFileViz((tmp / "wide").c_str(), nullptr, 1000, data), kNPfileVizEntryMax);
  testing::internal::GetCapturedStdout();
}

TEST_F(NPfileVizTest, LinksAreNotFollowedAndUnreadableFoldersAreSkipped) {
  tmp.Write("tree/a/file.txt", "");
  // The link points back to its own ancestor, so a walk that followed it would go round until a
  // limit stopped it. It is expected as a pin without children.
  ASSERT_EQ(symlink((tmp / "tree").c_str(), (tmp / "tree/a/loop").c_str()), 0);
  int last = npLastNodeID();
  testing::internal::CaptureStdout();
  EXPECT_EQ(npFileVizCommand((tmp / "tree").c_str(), data), 3);  // a, file.txt, loop
  auto nodes = ByName(last);
  EXPECT_EQ(nodes["loop"]->childCount, 0);

  NPmsgCapture capture;
  EXPECT_EQ(npFileVizCommand((tmp / "missing").c_str(), data), 0);
  EXPECT_TRUE(capture.HasPrefix("warn 7505 - FileViz needs a folder"));
  // Root can read a folder whatever its mode, so the skip can only be provoked as an ordinary
  // user.
  if (geteuid() != 0) {
    tmp.Write("locked/inner/x.txt", "");
    chmod((tmp / "locked/inner").c_str(), 0);
    capture.Clear();
    // The unreadable folder still counts as one entry; only its contents are left out.
    EXPECT_EQ(npFileVizCommand((tmp / "locked").c_str(), data), 1);
    EXPECT_TRUE(capture.HasPrefix("warn 7503 - folder skipped, cannot read: "));
    // Without its rights back, an ordinary user could not list or delete what the folder holds.
    chmod((tmp / "locked/inner").c_str(), 0755);
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

// A build longer than its first slice goes on a slice a frame; nodes
// deleted meanwhile end the walks below them, nothing else.
TEST_F(NPfileVizTest, LongBuildsGoOnFrameByFrame) {
  for (int d = 0; d < 3; d++)
    for (int f = 0; f < 100; f++) tmp.Write("tree/d" + std::to_string(d) + "/f" + std::to_string(f), "");
  // Zero slices make the first call return before the tree is complete: 3 folders and 300 files
  // make 303 entries, and the call must report fewer.
  npFileVizSetSlices(0, 0);
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  int first = npFileVizCommand((tmp / "tree").c_str(), data);
  EXPECT_LT(first, 303);
  EXPECT_TRUE(capture.HasPrefix("FileViz: "));
  EXPECT_FALSE(capture.Has("FileViz Done!"));
  capture.Clear();
  // The refused call must leave the running build alone, which the full count of 303 after the
  // loop confirms.
  EXPECT_EQ(npFileVizCommand((tmp / "tree").c_str(), data), 0);  // one build at a time
  EXPECT_TRUE(capture.HasPrefix("FileViz is still building "));

  int frames = 0;
  while (npFileVizUpdate(data)) frames++;
  EXPECT_GT(frames, 1);
  // The / binds tighter than the +, so the path is joined first and then appended to the text.
  EXPECT_TRUE(capture.Has("FileViz: 303 nodes from " + tmp / "tree"));

  // Deleting the trees half-way: the walk below them stops, the build ends.
  npFileVizCommand((tmp / "tree").c_str(), data);
  npClearUserScene(data);
  while (npFileVizUpdate(data)) {
  }
  testing::internal::GetCapturedStdout();
  // The slices are set without reference to data, so the zeros would otherwise carry over into
  // later builds in this process.
  npFileVizSetSlices(0.25, 0.008);
  EXPECT_LT(data->map.nodeCount, 303 + 40);
}

}  // namespace
