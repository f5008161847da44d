// UTF-8 helpers: the walk, the cut on a boundary, cells and the repair of
// bytes that are not UTF-8.
#include <string>
#include <vector>

#include "core/nputf8.h"
#include "support/nptest.h"

namespace {

std::vector<uint32_t> npCodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t at = 0; at < s.size();) {
    uint32_t c;
    at += static_cast<size_t>(npUtf8Decode(s.data() + at, s.size() - at, &c));
    out.push_back(c);
  }
  return out;
}

std::string npRepaired(const std::string& s, size_t size = 400) {
  std::vector<char> out(size);
  size_t n = npUtf8Repair(s.data(), s.size(), out.data(), out.size());
  return std::string(out.data(), n);
}

TEST(NPutf8, StringsOfEveryScriptAndInvalidBytes) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
    size_t codePoints;
    int columns;
    std::string repaired;  // as a tag table is written
  } cases[] = {
      {"ASCII", "plain text", true, 10, 10, "plain text"},
      {"accents", "Jos\xc3\xa9 M\xc3\xbcller", true, 11, 11, "Jos\xc3\xa9 M\xc3\xbcller"},
      {"Greek", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1", true, 5, 5, "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"},
      {"Cyrillic", "\xd0\x96\xd1\x91\xd0\xbb", true, 3, 3, "\xd0\x96\xd1\x91\xd0\xbb"},
      {"CJK, two cells each", "\xe4\xb8\xad\xe6\x96\x87", true, 2, 4, "\xe4\xb8\xad\xe6\x96\x87"},
      {"emoji", "\xf0\x9f\x90\x99!", true, 2, 3, "\xf0\x9f\x90\x99!"},
      {"combining accent", "e\xcc\x81", true, 2, 1, "e\xcc\x81"},
      {"a real U+FFFD", "\xef\xbf\xbd", true, 1, 1, "\xef\xbf\xbd"},
      // Bytes that are not UTF-8 are taken as the Latin-1 characters they name.
      {"Latin-1 byte", "caf\xe9", false, 4, 4, "caf\xc3\xa9"},
      {"bytes FF FE", "\xff\xfe", false, 2, 2, "\xc3\xbf\xc3\xbe"},
      {"cut sequence", "ab\xe4\xb8", false, 4, 4, "ab\xc3\xa4\xc2\xb8"},
      {"overlong slash", "\xc0\xaf", false, 2, 2, "\xc3\x80\xc2\xaf"},
      {"surrogate", "\xed\xa0\x80", false, 3, 3, "\xc3\xad\xc2\xa0\xc2\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, 4, 4, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(npUtf8Valid(c.text.data(), c.text.size()), c.valid);
    EXPECT_EQ(npCodePoints(c.text).size(), c.codePoints);
    EXPECT_EQ(npUtf8Columns(c.text.data(), c.text.size()), c.columns);
    std::string fixed = npRepaired(c.text);
    EXPECT_EQ(fixed, c.repaired);
    EXPECT_TRUE(npUtf8Valid(fixed.data(), fixed.size()));
    // Stepping on and back visits the same boundaries.
    std::vector<size_t> on, back;
    for (size_t at = 0; at < c.text.size(); at = npUtf8Next(c.text.data(), c.text.size(), at)) on.push_back(at);
    for (size_t at = c.text.size(); at > 0;) back.insert(back.begin(), at = npUtf8Prev(c.text.data(), at));
    EXPECT_EQ(on, back);
  }
}

TEST(NPutf8, CutsNeverSplitACharacter) {
  const std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x90\x99";  // a, e acute, CJK, emoji: 1+2+3+4 bytes
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (size_t max = 0; max <= text.size(); max++) {
    SCOPED_TRACE(max);
    EXPECT_EQ(npUtf8Cut(text.data(), text.size(), max), expected[max]);
  }
  // Bytes that are not UTF-8 are cut where the limit falls.
  EXPECT_EQ(npUtf8Cut("\x80\x80\x80\x80\x80", 5, 3), 3u);
  EXPECT_EQ(npUtf8Cut("ab\xff", 3, 2), 2u);
  // A repair that does not fit drops the character whole.
  EXPECT_EQ(npRepaired("ab\xe9", 4), "ab");
  EXPECT_EQ(npRepaired("ab\xe9", 5), "ab\xc3\xa9");
  // Fitting into cells: a wide character needs two.
  EXPECT_EQ(npUtf8FitColumns(text.data(), text.size(), 4), 6u);
  EXPECT_EQ(npUtf8FitColumns(text.data(), text.size(), 5), 6u);
  EXPECT_EQ(npUtf8FitColumns(text.data(), text.size(), 6), 10u);
}

TEST(NPutf8, EncodeRoundTripsAndRefusesNonCharacters) {
  for (uint32_t c : {0x41u, 0xe9u, 0x416u, 0x4e2du, 0x1f419u, 0x10ffffu}) {
    char out[4];
    int n = npUtf8Encode(c, out);
    uint32_t back;
    EXPECT_EQ(npUtf8Decode(out, static_cast<size_t>(n), &back), n);
    EXPECT_EQ(back, c);
  }
  char out[4];
  uint32_t back;
  for (uint32_t c : {0xd800u, 0x110000u}) {
    ASSERT_EQ(npUtf8Encode(c, out), 3);
    npUtf8Decode(out, 3, &back);
    EXPECT_EQ(back, kNPutf8Replacement);
  }
}

}  // namespace
