// The channel map, its files, the attribute table and node bindings.

#include <cstring>
#include <random>
#include <set>

#include "channels/npchtest.h"
#include "core/npcsvparse.h"
#include "input/npctrl.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "scene/npselect.h"

namespace {

// Shows sample 0 of the tables: float 2.5, int 7 and byte 9 in every track.
void npShowConstantSample(NPdata* data, int tracks) {
  // One table is made and filled per kind for every track, so a test can bind an attribute to any
  // track below the given count without caring which kind sits there.
  CreateTracks(tracks, data);
  NPch& ch = data->io.ch;
  for (int k = 0; k < tracks; k++) {
    // The three values differ on purpose: a binding that reads from the wrong kind's table gives a
    // wrong number instead of passing by luck.
    ch.floatTracks[k][0] = 2.5f;
    ch.intTracks[k][0] = 7;
    ch.byteTracks[k][0] = 9;
  }
  // The read position and the new-data flag are set by hand, standing in for playback, so they
  // must be in place before the samples are applied.
  ch.readIndex = 0;
  ch.newData = 1;
  npChApplySamples(data);
}

// One row of the expected attribute table: the name as a map file spells it, a function that finds
// the field in a given node, and the kind that says which table feeds it. The function returns a
// bare address, so the kind alone tells the test how to read the value back.
struct NPattributeCase {
  const char* name;
  void* (*field)(NPnode*);
  int kind;
};

// The lambda captures nothing, which lets it convert to the plain function pointer the row holds.
// The member may be a nested one such as translate.x. Names must match the map file spelling
// exactly, and they need not equal the member: "interval" reaches the field called sample.
#define NP_AT(name, member, kind) {name, [](NPnode* n) -> void* { return &n->member; }, kind}
const NPattributeCase kAttributes[] = {
    NP_AT("translate_x", translate.x, kNPchFloat),     NP_AT("translate_y", translate.y, kNPchFloat),
    NP_AT("translate_z", translate.z, kNPchFloat),     NP_AT("rotate_x", rotate.x, kNPchFloat),
    NP_AT("rotate_y", rotate.y, kNPchFloat),           NP_AT("rotate_z", rotate.z, kNPchFloat),
    NP_AT("scale_x", scale.x, kNPchFloat),             NP_AT("scale_y", scale.y, kNPchFloat),
    NP_AT("scale_z", scale.z, kNPchFloat),             NP_AT("geometry", geometry, kNPchInt),
    NP_AT("ratio", ratio, kNPchFloat),                 NP_AT("topo", topo, kNPchInt),
    NP_AT("facet", facet, kNPchInt),                   NP_AT("color_index", colorIndex, kNPchInt),
    NP_AT("color_r", color.r, kNPchByte),              NP_AT("color_g", color.g, kNPchByte),
    NP_AT("color_b", color.b, kNPchByte),              NP_AT("color_a", color.a, kNPchByte),
    NP_AT("color_shift", colorShift, kNPchFloat),      NP_AT("texture_id", textureID, kNPchInt),
    NP_AT("hide", hide, kNPchByte),                    NP_AT("tag_mode", tagMode, kNPchInt),
    NP_AT("tag_offset_x", tagOffset.x, kNPchFloat),    NP_AT("tag_offset_y", tagOffset.y, kNPchFloat),
    NP_AT("tag_offset_z", tagOffset.z, kNPchFloat),    NP_AT("translate_rate_x", translateRate.x, kNPchFloat),
    NP_AT("translate_rate_y", translateRate.y, kNPchFloat), NP_AT("translate_rate_z", translateRate.z, kNPchFloat),
    NP_AT("rotate_rate_x", rotateRate.x, kNPchFloat),  NP_AT("rotate_rate_y", rotateRate.y, kNPchFloat),
    NP_AT("rotate_rate_z", rotateRate.z, kNPchFloat),  NP_AT("scale_rate_x", scaleRate.x, kNPchFloat),
    NP_AT("scale_rate_y", scaleRate.y, kNPchFloat),    NP_AT("scale_rate_z", scaleRate.z, kNPchFloat),
    NP_AT("selected", selected, kNPchInt),             NP_AT("shader", shader, kNPchInt),
    NP_AT("average", average, kNPchInt),               NP_AT("interval", sample, kNPchInt),
    NP_AT("lineWidth", lineWidth, kNPchFloat),         NP_AT("pointSize", pointSize, kNPchFloat),
};
#undef NP_AT

}  // namespace

// Each attribute writes its own field with its own kind, and nothing else of the node.
TEST_F(NPchTest, EveryAttributeBindsItsFieldAndKindOnly) {
  // Indexed by kind, so the order float, byte, int has to agree with the values of kNPchFloat,
  // kNPchByte and kNPchInt.
  static const size_t kSize[3] = {sizeof(float), sizeof(uint8_t), sizeof(int32_t)};
  for (const NPattributeCase& c : kAttributes) {
    SCOPED_TRACE(c.name);
    // Fresh data for each attribute keeps the binding count at one and stops earlier bindings from
    // writing into the node under test.
    data = npNewTestData();
    NPnode* node = Pin(1);
    npChMapProperty(0, node, c.name, data);
    ASSERT_EQ(Bindings(), 1);
    // The copy is taken after binding and before the sample is applied, so the comparison below
    // sees only what applying the sample changed.
    NPnode before = *node;
    npShowConstantSample(data, 1);
    char* field = static_cast<char*>(c.field(node));
    double expected = c.kind == kNPchFloat ? 2.5 : c.kind == kNPchInt ? 7 : 9;
    double got = c.kind == kNPchFloat ? *reinterpret_cast<float*>(field)
                 : c.kind == kNPchInt ? *reinterpret_cast<int32_t*>(field)
                                      : *reinterpret_cast<uint8_t*>(field);
    EXPECT_EQ(got, expected);
    const char* a = reinterpret_cast<const char*>(&before);
    const char* b = reinterpret_cast<const char*>(node);
    // The field's byte offset within the node. The loop compares every byte outside the field: a
    // float or int excuses the four bytes from this offset on, a byte attribute just one, so a
    // byte bound as an int would be caught by its neighbours changing.
    size_t at = static_cast<size_t>(field - b);
    for (size_t i = 0; i < sizeof(NPnode); i++)
      if (i < at || i >= at + kSize[c.kind]) {
        ASSERT_EQ(a[i], b[i]) << "byte " << i << " changed";
      }
  }
  // Lookup is exact in case and spelling: the table knows translate_x and lineWidth, so these near
  // misses give -1.
  EXPECT_EQ(npChAttributeIndex("Translate_X"), -1);
  EXPECT_EQ(npChAttributeIndex("line_width"), -1);
}

// Channel 0 means no channel, even when the map has a row for it. An unknown name is reported and
// skipped without stopping the rows after it: of channel 3's two rows only color_r binds, which
// gives one byte binding and no float binding.
TEST_F(NPchTest, ChannelZeroAndUnknownNamesBindNothing) {
  // Each row here is channel, track, attribute; the id and table columns of the file are not part
  // of it.
  WriteMap("kelpchmap0001.csv", {"0,0,translate_x", "3,0,Translate_X", "3,1,color_r"});
  npLoadChMap((dir / "kelpchmap0001.csv").c_str(), data);
  ASSERT_EQ(ch().chMapCount, 3);
  NPnode* none = Pin(0);
  NPnode* three = Pin(3);
  testing::internal::CaptureStdout();
  npChSubscribeNode(none, data);
  EXPECT_EQ(Bindings(), 0);
  npChSubscribeNode(three, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("unknown property 'Translate_X'\n"), std::string::npos);
  EXPECT_EQ(ch().byteBindings.count, 1);
  EXPECT_EQ(ch().floatBindings.count, 0);
  // Subscribing starts playback at once.
  EXPECT_EQ(ch().nextSampleTime, gNPfakeNow);
}

// Subscribing a scene shows the first nodes' unknown names and counts the rest.
TEST_F(NPchTest, UnknownPropertiesBeyondTheFirstNodesAreCounted) {
  // Two of the three names are unknown, so each pin yields two messages, and the lines of the
  // first three nodes are printed. Ten pins make 20 messages: 6 are shown and the closing line
  // counts the other 14.
  WriteMap("m.csv", {"3,0,Translate_X", "3,1,color_r", "3,2,glow"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  struct Case {
    int pins;
    size_t shown;
    const char* tail;  // null: no count line
  };
  const Case cases[] = {{2, 4, nullptr}, {3, 6, nullptr}, {10, 6, "unknown property: 14 more not shown\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins);
    for (int i = 0; i < c.pins; i++) Pin(3);
    testing::internal::CaptureStdout();
    npChSubscribeAll(data);
    std::string out = testing::internal::GetCapturedStdout();
    size_t shown = 0;
    // The opening quote is part of the search text, so the closing count line, which has a colon
    // there, is not counted as a shown name.
    for (size_t at = out.find("unknown property '"); at != std::string::npos;
         at = out.find("unknown property '", at + 1))
      shown++;
    EXPECT_EQ(shown, c.shown);
    if (c.tail) EXPECT_NE(out.find(c.tail), std::string::npos) << out;
    else EXPECT_EQ(out.find("more not shown"), std::string::npos) << out;
    // The pins of this case are removed so that the next one counts only its own. IDs can have
    // gaps, hence the null check, and nodes on other channels are left alone.
    for (int id = 1; id <= npLastNodeID(); id++)
      if (NPnode* n = data->map.nodeID[id]; n && n->chInputID == 3) npNodeDelete(n, data);
  }
}

// Loading adds to the rows already held. The first file gives two rows despite mixed quotes, mixed
// line endings and a blank line. The six-column header, the short row and the missing file each
// post a message and add nothing, so loading the first file again ends at 2 + 2 = 4.
TEST_F(NPchTest, MapFilesDropQuotesRefuseOtherHeadersAndAppend) {
  std::string quoted = dir.Write("q.csv",
                                 "\"id\",\"channel_id\",\"track\",\"attribute\",\"track_table_id\",\"ch_map_table_id\","
                                 "\"record_id\"\r\n1,2,4,\"translate_x\",0,0,1\r\n\r\n2,'5','1','hide',0,0,2\n");
  std::string six = dir.Write("six.csv", "id,channel_id,track,attribute,track_table_id,ch_map_table_id\n1,2,0,hide,0,0\n");
  std::string shortRow = dir.Write("short.csv",
                                   "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n1,2\n");
  NPmsgCapture posts;
  npLoadChMap(quoted.c_str(), data);
  ASSERT_EQ(ch().chMapCount, 2);
  EXPECT_STREQ(ch().chMap[0].attribute, "translate_x");
  EXPECT_EQ(ch().chMap[0].channelID, 2);
  EXPECT_EQ(ch().chMap[0].trackOffset, 4);
  EXPECT_STREQ(ch().chMap[1].attribute, "hide");
  EXPECT_EQ(ch().chMap[1].channelID, 5);
  EXPECT_EQ(ch().chMap[1].trackOffset, 1);

  npLoadChMap(six.c_str(), data);
  EXPECT_TRUE(posts.Has("err 4588 - Invalid KelpChMap file"));
  EXPECT_EQ(ch().chMapCount, 2);
  npLoadChMap(shortRow.c_str(), data);
  EXPECT_TRUE(posts.HasPrefix("warn 4591 - channel map line 2 has 2 fields"));
  npLoadChMap((dir / "missing.csv").c_str(), data);
  EXPECT_TRUE(posts.HasPrefix("warn 7888 - could not open file:"));
  npLoadChMap(quoted.c_str(), data);
  EXPECT_EQ(ch().chMapCount, 4);
}

// Saving numbers the id and record_id columns from 1 in row order. An attribute name that no
// binding knows is still written out and read back, so a load and save does not drop it.
TEST_F(NPchTest, SavedMapReloadsToTheSameRows) {
  WriteMap("in.csv", {"2,0,translate_x", "5,3,color_r", "2,1,Not_A_Name"});
  npLoadChMap((dir / "in.csv").c_str(), data);
  std::string out = dir / "kelpchmap0001.csv";
  ASSERT_EQ(npSaveChMap(out.c_str(), data), 1);
  EXPECT_EQ(npReadText(out),
            "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n"
            "1,2,0,translate_x,0,0,1\n2,5,3,color_r,0,0,2\n3,2,1,Not_A_Name,0,0,3\n");
  data = npNewTestData();
  npLoadChMap(out.c_str(), data);
  ASSERT_EQ(ch().chMapCount, 3);
  EXPECT_EQ(ch().chMap[1].channelID, 5);
  EXPECT_EQ(ch().chMap[1].trackOffset, 3);
  EXPECT_STREQ(ch().chMap[2].attribute, "Not_A_Name");

  // A save that cannot be made says so and leaves nothing behind.
  NPmsgCapture posts;
  // The parent of this path is a plain file, so nothing can be created below it, whatever rights
  // the test runs with.
  std::string blocked = dir.Write("plain", "x") + "/kelpchmap0001.csv";
  EXPECT_EQ(npSaveChMap(blocked.c_str(), data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 4589 - channel map not saved"));

  // A full disk part way through keeps the previous file whole.
  for (int i = 0; i < 200; i++) ch().chMap[ch().chMapCount++] = {1, i, npNewStrcpy("translate_x", data), 0};
  std::string kept = dir.Write("kept.csv", "previous contents\n");
  int result;
  {
    // The 200 added rows take at least 24 bytes each, some 4800 bytes in all, so the save runs
    // into the 1024-byte limit after it has begun writing. The inner block keeps the limit object
    // around the save alone, and the result is declared outside it for the checks.
    NPfileSizeLimit full(1024);
    ASSERT_TRUE(full.ok());
    result = npSaveChMap(kept.c_str(), data);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(npReadText(kept), "previous contents\n");
  // The dot at the end of the search text lets kept.csv itself pass and catches only names that
  // extend it.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("kept.csv."), std::string::npos) << "temporary file left";
}

// The first load overflows by five rows and the second starts with a full map. Both must stop at
// the limit, keep the count there and post a warning.
TEST_F(NPchTest, MapHoldsFiftyThousandRows) {
  std::string text = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n";
  for (int i = 1; i <= kNPchMapMax + 5; i++) text += std::to_string(i) + ",1,0,hide,0,0,1\n";
  std::string path = dir.Write("big.csv", text);
  NPmsgCapture posts;
  testing::internal::CaptureStdout();
  npLoadChMap(path.c_str(), data);
  npLoadChMap(path.c_str(), data);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ch().chMapCount, kNPchMapMax);
  EXPECT_TRUE(posts.HasPrefix("warn 4590 - the channel map holds 50000 rows"));
}

// Stepping goes by channel number, not by row order, and channel 5 is one stop although it has two
// rows. Zero lies between the last channel and the first, so going forward runs 0, 2, 5, 0 and
// going back runs 0, 5, 2, 0.
TEST_F(NPchTest, ChannelCommandsStepThroughTheMapsChannels) {
  WriteMap("m.csv", {"5,0,translate_x", "2,0,translate_y", "5,1,hide"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  EXPECT_EQ(npChGetChannelAfter(0, data), 2);
  EXPECT_EQ(npChGetChannelAfter(2, data), 5);
  EXPECT_EQ(npChGetChannelAfter(5, data), 0);
  EXPECT_EQ(npChGetChannelBefore(0, data), 5);
  EXPECT_EQ(npChGetChannelBefore(5, data), 2);
  EXPECT_EQ(npChGetChannelBefore(2, data), 0);

  // A global that other tests share, raised here for the commands and put back at the end.
  gNPinitialized = true;
  NPnode* node = Pin(0);
  npSelectNode(node, data);
  NPmsgCapture posts;
  npCtrlCommand(kNPcmdChannelNext, data);
  EXPECT_EQ(node->chInputID, 2);
  EXPECT_EQ(Bindings(), 1);
  npCtrlCommand(kNPcmdChannelNext, data);
  EXPECT_EQ(node->chInputID, 5);
  EXPECT_EQ(Bindings(), 2);  // channel 2's binding went with the step
  npCtrlCommand(kNPcmdChannelNext, data);
  EXPECT_EQ(node->chInputID, 0);
  EXPECT_EQ(Bindings(), 0);
  npCtrlCommand(kNPcmdChannelPrevious, data);
  EXPECT_EQ(node->chInputID, 5);
  EXPECT_TRUE(posts.Has("channel: 5"));
  // A frozen node loses its bindings and keeps its channel; unfreezing binds again.
  npCtrlCommand(kNPcmdFreeze, data);
  EXPECT_EQ(node->chInputID, 5);
  EXPECT_EQ(Bindings(), 0);
  // While the node is frozen a channel step leaves it alone. The second freeze command then lifts
  // the freeze and brings back channel 5's two bindings.
  npCtrlCommand(kNPcmdChannelNext, data);
  EXPECT_EQ(node->chInputID, 5);
  npCtrlCommand(kNPcmdFreeze, data);
  EXPECT_EQ(Bindings(), 2);
  gNPinitialized = false;
}

// Every node on channel 1 gets three bindings. The two single pins, the tree's root, its three
// children and three grandchildren make 9 nodes and 27 bindings. Deleting one pin leaves 24;
// deleting the tree takes its 7 nodes and 21 bindings along, which leaves the 3 of the remaining
// pin.
TEST_F(NPchTest, DeletingSubscribedNodesLeavesTheOthersPlaying) {
  WriteMap("m.csv", {"1,0,translate_x", "1,1,color_r", "1,0,geometry"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  NPnode* a = Pin(1);
  NPnode* b = Pin(1);
  NPnode* tree = Pin(1);
  for (int i = 0; i < 3; i++) {
    NPnode* child = npNodeNew(kNodePin, tree, data);
    child->chInputID = 1;
    npNodeNew(kNodePin, child, data)->chInputID = 1;
  }
  npChSubscribeAll(data);
  ASSERT_EQ(Bindings(), 3 * 9);
  npNodeDelete(a, data);
  EXPECT_EQ(Bindings(), 3 * 8);
  npNodeDelete(tree, data);
  EXPECT_EQ(Bindings(), 3);
  // Applying a sample writes through all bindings that are left, so the surviving pin must still
  // get its own values after the lists were shortened around it. Track 0 feeds both its float and
  // its int attribute, each from its own table.
  npShowConstantSample(data, 2);
  EXPECT_EQ(b->translate.x, 2.5f);
  EXPECT_EQ(b->color.r, 9);
  EXPECT_EQ(b->geometry, 7);
}

// A node table loaded over bound nodes: bindings into the nodes it replaces
// go with them, the loaded nodes are bound afresh.
TEST_F(NPchTest, LoadingASceneOverBoundNodesRebindsIt) {
  WriteMap("m.csv", {"1,0,translate_x", "1,1,color_r"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  for (int i = 0; i < 20; i++) {
    NPnode* root = Pin(1);
    npNodeNew(kNodePin, root, data)->chInputID = 1;
  }
  npChSubscribeAll(data);
  std::string table = dir / "scene.csv";
  ASSERT_GT(npSaveNodeFile(table.c_str(), data), 0);
  // The second round loads over nodes that the first round itself created and bound. Nothing here
  // subscribes them, so the values checked below show that loading does it.
  for (int i = 0; i < 2; i++) {
    npLoadAnyFile(table.c_str(), data);
    npShowConstantSample(data, 2);
  }
  // The nodes are counted rather than assumed, and each must hold exactly two bindings. One left
  // over from a replaced node would push the total above that.
  int pins = 0;
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* n = data->map.nodeID[id];
    if (!n || n->chInputID != 1) continue;
    pins++;
    EXPECT_EQ(n->translate.x, 2.5f);
  }
  EXPECT_EQ(Bindings(), 2 * pins);
}

// Random subscribes and deletes against a plain model of which node holds
// which bindings: the lists stay dense and every target lies in a live node.
TEST_F(NPchTest, BindingIndexFollowsRandomSubscribesAndDeletes) {
  WriteMap("m.csv", {"1,0,translate_x", "1,0,color_g", "2,0,topo", "2,0,hide", "2,0,scale_z", "3,0,selected"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  // Rows per channel in the map above: channel 0 has none, channel 1 two, channel 2 three and
  // channel 3 one.
  static const int kPerChannel[4] = {0, 2, 3, 1};
  // The fixed seed repeats the same sequence of steps on each run, so a failure can be reproduced.
  std::mt19937 rng(13);
  std::vector<NPnode*> live;
  for (int i = 0; i < 300; i++) live.push_back(Pin(static_cast<int>(rng() % 4)));
  npChSubscribeAll(data);
  // The loop stops when no node is left, since picking one takes the remainder by the list's size.
  for (int step = 0; step < 2000 && !live.empty(); step++) {
    size_t pick = rng() % live.size();
    NPnode* n = live[pick];
    switch (rng() % 3) {
      case 0:
        npNodeDelete(n, data);
        live.erase(live.begin() + static_cast<long>(pick));
        break;
      case 1:
        // The old bindings go before the channel changes. The new channel may be the same one or
        // 0, in which case the node ends with none.
        npChUnsubscribeNode(n, data);
        n->chInputID = static_cast<int>(rng() % 4);
        npChSubscribeNode(n, data);
        break;
      default:
        live.push_back(Pin(static_cast<int>(rng() % 4)));
        npChSubscribeNode(live.back(), data);
        break;
    }
  }
  int expected = 0;
  for (NPnode* n : live) expected += kPerChannel[n->chInputID];
  ASSERT_EQ(Bindings(), expected);
  std::set<NPnode*> alive(live.begin(), live.end());
  // The total alone would miss a binding that was lost while a stale one stayed, so each target is
  // also checked to lie within the bytes of some live node.
  for (const NPchBindingList* list : {&ch().floatBindings, &ch().byteBindings, &ch().intBindings}) {
    for (int i = 0; i < list->count; i++) {
      auto* t = static_cast<char*>(list->entry[i].target);
      bool inside = false;
      for (NPnode* n : alive) inside |= t >= reinterpret_cast<char*>(n) && t < reinterpret_cast<char*>(n + 1);
      ASSERT_TRUE(inside) << "binding " << i << " points outside every live node";
    }
  }
}

// With two tracks the valid offsets are 0 and 1, so 2 is the first one past the end and -1 lies
// just before the start. The 42s match none of the sample values and therefore show any write. The
// last binding is valid and shares the float list with a skipped one: skipping must not end the
// pass.
TEST_F(NPchTest, OffsetsOutsideTheTablesAreSkipped) {
  NPnode* node = Pin(1);
  node->translate.x = 42.0f;
  node->color.r = 42;
  node->topo = 42;
  npChMapProperty(2, node, "translate_x", data);
  npChMapProperty(-1, node, "color_r", data);
  npChMapProperty(1000000, node, "topo", data);
  npChMapProperty(1, node, "translate_y", data);
  npShowConstantSample(data, 2);
  EXPECT_EQ(node->translate.x, 42.0f);
  EXPECT_EQ(node->color.r, 42);
  EXPECT_EQ(node->topo, 42);
  EXPECT_EQ(node->translate.y, 2.5f);
}

// Nodes that name a channel are found side by side: the bindings still come
// in node ID order, then map order, across the ranges the scan is split
// into, and the summary and the first nodes' lines print as on one thread.
TEST_F(NPchTest, SubscribingEveryNodeOnManyThreadsKeepsTheOrder) {
  WriteMap("m.csv", {"2,0,translate_x", "1,1,color_r", "2,1,topo", "1,0,translate_y", "3,2,translate_z"});
  npLoadChMap((dir / "m.csv").c_str(), data);
  std::vector<NPnode*> named;
  for (int i = 0; i < 40000; i++) {
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    ASSERT_NE(n, nullptr);
    // Clusters at the ends of the ranges and a few nodes on channels without rows.
    if (i % 997 == 0 || (n->id % 16384) < 3 || (n->id % 16384) > 16381) {
      // Channels run from 1 to 4 and the map has rows for 1 to 3, so every channel 4 node is found
      // by the scan but binds nothing.
      n->chInputID = 1 + i % 4;
      named.push_back(n);
    }
  }
  // Subscribes all nodes with the given number of threads and returns target and track of each
  // binding, floats first, then bytes, then ints, each in list order. Comparing two results thus
  // compares order as well as content.
  auto bindings = [&](int threads, std::string* out) {
    testing::internal::CaptureStdout();
    npChSubscribeAll(data, threads);
    *out = testing::internal::GetCapturedStdout();
    std::vector<std::pair<void*, int>> all;
    for (const NPchBindingList* list : {&ch().floatBindings, &ch().byteBindings, &ch().intBindings})
      for (int i = 0; i < list->count; i++) all.push_back({list->entry[i].target, list->entry[i].trackOffset});
    return all;
  };
  std::string one;
  auto reference = bindings(1, &one);
  // In ID order, per kind: the float list starts with the first channel 2
  // node's translate_x, then the first channel 1 node's translate_y.
  NPnode* first2 = nullptr;
  NPnode* first1 = nullptr;
  for (NPnode* n : named) {
    if (!first2 && n->chInputID == 2) first2 = n;
    if (!first1 && n->chInputID == 1) first1 = n;
  }
  ASSERT_TRUE(first1 && first2);
  ASSERT_GE(ch().floatBindings.count, 2);
  // Whichever of the two nodes has the lower ID must own the first float entry: translate_x for
  // channel 2, translate_y for channel 1.
  NPnode* earlier = first1->id < first2->id ? first1 : first2;
  EXPECT_EQ(ch().floatBindings.entry[0].target,
            earlier == first2 ? static_cast<void*>(&first2->translate.x) : static_cast<void*>(&first1->translate.y));
  // The summary counts the nodes that name a channel, including those whose channel has no rows.
  EXPECT_NE(one.find("npChSubscribeAll: " + std::to_string(named.size()) + " nodes, "), std::string::npos);
  // Each round subscribes the same nodes again without clearing anything first, so equality also
  // shows that a repeat replaces the bindings instead of adding to them. The printed text must
  // match too, so it cannot depend on the thread count.
  for (int threads : {2, 3, 16}) {
    SCOPED_TRACE(threads);
    std::string many;
    EXPECT_EQ(bindings(threads, &many), reference);
    EXPECT_EQ(many, one);
  }
}
