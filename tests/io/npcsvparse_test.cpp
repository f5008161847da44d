// The shared parsers, the file-kind table and the "%d"/"%f" formatters.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/npcsvparse.h"
#include "io/csv/npnodewrite.h"
#include "support/nptest.h"

namespace {

// The number of entries in values sets how many times the same cursor is read. As rest is a strlen
// after the last read, 0 means the cursor has reached the end, with the commas stepped over too.
struct IntCase {
  const char* text;
  std::vector<int> values;  // successive reads
  int rest;                 // characters left after the reads
};

TEST(CSVtoInt, ReadsFieldsInSequence) {
  // A field with no digits reads as 0 and is still passed, and so are letters behind a number:
  // "12abc,4" gives 12, then 4. Values beyond int stop at INT_MAX or INT_MIN. A line break is not
  // consumed: after 420 the two characters "\n7" are left.
  const IntCase cases[] = {
      {"-12,abc", {-12, 0}, 0},
      {"0,1,2", {0, 1, 2}, 0},
      {"007,5", {7, 5}, 0},
      {"00,5", {0, 5}, 0},
      {"1,0,", {1, 0}, 0},
      {"  42,7", {42, 7}, 0},
      {"+5,3", {5, 3}, 0},
      {"12abc,4", {12, 4}, 0},
      // A negative value ends its field, so the next field is not lost.
      {"-5,-3,-1", {-5, -3, -1}, 0},
      {"99999999999,1", {INT_MAX, 1}, 0},
      {"-99999999999,1", {INT_MIN, 1}, 0},
      {"420\n7", {420}, 2},
      {"", {0, 0}, 0},
  };
  for (const IntCase& c : cases) {
    const char* p = c.text;
    for (size_t i = 0; i < c.values.size(); i++)
      EXPECT_EQ(npCSVtoInt(&p), c.values[i]) << c.text << " read " << i;
    EXPECT_EQ(static_cast<int>(std::strlen(p)), c.rest) << c.text;
  }
  EXPECT_EQ(npStrToInt("-77xyz"), -77);
  EXPECT_EQ(npStrToInt("  31"), 31);
  // A null pointer is accepted here and counts as 0.
  EXPECT_EQ(npStrToInt(nullptr), 0);
}

TEST(CSVtoFloat, ReadsFieldsInSequence) {
  struct Case {
    const char* text;
    std::vector<float> values;
  };
  // The exponent is held at 38, so "2e40" reads as 2e38. "5e40" would then be 5e38, above the
  // largest float, and ends at FLT_MAX, 3.4028234e38. The comparison is exact, with no tolerance.
  const Case cases[] = {
      {"1.5e3,", {1500.0f}},
      {"2e40,", {2e38f}},
      {"5e40,", {3.4028234e38f}},
      {"1e-40,", {1e-38f}},
      {"5e-40,", {1.1754944e-38f}},
      {"0,0.,0.000000,1,1.000000,", {0, 0, 0, 1, 1}},
      {"-27.500000,0.100000,", {-27.5f, 0.1f}},
      {"  +3.25,.5,7.,", {3.25f, 0.5f, 7.0f}},
      {"12345678901234567890123,", {1.2345679e22f}},
      {"123456.789062,", {123456.789062f}},
      {"1e39999999999,", {1e38f}},
      {"abc,", {0}},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    for (size_t i = 0; i < c.values.size(); i++)
      EXPECT_EQ(npCSVtoFloat(&p), c.values[i]) << c.text << " read " << i;
  }
  const char* p = "-0.000000,";
  float z = npCSVtoFloat(&p);
  // -0.0f equals 0.0f, so this line alone would pass with the sign lost; signbit checks the sign.
  EXPECT_EQ(z, 0.0f);
  EXPECT_TRUE(std::signbit(z));
  EXPECT_FLOAT_EQ(npStrToFloat("2.5"), 2.5f);

  // An integer read does not leave a negative field's comma for the float.
  const char* q = "-5,1.5,";
  EXPECT_EQ(npCSVtoInt(&q), -5);
  EXPECT_EQ(npCSVtoFloat(&q), 1.5f);
}

// Every float printed with "%f" or "%.9g" must read back as the float
// nearest to the text, as the C library reads it.
TEST(CSVtoFloat, RoundsExactlyOnRandomText) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  char text[96];
  for (int i = 0; i < 200000; i++) {
    // Random bits taken as a float reach every exponent, small and large alike, which a range of
    // random values would hardly do.
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Infinities and NaN print as words, not digits.
    if (!std::isfinite(f)) continue;
    if (i % 2)
      std::snprintf(text, sizeof text, "%f,", static_cast<double>(f));
    else
      std::snprintf(text, sizeof text, "%.9g,", static_cast<double>(f));
    // The held exponent of 38 changes such texts on purpose.
    if (std::strstr(text, "e+38") || std::strstr(text, "e-38") || std::strstr(text, "e-39") ||
        std::strstr(text, "e-4"))
      continue;
    // The text is the reference, not f: "%f" keeps six decimals, so 1e-10 prints as 0.000000 and
    // cannot give f back. strtof stops at the comma.
    float expected = std::strtof(text, nullptr);
    const char* p = text;
    float got = npCSVtoFloat(&p);
    // Comparing bytes also tells -0 from 0, which == does not.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
    ASSERT_EQ(*p, '\0') << text;
  }
  // Short decimals as people type them.
  for (int i = 0; i < 100000; i++) {
    // whole runs from -100000 to 99999. "%06u" pads the fraction, so 42 becomes .000042 and not
    // .42.
    int whole = static_cast<int>(rng() % 200000) - 100000;
    unsigned frac = rng() % 1000000;
    std::snprintf(text, sizeof text, "%d.%06u,", whole, frac);
    float expected = std::strtof(text, nullptr);
    const char* p = text;
    ASSERT_EQ(npCSVtoFloat(&p), expected) << text;
  }
}

TEST(FormatNumbers, MatchesPrintfExactly) {
  char mine[64], theirs[64];
  // The formatter returns the end of its text and the caller adds the terminator. A failed ASSERT
  // leaves only this lambda, so the loops go on with the next value.
  auto check = [&](float f) {
    char* end = npFormatFloat(mine, f);
    *end = '\0';
    std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(f));
    ASSERT_STREQ(mine, theirs) << theirs;
  };
  // 0.0078125 lies exactly between 0.007812 and 0.007813, so the way printf rounds a tie shows.
  // The two values near 9.22e18 lie on either side of 2^63, where a signed 64-bit integer ends.
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-7f, -1e-7f, 5e-7f, 4.9999997e-7f,
                           0.0078125f, 0.0234375f, 0.0390625f, 1.5e-6f, 2.5e-6f, FLT_MAX, -FLT_MAX,
                           FLT_MIN, FLT_TRUE_MIN, 9.2233715e18f, 9.2233730e18f, 16777216.0f,
                           123456.789f, -27.5f, 0.1f};
  for (float f : special) check(f);
  // Exact ties at the sixth decimal: odd multiples of 2^-7 .. 2^-10.
  for (int k = 1; k < 4000; k += 2) {
    // An odd k over 128 has exactly seven decimals, the last a 5: 3/128 is 0.0234375, midway
    // between 0.023437 and 0.023438.
    check(static_cast<float>(k) / 128.0f);
    check(static_cast<float>(k) / 1024.0f);
  }
  std::mt19937 rng(777);
  for (int i = 0; i < 300000; i++) {
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Infinities stay in and must match printf's word for them.
    if (std::isnan(f)) continue;
    check(f);
  }
  for (int i = 0; i < 200000; i++) check(static_cast<float>(static_cast<int>(rng() % 2000001) - 1000000) / 1000.0f);

  // INT_MIN has no positive counterpart in int, so a formatter that simply negates would overflow
  // on it.
  const int ints[] = {0, 1, -1, 9, 10, 99, 100, 420, -420, 123456789, INT_MAX, INT_MIN};
  for (int v : ints) {
    *npFormatInt(mine, v) = '\0';
    std::snprintf(theirs, sizeof theirs, "%d", v);
    EXPECT_STREQ(mine, theirs);
  }
  for (int i = 0; i < 100000; i++) {
    int v = static_cast<int>(rng());
    *npFormatInt(mine, v) = '\0';
    std::snprintf(theirs, sizeof theirs, "%d", v);
    ASSERT_STREQ(mine, theirs);
  }
}

TEST(CSVstrncpy, CopiesOneField) {
  struct Case {
    const char* text;
    int limit;
    const char* field;
    const char* rest;
  };
  // Inside quotes "\n" and "\r\n" both become a single "\r"; outside them a break ends the field
  // and stays unread. The limit counts characters without the terminator, and a field cut by it is
  // still skipped whole: "abcdef,g" with 3 gives "abc" and leaves "g".
  const Case cases[] = {
      {"\"a, b\",next", 333, "a, b", "next"},
      {"abc,def", 333, "abc", "def"},
      {"\"line1\nline2\",x", 333, "line1\rline2", "x"},
      {"\"crlf\r\nend\",y", 333, "crlf\rend", "y"},
      {"\"say \"hi\" now\",z", 333, "say \"hi\" now", "z"},
      {"abcdef,g", 3, "abc", "g"},
      {"abc,g", 0, "", "g"},
      {"abc,g", -4, "", "g"},
      {"\"open", 333, "open", ""},
      {"last\nnext,row", 333, "last", "\nnext,row"},
      {"\"quoted\"\r\n", 333, "quoted", "\r\n"},
  };
  for (const Case& c : cases) {
    char dst[400];
    // The filling makes sure that a terminator found in dst was written by the copy.
    std::memset(dst, 'X', sizeof dst);
    const char* p = c.text;
    int n = npCSVstrncpy(dst, &p, c.limit);
    EXPECT_STREQ(dst, c.field) << c.text;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.field))) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
}

TEST(LineHelpers, FindLineAndRowEnds) {
  // The length includes the line break, two characters for "\r\n".
  EXPECT_EQ(npLineLength("ab\r\ncd", 6), 4);
  EXPECT_EQ(npLineLength("ab\ncd", 5), 3);
  EXPECT_EQ(npLineLength("abc", 3), 3);
  // This is the index of the last "\n" itself, not the place after it; 0 stands for no break.
  EXPECT_EQ(npLastLineEnd("a\nb\r\nc", 6), 4);
  EXPECT_EQ(npLastLineEnd("abc", 3), 0);
  EXPECT_STREQ(npSkipWhite(" \t\r\nx", 5), "x");
  EXPECT_EQ(npSkipWhite("  \n", 3), nullptr);
  EXPECT_EQ(npFieldLength("abc,d"), 4);
  EXPECT_EQ(npFieldLength("abc"), 3);
  EXPECT_TRUE(npIsNumber("  42", 4));
  EXPECT_FALSE(npIsNumber(" x1", 3));

  int lo = 0, hi = 0;
  // The result is the count with both ends included: 3 to 7 gives 5. A single number sets both
  // ends and counts 1.
  EXPECT_EQ(npParseRange(&lo, &hi, "3-7", 3), 5);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 7);
  EXPECT_EQ(npParseRange(&lo, &hi, "2:4", 3), 3);
  EXPECT_EQ(npParseRange(&lo, &hi, "5", 1), 1);
  EXPECT_EQ(hi, 5);

  // A quoted line break does not end a tag row.
  const char tags[] = "1,2,3,\"two\nlines\",d\n4,5,6,\"open";
  int length = static_cast<int>(sizeof tags - 1);
  // The break at index 10 is inside quotes and passed over, so the row ends at the "\n" at 19. The
  // second row never closes its quote, so 19 is the last row end as well.
  EXPECT_EQ(npRowEnd(tags, length), 19);
  EXPECT_EQ(npLastRowEnd(tags, length, true), 19);
  EXPECT_EQ(npLastRowEnd(tags, length, false), 19);
  const char crlf[] = "1,\"a\r\nb\",c\r\n2";
  EXPECT_EQ(npRowEnd(crlf, static_cast<int>(sizeof crlf - 1)), 11);
  // No row end gives -1, unlike npLastLineEnd, which gives 0.
  EXPECT_EQ(npRowEnd("abc", 3), -1);
}

TEST(GetFileType, ByExtensionAnyCase) {
  struct Case {
    const char* path;
    int category;
    int format;
  };
  const Case cases[] = {
      {"shot.PNG", 3, 84},      {"a/b/scene.csv", 4, 13}, {"x.JPEG", 3, 76},
      {"mesh.obj", 7, 18},      {"old.x", 7, 32},         {"tune.AIFF", 8, 61},
      {"clip.mxf", 10, 100},    {"s.py", 2, 11},          {"page.json", 6, 16},
      {"run.exe", 1, 2},        {"pic.ms-photo", 3, 78},  {"notes.txt", 5, 14},
      {"archive.tar.gz", 0, 0}, {"noext", 0, 0},          {"dir.v1/file", 0, 0},
      {"trailing.", 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the call itself writes the 0 of an unknown kind.
    int category = -1;
    EXPECT_EQ(npGetFileType(&category, c.path, nullptr), c.format) << c.path;
    EXPECT_EQ(category, c.category) << c.path;
  }
  NPmsgCapture posts;
  // The name alone fills kNPmaxPath, so with ".csv" added the path is too long and its known
  // extension no longer counts.
  std::string longPath(kNPmaxPath, 'a');
  int category = -1;
  EXPECT_EQ(npGetFileType(&category, (longPath + ".csv").c_str(), nullptr), 0);
  EXPECT_EQ(category, 0);
  EXPECT_TRUE(posts.Has("err 2341 - kNPmaxPath exceeded"));
}

}  // namespace
