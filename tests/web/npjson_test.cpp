// Pages joined into one root and unpacked into records.
#include <gtest/gtest.h>

#include <string>

#include "web/npjson.h"

namespace {

// Each test gets a fresh NPjson, set up before its body and freed after it, even when an ASSERT
// ends the body early, so no root or cut counter carries over between tests.
struct NPjsonFixture : testing::Test {
  void SetUp() override { npjsonInit(&json); }
  void TearDown() override { npjsonFree(&json); }
  NPjson json;
};

TEST_F(NPjsonFixture, PagesJoinIntoOneArrayRoot) {
  ASSERT_EQ(npjsonLoadPage(&json, R"([{"a":1},{"a":2}])", 0), 0);
  ASSERT_EQ(npjsonLoadPage(&json, R"([{"a":3}])", 1), 0);
  // A page with no elements still loads with 0 and adds nothing to the root.
  ASSERT_EQ(npjsonLoadPage(&json, "[\n\n]", 2), 0);
  // Once the root is an array, an object page gives -3 and broken text gives -2. Neither disturbs
  // what was joined before, so the count below is 2 + 1 + 0 = 3.
  EXPECT_EQ(npjsonLoadPage(&json, R"({"message":"x"})", 3), -3);
  EXPECT_EQ(npjsonLoadPage(&json, "[{", 4), -2);
  EXPECT_GT(json.error.line, 0);
  ASSERT_EQ(npjsonUnpackRoot(&json), 0);
  // The cast below depends on this flag, so a mismatch has to stop the test here.
  ASSERT_TRUE(json.rootIsArray);
  auto* root = static_cast<NPjsonArray*>(json.unpacked);
  ASSERT_EQ(root->count, 3);
  EXPECT_EQ(npjsonInteger(root->element[2].unpacked.object, "a"), 3);
}

TEST_F(NPjsonFixture, LaterPageWithoutRootIsRefused) {
  // Only page 1 is offered, with no page 0 to start a root, so there is nothing to unpack either.
  EXPECT_EQ(npjsonLoadPage(&json, "[1]", 1), -1);
  EXPECT_EQ(npjsonUnpackRoot(&json), -1);
}

TEST_F(NPjsonFixture, ValuesOfEveryTypeAndTypedReads) {
  ASSERT_EQ(npjsonLoadPage(&json,
                           R"({"s":"ünï","i":4000000000,"t":true,"f":false,"n":null,"o":{"k":"v"},"a":[1,"x",[]],"e":[]})",
                           0),
            0);
  ASSERT_EQ(npjsonUnpackRoot(&json), 0);
  ASSERT_FALSE(json.rootIsArray);
  auto* o = static_cast<NPjsonObject*>(json.unpacked);
  EXPECT_EQ(o->numNameValuePairs, 8);
  EXPECT_STREQ(npjsonText(o, "s"), "ünï");
  // 4000000000 is above 2147483647, so a read through a signed 32-bit integer would fail here.
  EXPECT_EQ(npjsonInteger(o, "i"), 4000000000LL);
  int type;
  EXPECT_EQ(npjsonGet(o, "t", &type)->boolean, 1);
  EXPECT_EQ(type, kNPjsonTrue);
  npjsonGet(o, "n", &type);
  EXPECT_EQ(type, kNPjsonNull);
  EXPECT_STREQ(npjsonText(npjsonObjectAt(o, "o"), "k"), "v");
  NPjsonArray* a = npjsonArrayAt(o, "a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->count, 3);
  EXPECT_EQ(a->element[1].type, kNPjsonString);
  EXPECT_EQ(a->element[2].unpacked.array->count, 0);
  EXPECT_EQ(npjsonArrayAt(o, "e")->count, 0);
  // Wrong types and missing names read as empty.
  EXPECT_STREQ(npjsonText(o, "i"), "");
  EXPECT_EQ(npjsonInteger(o, "s"), 0);
  EXPECT_EQ(npjsonObjectAt(o, "a"), nullptr);
  EXPECT_EQ(npjsonGet(o, "missing", &type), nullptr);
  // The type is overwritten with -1 on a miss, so a value left from an earlier lookup can't be
  // mistaken for a result.
  EXPECT_EQ(type, -1);
  EXPECT_STREQ(npjsonText(nullptr, "s"), "");
}

TEST_F(NPjsonFixture, LimitsKeepTheFirstPairsAndElements) {
  std::string big = "{";
  // Builds 31 pairs, k0 to k30, each holding its own number.
  for (int i = 0; i < 31; i++) big += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
  big += "}";
  // The list holds the big object plus 1599 zeros, 1600 elements in all.
  std::string list = "[" + big;
  for (int i = 1; i < 1600; i++) list += ",0";
  list += "]";
  ASSERT_EQ(npjsonLoadPage(&json, ("{\"big\":" + big + ",\"list\":" + list + "}").c_str(), 0), 0);
  ASSERT_EQ(npjsonUnpackRoot(&json), 0);
  auto* o = static_cast<NPjsonObject*>(json.unpacked);
  NPjsonObject* b = npjsonObjectAt(o, "big");
  ASSERT_NE(b, nullptr);
  // An object of 31 pairs, as the service sends issues, keeps 30 and is still searchable.
  EXPECT_EQ(b->numNameValuePairs, kNPjsonPairMax);
  EXPECT_EQ(npjsonInteger(b, "k29"), 29);
  // k30 is the 31st pair, the first one past the limit.
  EXPECT_EQ(npjsonFind(b, "k30"), -1);
  EXPECT_EQ(npjsonArrayAt(o, "list")->count, kNPjsonArrayMax);
  // The big object appears twice, under "big" and as the list's first element, and each copy is
  // counted as cut.
  EXPECT_EQ(json.cutObjects, 2);
  EXPECT_EQ(json.cutArrays, 1);
}

TEST_F(NPjsonFixture, RealEndsItsObject) {
  // Capture has to begin before the load and unpack, or the warning would go to the real output.
  testing::internal::CaptureStdout();
  ASSERT_EQ(npjsonLoadPage(&json, R"({"a":1,"r":1.5,"b":2})", 0), 0);
  ASSERT_EQ(npjsonUnpackRoot(&json), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("warn 8316 - JSON_REAL not yet supported"), std::string::npos);
  auto* o = static_cast<NPjsonObject*>(json.unpacked);
  // Only "a" comes before the real; "r" itself and the valid "b" after it are both dropped, yet
  // unpacking still returns 0.
  EXPECT_EQ(o->numNameValuePairs, 1);
  EXPECT_EQ(npjsonFind(o, "b"), -1);
}

}  // namespace
