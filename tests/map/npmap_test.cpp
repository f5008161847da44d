// The parameter map: the lists, the lookups and the text forms of values.
#include <cstring>
#include <string>

#include "map/npmap.h"
#include "scene/npnode.h"
#include "support/nptest.h"

using NPmapTest = NPdataTest;

// The printed text is compared whole, so a count line printed twice, or any additional line, fails
// here as much as a wrong count does.
TEST_F(NPmapTest, ListsAreFramedAndCountedOnce) {
  testing::internal::CaptureStdout();
  npInitMap(data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nGlobals Map itemCount: 24\nOSC Map itemCount: 63\n");

  // Both getters hand the count back through the pointer. It is the index of the last item, not
  // the number of slots: a count of 24 means that items 0 to 24 can be read, and a loop over the
  // real entries has to include the count itself.
  int g = 0, o = 0;
  const NPmapItem* globals = npMapGlobals(&g, data);
  const NPmapItem* osc = npMapOscList(&o, data);
  ASSERT_EQ(g, 24);
  ASSERT_EQ(o, 63);
  // Item 0 and the item-count item frame each list.
  EXPECT_STREQ(globals[0].element, "null");
  EXPECT_STREQ(globals[0].mapPath, "np");
  EXPECT_EQ(globals[0].valuePtr, nullptr);
  EXPECT_EQ(globals[0].itemId, 0);
  EXPECT_STREQ(osc[0].oscAddress, "/np/null");
  EXPECT_EQ(globals[24].elementId, 185);
  EXPECT_EQ(globals[24].permissions, 1);
  // The last item points at an int holding its own index, 24 here and 63 in the OSC list, so the
  // stored count and the position of the item that reports it have to change together when an item
  // is added.
  EXPECT_EQ(*static_cast<int*>(globals[24].valuePtr), 24);
  EXPECT_EQ(*static_cast<int*>(osc[63].valuePtr), 63);
  EXPECT_STREQ(osc[63].name, "Map item count");

  // Rows whose fields carry meaning elsewhere.
  struct Row { int index; const char* address; const char* element; int type; const char* tag; int id, item, perm; };
  // These rows are picked by index, so an item inserted or removed ahead of one of them shifts it
  // and fails here. Items 16 and 36 share elementId 4349 and differ in itemId, 4262 against 4302,
  // so neither number can stand in for the other.
  const Row rows[] = {
      {8, "/np/node/*/tag_id", "tag_id", 30, "i", 15, 0, 1},
      {13, "", "context_id", 1, "i", 4351, 4351, 0},
      {15, "/1/fader4", "root_grid_scale_z", 29, "f", 2, 0, 0},
      {16, "/1/toggle4", "select_all", 1, "i", 4349, 4262, 0},
      {36, "/2/push16", "zoom_in", 1, "i", 4349, 4302, 0},
      {39, "/np/io/browser_url", "browser_url", 167, "s", 49, 1, 0},
      {40, "/3/xy", "back_color_rgba", 48, "ffff", 145, 1, 0},
      {62, "/EXP/EYEBROW", "back_color_b", 29, "f", 148, 1, 0},
  };
  for (const Row& r : rows) {
    const NPmapItem& it = osc[r.index];
    EXPECT_STREQ(it.oscAddress, r.address) << r.index;
    EXPECT_STREQ(it.element, r.element) << r.index;
    EXPECT_EQ(it.type, r.type) << r.index;
    EXPECT_STREQ(it.typeTag, r.tag) << r.index;
    EXPECT_EQ(it.elementId, r.id) << r.index;
    EXPECT_EQ(it.itemId, r.item) << r.index;
    EXPECT_EQ(it.permissions, r.perm) << r.index;
    EXPECT_STREQ(it.label, "osc") << r.index;
  }
  // Comparing addresses shows that the item refers to the live grid node: a write through valuePtr
  // changes the scene at once, with no copy to bring up to date.
  EXPECT_EQ(osc[15].valuePtr, &data->map.node[kNProotGrid]->scale.z);
  // The two tags are separate fields. This item stores four floats under typeTag "ffff", while
  // oscTypeTag for its address /3/xy names two.
  EXPECT_STREQ(osc[40].oscTypeTag, "ff");
}

TEST_F(NPmapTest, LookupsByElementAndAddress) {
  EXPECT_EQ(npMapElementPtr("fullscreen", data), &data->io.gl.fullscreen);
  EXPECT_EQ(npMapElementPtr("color_r", data), &data->io.backgroundRGBA.r);  // an OSC-list element
  EXPECT_EQ(npMapElementPtr("password", data), data->io.db.host[1]->password);
  // The framing items cannot be reached by name. The item-count item does have a valuePtr, so a
  // null result here means that the lookup passes it over, not that it found an empty pointer.
  EXPECT_EQ(npMapElementPtr("item_count", data), nullptr);
  EXPECT_EQ(npMapElementPtr("null", data), nullptr);
  EXPECT_EQ(npMapElementPtr("nothing", data), nullptr);

  // The earlier of two equal addresses wins.
  const NPmapItem* push16 = npMapOscItem("/2/push16", data);
  ASSERT_NE(push16, nullptr);
  // Item 36, zoom_in, carries this same address, so getting "delete" back proves that the search
  // stops at the first match. Reordering the list would change which command the address gives.
  EXPECT_STREQ(push16->element, "delete");
  testing::internal::CaptureStdout();
  EXPECT_EQ(npMapOscItem("/no/such", data), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OSC Address: /no/such\n");

  // Names compare over their first 261 characters only.
  int count = 0;
  // The getter returns const items. The cast lets the test rename item 3 in place, in this test's
  // own data.
  auto* osc = const_cast<NPmapItem*>(npMapOscList(&count, data));
  std::string name(261, 'e');
  std::snprintf(osc[3].element, sizeof osc[3].element, "%s", name.c_str());
  // The query is 265 characters long, 261 times 'e' and then "tail", and still finds item 3, whose
  // value is the red background channel. Two names that differ only after character 261 count as
  // the same name.
  EXPECT_EQ(npMapElementPtr((name + "tail").c_str(), data), &data->io.backgroundRGBA.r);
}

TEST_F(NPmapTest, MapTypeNamesAndHeaders) {
  NPmsgCapture capture;
  EXPECT_STREQ(npMapTypeName(35, data), "globals");
  EXPECT_STREQ(npMapTypeName(52, data), "count");
  EXPECT_STREQ(npMapTypeName(42, data), "textures");
  // Kind 47 is what an np_osc_id header gives below, yet it has no name: the caller gets null
  // together with the post.
  EXPECT_EQ(npMapTypeName(47, data), nullptr);
  EXPECT_TRUE(capture.Has(" err 4427 - unknown mapType"));

  struct Case { const char* header; int kind; bool error; };
  // Kind 0 comes back in two cases: a header without the np_ prefix, which is quiet, and an np_
  // header with an unknown name, which posts err 7822. The return value alone does not tell them
  // apart.
  const Case cases[] = {
      {"np_globals_id,map_path", 35, false}, {"np_osc_id,map_path", 47, false}, {"np_tag_id,record_id", 37, false},
      {"np__id", 1, false},                   {"id,type,data,selected", 0, false}, {"np_bogus_id,x", 0, true},
  };
  for (const Case& c : cases) {
    // The one capture serves the whole loop, so a post left from an earlier case would be taken
    // for this one's.
    capture.Clear();
    EXPECT_EQ(npMapTypeFromHeader(c.header, data), c.kind) << c.header;
    EXPECT_EQ(capture.HasPrefix("err 7822 - unknown native mapType: bogus_id,x"), c.error) << c.header;
  }
}

// Every value type: text in, the stored value, and the same text out.
TEST_F(NPmapTest, EveryValueTypeRoundTrips) {
  // One block of 16 bytes serves the int, float, byte and string cases. Its size goes into
  // valueSize, which is what cuts the long string to 15 characters and a terminator.
  union Storage {
    int i[4];
    float f[4];
    uint8_t b[4];
    char s[16];
  };
  struct Case { int type; const char* tag; const char* in; const char* out; };
  // Numbers come back in a fixed form, floats with six decimals, so "0.25" returns as "0.250000".
  // A string is one value whatever it holds: its commas do not split it and its quotes stay as
  // they are.
  const Case cases[] = {
      {29, "f", "0.25", "0.250000"},
      {30, "i", "-5", "-5"},
      {38, "ii", "1024,768", "1024,768"},
      {39, "iii", "1,-2,3", "1,-2,3"},
      {41, "ff", "0.5,-1", "0.500000,-1.000000"},
      {42, "fff", "1,2,3.5", "1.000000,2.000000,3.500000"},
      {46, "iiii", "0,128,255,7", "0,128,255,7"},
      {48, "ffff", "0,0.4,0,1.0", "0.000000,0.400000,0.000000,1.000000"},
      {49, "s", "a,b \"c\"", "a,b \"c\""},
      {49, "s", "this text is longer than its target", "this text is lo"},  // cut at the capacity
  };
  char text[kNPmapValueTextMax];
  for (const Case& c : cases) {
    Storage value{};
    NPmapItem item{};
    item.valuePtr = &value;
    item.valueSize = sizeof value;
    item.type = c.type;
    std::snprintf(item.typeTag, sizeof item.typeTag, "%s", c.tag);
    ASSERT_EQ(npMapSetFromText(&item, c.tag, c.in, static_cast<int>(std::strlen(c.in)), data), kNPmapSetOk) << c.in;
    EXPECT_STREQ(npMapValueToText(text, &item, data), c.out) << c.type;
  }

  // Values that do not fit leave the target as it was.
  struct Bad { int type; const char* tag; const char* in; int result; };
  // The limits show beside the good cases: type 46 takes 255 and refuses 256, and 99999999999 is
  // beyond a 32-bit int.
  const Bad bad[] = {
      {30, "i", "abc", kNPmapSetBadValue},   {30, "i", "1,2", kNPmapSetBadValue},
      {38, "ii", "1024", kNPmapSetBadValue}, {30, "i", "99999999999", kNPmapSetBadValue},
      {46, "iiii", "0,0,256,0", kNPmapSetBadValue}, {29, "f", "nan", kNPmapSetBadValue},
      {30, "f", "1", kNPmapSetTagMismatch},
  };
  for (const Bad& c : bad) {
    Storage value{};
    // The 77 catches a partial write. "0,0,256,0" fails at its third part and "1024" lacks a
    // second one, so storing parts as they were read would already have replaced this int.
    value.i[0] = 77;
    NPmapItem item{};
    item.valuePtr = &value;
    item.valueSize = sizeof value;
    item.type = c.type;
    // A type 30 item keeps its own tag "i" even when the case passes another. That makes the last
    // case, "f" against "i", a tag mismatch and not a bad value.
    std::snprintf(item.typeTag, sizeof item.typeTag, "%s", c.type == 30 ? "i" : c.tag);
    EXPECT_EQ(npMapSetFromText(&item, c.tag, c.in, static_cast<int>(std::strlen(c.in)), data), c.result) << c.in;
    EXPECT_EQ(value.i[0], 77) << c.in;
  }

  // The built-in items: command trigger, an unknown type code, compound values.
  int count = 0;
  const NPmapItem* osc = npMapOscList(&count, data);
  const NPmapItem* globals = npMapGlobals(&count, data);
  EXPECT_STREQ(npMapValueToText(text, &osc[32], data), "1");
  EXPECT_STREQ(npMapValueToText(text, &osc[39], data), "22");
  EXPECT_STREQ(npMapValueToText(text, &globals[2], data), "0.000000,0.000000,0.000000,1.000000");
  // The height differs from the default of 510, so "800,600" can only come from reading the live
  // setting when the text is made.
  data->io.gl.windowSize[0] = 800;
  data->io.gl.windowSize[1] = 600;
  EXPECT_STREQ(npMapValueToText(text, &globals[4], data), "800,600");
}
