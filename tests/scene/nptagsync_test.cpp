// The tag sync after a load: labels stay exactly what labelling every node
// again would give, while the nodes a load has just labelled are left alone.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/npquiet.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

namespace {

// Everything the labelling sets on a node's tag.
std::string npLabelOf(const NPnode* node) {
  const NPtag* t = node->tag;
  if (!t) return "(none)";
  char line[512];
  std::snprintf(line, sizeof line, "%s|%d|%.9s|%d|%d|%d|%d|%g|%g", t->title ? t->title : "(null)", t->titleSize,
                t->desc, t->recordInt, t->linkStart, t->linkEnd, t->visibleLength, t->boxWidth, t->boxHeight);
  return line;
}

// The labels of the nodes from ID first on.
std::vector<std::string> npLabelsFrom(int first, NPdata* data) {
  std::vector<std::string> labels;
  for (int id = first; id <= npLastNodeID(); id++)
    if (const NPnode* n = data->map.nodeID[id]) labels.push_back(std::to_string(id) + " " + npLabelOf(n));
  return labels;
}

void npAddRecordTag(int recordID, const char* title, NPdata* data) {
  NPrecordTag* rec = npNewTag(data);
  ASSERT_NE(rec, nullptr);
  rec->recordID = recordID;
  std::snprintf(rec->title, sizeof rec->title, "%s", title);
  rec->titleSize = static_cast<int>(std::strlen(rec->title));
  npTagListAdd(rec, data);
}

// A record pin labelled as a loader labels the nodes it makes.
NPnode* npRecordPin(int recordID, NPdata* data) {
  NPnode* n = npNodeNew(kNodePin, nullptr, data);
  n->recordID = recordID;
  npSetNodeTag(n, data);
  return n;
}

std::string npSync(NPdata* data, int labelledFrom) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  npSyncTags(data, 3, labelledFrom);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class TagSyncTest : public NPdataTest {};

// Any change to the record tags while a load runs makes its sync label
// every node again; without one only the nodes made before the load are.
TEST_F(TagSyncTest, RecordTagChangesDuringALoadReachEveryNode) {
  struct Case {
    const char* change;
    bool tagBefore;
    void (*apply)(NPdata*, NPnode* other);
    const char* shown;
  };
  const Case cases[] = {
      {"none", true, [](NPdata*, NPnode*) {}, "seven"},
      {"added", false, [](NPdata* d, NPnode*) { npAddRecordTag(7, "seven", d); }, "seven"},
      {"renamed", true,
       [](NPdata* d, NPnode*) { std::strcpy(npGetRecordTag(7, 0, d)->title, "SEVEN"); }, "SEVEN"},
      {"put", true,
       [](NPdata* d, NPnode* other) {
         npTagSetTitle(other->tag, "put");
         npRecordTagPut(other, d);
       },
       "put"},
      {"cleared", true, [](NPdata* d, NPnode*) { npClearRecordTags(d); }, "record: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    data = npNewTestData();
    NPnode* old = npRecordPin(7, data);  // made before the tags were there
    if (c.tagBefore) npAddRecordTag(7, "seven", data);
    npTagsLoadBegins(data);
    NPnode* loaded = npRecordPin(7, data);
    NPnode* other = npRecordPin(7, data);
    c.apply(data, other);
    int labelled = npTagsLoadLabelled(data);
    EXPECT_EQ(labelled != 0, std::string(c.change) == "none");
    std::string out = npSync(data, labelled);
    EXPECT_STREQ(old->tag->title, c.shown);
    EXPECT_STREQ(loaded->tag->title, c.shown);
    // Every node is counted, labelled again or not.
    std::string full = npSync(data, 0);
    EXPECT_EQ(out, full);
    EXPECT_NE(out.find("tag count J: " + std::to_string(data->map.nodeCount)), std::string::npos);
  }
  // The mark is used up by the sync it was taken for.
  EXPECT_EQ(npTagsLoadLabelled(data), 0);
}

// Tags first, then a node table: the sync that ends the load leaves every
// node labelled exactly as labelling all of them again would: record nodes
// with and without a tag, and a node made before the load.
TEST_F(TagSyncTest, ALoadAfterItsTagsLabelsAsAFullSyncWould) {
  NPtempDir dir;
  for (int r = 0; r < 60; r++) {
    NPnode* root = npNodeNew(kNodePin, nullptr, data);
    root->recordID = r % 7 == 0 ? 0 : r;
    for (int c = 0; c < 40; c++) npNodeNew(kNodePin, root, data)->recordID = c % 3 == 0 ? 1000 + r * 40 + c : 0;
  }
  std::string table = dir / "nodes.csv";
  {
    NPquietStdout quiet;
    ASSERT_GT(npSaveNodeFile(table.c_str(), data), 0);
  }
  std::string tags = "np_tag_id,record_id,table_id,title,description\n";
  for (int i = 1; i < 1800; i += 2) {
    tags += std::to_string(i) + "," + std::to_string(i >= 60 ? i + 940 : i) + ",0,\"" +
            std::string(i % 4 == 1 ? "" : "x") + "tag " + std::to_string(i) + "\",desc" + std::to_string(i % 100) +
            "\n";
  }
  dir.Write("tags.csv", tags);

  data = npNewTestData();
  NPnode* old = npRecordPin(3, data);
  ASSERT_STREQ(old->tag->title, "record: 3");
  {
    NPquietStdout quiet;
    ASSERT_EQ(npLoadAnyFile((dir / "tags.csv").c_str(), data), 0);
    ASSERT_EQ(npLoadAnyFile(table.c_str(), data), 0);
  }
  EXPECT_STREQ(old->tag->title, "xtag 3");
  // The program's own nodes come before it; the tool display relabels one
  // of them after every load.
  std::vector<std::string> afterLoad = npLabelsFrom(old->id, data);
  ASSERT_GT(afterLoad.size(), 2400u);
  npSync(data, 0);
  std::vector<std::string> full = npLabelsFrom(old->id, data);
  ASSERT_EQ(afterLoad.size(), full.size());
  for (size_t i = 0; i < full.size(); i++) ASSERT_EQ(afterLoad[i], full[i]);
  // The table's record nodes show their tags, not only placeholders.
  int tagged = 0;
  for (const std::string& label : full) tagged += label.find("tag ") != std::string::npos;
  EXPECT_GT(tagged, 100);
}

}  // namespace
