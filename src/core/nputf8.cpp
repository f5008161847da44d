/*
 * Decodes, encodes and measures UTF-8 held in plain byte buffers, keeping no state between calls.
 * npUtf8Decode is the base: validation, column counting, fitting, stepping and repair walk the
 * text by the length it returns. That length stays within the bytes given when there is at least
 * one, and a bad byte counts as one step, so each walk ends exactly at n. Only npUtf8Cut reads
 * lead bytes itself, because it looks back from the limit.
 */
#include "core/nputf8.h"

#include <cstring>

namespace {

bool npIsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

struct NPrange {
  uint32_t first, last;
};

// Wide and zero-width ranges of the scripts a label is likely to hold;
// anything rarer shows one cell wide.
constexpr NPrange kNPwide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};
constexpr NPrange kNPzero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

template <size_t N>
bool npInRanges(const NPrange (&ranges)[N], uint32_t c) {
  for (const NPrange& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

}  // namespace

int npUtf8Decode(const char* text, size_t n, uint32_t* codePoint) {
  *codePoint = kNPutf8Replacement;
  if (n == 0) return 1;
  auto* s = reinterpret_cast<const unsigned char*>(text);
  unsigned char c = s[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  int length;
  // least is the smallest value that needs this length, which exposes overlong forms. E2 82 AC
  // starts with value 2, grows to 0x82 and then 0x20AC, which is at least 0x800 and so is
  // accepted.
  uint32_t value, least;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07, least = 0x10000;
  } else {
    return 1;
  }
  // Tested before the loop, which would otherwise read past the n bytes.
  if (n < static_cast<size_t>(length)) return 1;
  for (int i = 1; i < length; i++) {
    if (!npIsContinuation(s[i])) return 1;
    value = (value << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past the last plane are not text.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  *codePoint = value;
  return length;
}

int npUtf8Encode(uint32_t c, char* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kNPutf8Replacement;
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (c < 0x80) {
    o[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

bool npUtf8Valid(const char* text, size_t n) {
  for (size_t at = 0; at < n;) {
    uint32_t c;
    int length = npUtf8Decode(text + at, n - at, &c);
    if (c == kNPutf8Replacement && length == 1) {
      // A real U+FFFD is three bytes; a one-byte step is a bad byte.
      return false;
    }
    at += length;
  }
  return true;
}

size_t npUtf8Cut(const char* text, size_t n, size_t max) {
  if (n <= max) return n;
  size_t m = max;
  auto* s = reinterpret_cast<const unsigned char*>(text);
  // The last lead byte within three of the cut: when its sequence needs
  // more bytes than are left, the cut drops it.
  size_t p = m;
  // With the bytes 61 E2 82 AC and max 3, the search passes 82, stops at E2 (p = 1), and 1 + 3 > 3
  // cuts the text to one byte.
  for (int back = 0; back < 3 && p > 0; back++) {
    p--;
    if (!npIsContinuation(s[p])) break;
  }
  // Three continuation bytes before the cut can only be the tail of a complete four-byte sequence
  // or invalid text, so the limit itself stands.
  if (p == m || npIsContinuation(s[p])) return m;
  unsigned char c = s[p];
  size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return p + need > m ? p : m;
}

size_t npUtf8Prev(const char* text, size_t at) {
  if (at == 0) return 0;
  auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t p = at - 1;
  // A sequence has at most three continuation bytes, so looking further back could not find its
  // start.
  for (int back = 0; back < 3 && p > 0 && npIsContinuation(s[p]); back++) p--;
  uint32_t c;
  // Only a sequence that really ends at at counts as one step.
  if (p + static_cast<size_t>(npUtf8Decode(text + p, at - p, &c)) == at) return p;
  return at - 1;
}

size_t npUtf8Next(const char* text, size_t n, size_t at) {
  if (at >= n) return n;
  uint32_t c;
  return at + static_cast<size_t>(npUtf8Decode(text + at, n - at, &c));
}

int npUtf8CellWidth(uint32_t c) {
  // Both tables start at 0x300 or above, so common text skips the search. Control characters count
  // as one cell too.
  if (c < 0x300) return 1;
  if (npInRanges(kNPzero, c)) return 0;
  return npInRanges(kNPwide, c) ? 2 : 1;
}

int npUtf8Columns(const char* text, size_t n) {
  int columns = 0;
  for (size_t at = 0; at < n;) {
    uint32_t c;
    at += static_cast<size_t>(npUtf8Decode(text + at, n - at, &c));
    columns += npUtf8CellWidth(c);
  }
  return columns;
}

size_t npUtf8FitColumns(const char* text, size_t n, int columns) {
  size_t at = 0;
  int used = 0;
  while (at < n) {
    uint32_t c;
    int length = npUtf8Decode(text + at, n - at, &c);
    used += npUtf8CellWidth(c);
    // Tested after adding the width, so a combining mark that follows the last fitting character
    // is still kept: "e" plus U+0301 fits in one column.
    if (used > columns) break;
    at += static_cast<size_t>(length);
  }
  return at;
}

size_t npUtf8Repair(const char* src, size_t n, char* dst, size_t size) {
  // With no room even for the NUL, dst is left untouched.
  if (size == 0) return 0;
  size_t out = 0;
  for (size_t at = 0; at < n;) {
    uint32_t c;
    int length = npUtf8Decode(src + at, n - at, &c);
    char encoded[4];
    const char* bytes = src + at;
    int count = length;
    // A length of 1 on a byte of 0x80 or more means the decode failed. E9 alone becomes C3 A9, so
    // the output can be up to twice as long as the input.
    if (length == 1 && static_cast<unsigned char>(src[at]) >= 0x80) {
      count = npUtf8Encode(static_cast<unsigned char>(src[at]), encoded);
      bytes = encoded;
    }
    // Compares against size - 1 to keep a byte for the NUL, and stops before a character that
    // would not fit whole.
    if (out + count > size - 1) break;
    std::memcpy(dst + out, bytes, count);
    out += count;
    at += length;
  }
  dst[out] = '\0';
  return out;
}
