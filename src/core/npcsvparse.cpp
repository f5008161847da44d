// Shared table parsers and the extension table.
//
// Sections: number parsers, text fields, line helpers, file kinds.
#include "core/npcsvparse.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/npdata.h"
#include "core/npmsgcodes.h"

namespace {

inline bool npIsDigit(char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool npIsAlpha(char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; }
inline bool npBelowZero(char c) { return static_cast<unsigned char>(c) < '0'; }

constexpr double kNPpow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The exactly rounded float of the text [begin, end); out-of-range values
// are held at the largest float or 0.
float npFloatFromText(const char* begin, const char* end, bool upward) {
  float v = 0.0f;
  auto r = std::from_chars(begin, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return upward ? FLT_MAX : 0.0f;
  if (r.ec != std::errc()) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  return v;
}

// m x 10^e as the nearest float. The double quotient of two exact doubles is
// rounded once; rounding it again to float gives the right float unless the
// double lies exactly halfway between two floats, which goes the slow way.
float npDecimalToFloat(uint64_t m, int e, const char* text, const char* textEnd) {
  if (m == 0) return 0.0f;
  if (m <= (1ull << 53) && e >= -22 && e <= 22) {
    double d = e < 0 ? static_cast<double>(m) / kNPpow10[-e] : static_cast<double>(m) * kNPpow10[e];
    if (d >= static_cast<double>(FLT_MIN)) {
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      if ((bits & 0x1FFFFFFFull) != 0x10000000ull) return static_cast<float>(d);
    }
  }
  if (text) return npFloatFromText(text, textEnd, e > 0);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%llue%d", static_cast<unsigned long long>(m), e);
  return npFloatFromText(buf, buf + n, e > 0);
}

int npReadInt(const char** cursor, bool skipTail) {
  const char* p = *cursor;
  // Leading zeros are dropped only where another digit follows, so "00,"
  // still reads as one zero field.
  while (p[0] == '0' && npIsDigit(p[1])) p++;
  int value = 0;
  if ((p[0] == '0' || p[0] == '1') && npBelowZero(p[1])) {
    value = p[0] - '0';
    p++;
  } else {
    while (*p == ' ' || *p == '\t') p++;
    bool negative = false;
    if (*p == '-') {
      negative = true;
      p++;
    } else if (*p != '\0' && npBelowZero(*p)) {
      p++;
    }
    uint64_t v = 0;
    while (npIsDigit(*p)) {
      if (v < 10000000000ull) v = v * 10 + static_cast<unsigned>(*p - '0');
      p++;
    }
    if (negative)
      value = v >= 2147483648ull ? INT_MIN : -static_cast<int>(v);
    else
      value = v > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
  }
  // A negative number ends its field like any other, so the next read
  // starts on the next field instead of on this one's comma.
  if (skipTail) {
    while (npIsAlpha(*p)) p++;
    if (*p == ',') p++;
  }
  *cursor = p;
  return value;
}

}  // namespace

//------------------------------------------------------------------------------
// Number parsers

int npCSVtoInt(const char** cursor) {
  if (!cursor || !*cursor) return 0;
  return npReadInt(cursor, true);
}

float npCSVtoFloat(const char** cursor) {
  if (!cursor || !*cursor) return 0.0f;
  const char* p = *cursor;

  if (p[0] == '0' || p[0] == '1') {
    const char* q = p + 1;
    if (*q == '.') {
      // The writer's six zeros first; the comparisons stop at the first
      // other character, so they never pass the terminating NUL.
      if (q[1] == '0' && q[2] == '0' && q[3] == '0' && q[4] == '0' && q[5] == '0' && q[6] == '0' &&
          q[7] == ',') {
        *cursor = q + 8;
        return p[0] == '0' ? 0.0f : 1.0f;
      }
      q++;
      while (*q == '0') q++;
    }
    if (*q == ',') {
      *cursor = q + 1;
      return p[0] == '0' ? 0.0f : 1.0f;
    }
  }

  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  } else if (*p == '+') {
    p++;
  }
  const char* text = p;
  uint64_t m = 0;
  int digits = 0;   // significant digits held in m
  int e10 = 0;      // value = m x 10^e10 before the written exponent
  bool exact = true;  // no non-zero digit was dropped
  bool any = false;
  for (; npIsDigit(*p); p++) {
    any = true;
    unsigned d = static_cast<unsigned>(*p - '0');
    if (m == 0 && d == 0) continue;
    if (digits < 19) {
      m = m * 10 + d;
      digits++;
    } else {
      e10++;
      if (d) exact = false;
    }
  }
  if (*p == '.') {
    p++;
    for (; npIsDigit(*p); p++) {
      any = true;
      unsigned d = static_cast<unsigned>(*p - '0');
      if (m == 0 && d == 0) {
        e10--;
      } else if (digits < 19) {
        m = m * 10 + d;
        digits++;
        e10--;
      } else if (d) {
        exact = false;
      }
    }
  }
  const char* textEnd = p;
  int ex = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '-' || *q == '+') {
      expNegative = *q == '-';
      q++;
    }
    for (; npIsDigit(*q); q++)
      if (ex < 100000) ex = ex * 10 + (*q - '0');
    if (expNegative) ex = -ex;
    if (q > p + 1 && npIsDigit(q[-1])) textEnd = q;
    p = q;
  }

  float value = 0.0f;
  if (any && m != 0) {
    // The written exponent is held at 38, and so is the mantissa's size.
    if (ex >= 38 || ex <= -38) {
      double mantissa = static_cast<double>(m);
      for (int i = 0; i < -e10 && mantissa > 0; i++) mantissa /= 10.0;
      for (int i = 0; i < e10; i++) mantissa *= 10.0;
      if (ex >= 38 && mantissa > 3.4028234)
        value = 3.4028234e38f;
      else if (ex <= -38 && mantissa > 1.1754944)
        value = 1.1754944e-38f;
      else
        value = npDecimalToFloat(m, e10 + (ex >= 38 ? 38 : -38), nullptr, nullptr);
    } else {
      value = npDecimalToFloat(m, e10 + ex, exact ? nullptr : text, textEnd);
    }
  }
  if (negative && any) value = -value;
  if (*p == ',') p++;
  *cursor = p;
  return value;
}

int npStrToInt(const char* text) {
  if (!text) return 0;
  return npReadInt(&text, false);
}

float npStrToFloat(const char* text) {
  if (!text) return 0.0f;
  return npCSVtoFloat(&text);
}

//------------------------------------------------------------------------------
// Text fields

int npCSVstrncpy(char* dst, const char** cursor, int limit) {
  if (!cursor || !*cursor) {
    if (dst) dst[0] = '\0';
    return 0;
  }
  const char* p = *cursor;
  int n = 0;
  if (!dst) limit = 0;
  if (*p == '"') {
    p++;
    for (char c; (c = *p) != '\0'; p++) {
      if (c == '"' && (p[1] == ',' || npIsLineEnd(p[1]) || p[1] == '\0')) {
        p++;
        break;
      }
      if (npIsLineEnd(c)) {
        // A line break inside the quotes is kept as one carriage return.
        if (c == '\r' && p[1] == '\n') p++;
        c = '\r';
      }
      if (n < limit) dst[n++] = c;
    }
  } else {
    for (; *p && *p != ',' && !npIsLineEnd(*p); p++)
      if (n < limit) dst[n++] = *p;
  }
  if (dst) dst[n] = '\0';
  if (*p == ',') p++;
  *cursor = p;
  return n;
}

namespace {
// What stands at t[i]: its character, kNPtextEnd past the end of a text that
// is whole, kNPtextMore past the end of a text that more reads will extend.
constexpr int kNPtextEnd = -1, kNPtextMore = -2;
int npCharAt(const char* t, int i, int length, bool whole) {
  if (i < length && t[i] != '\0') return static_cast<unsigned char>(t[i]);
  return i < length || whole ? kNPtextEnd : kNPtextMore;
}
}  // namespace

int npTagQuotedEnd(const char* t, int from, int length, bool whole, char* dst, int limit, int* copied) {
  // A row whose numbers used up its length leaves no room, not a negative one.
  if (limit < 0) limit = 0;
  int n = 0;
  auto put = [&](char c) {
    if (dst && n < limit) dst[n] = c;
    n++;
  };
  int end = -1;
  for (int i = from;; i++) {
    int c = npCharAt(t, i, length, whole);
    if (c < 0) break;
    if (c != '"') {
      if (npIsLineEnd(static_cast<char>(c))) {
        // A line break inside the quotes is kept as one carriage return.
        if (c == '\r' && npCharAt(t, i + 1, length, whole) == '\n') i++;
        c = '\r';
      }
      put(static_cast<char>(c));
      continue;
    }
    int next = npCharAt(t, i + 1, length, whole);
    if (next == kNPtextMore) break;
    if (next == kNPtextEnd || next == ',' || npIsLineEnd(static_cast<char>(next))) {
      end = i;
      break;
    }
    if (next != '"') {
      // A lone quote, as files from before quotes were doubled hold them.
      put('"');
      continue;
    }
    // A doubled quote stands for one. Followed by the next quoted field (or
    // the text's end), it is a title that ended with a quote, written
    // before quotes were doubled: the second quote closes the field.
    int after = npCharAt(t, i + 2, length, whole);
    int third = after == ',' ? npCharAt(t, i + 3, length, whole) : 0;
    if (after == kNPtextMore || third == kNPtextMore) break;
    put('"');
    i++;
    if (after == kNPtextEnd || third == '"' || third == kNPtextEnd) {
      end = i;
      break;
    }
  }
  if (dst) dst[n < limit ? n : limit] = '\0';
  if (copied) *copied = n < limit ? n : limit;
  return end;
}

int npCSVtagText(char* dst, const char** cursor, int limit) {
  if (!cursor || !*cursor) {
    if (dst) dst[0] = '\0';
    return 0;
  }
  const char* p = *cursor;
  if (*p != '"') return npCSVstrncpy(dst, cursor, limit);
  int n = 0;
  int close = npTagQuotedEnd(p, 1, INT_MAX, true, dst, dst ? limit : 0, &n);
  if (close < 0) {
    // Never closed: the field runs to the end of the text.
    p += std::strlen(p);
  } else {
    p += close + 1;
  }
  if (*p == ',') p++;
  *cursor = p;
  return n;
}

char* npNewStrcpy(const char* text, NPdata* dataRef) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) {
    npPostMsg("err 4299 - malloc failed, npNewStrcpy\n", kNPmsgErr, dataRef);
    return nullptr;
  }
  std::memcpy(copy, text, n + 1);
  return copy;
}

//------------------------------------------------------------------------------
// Line helpers

const char* npSkipWhite(const char* text, int length) {
  if (!text) return nullptr;
  for (int i = 0; i < length; i++) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return text + i;
  }
  return nullptr;
}

int npLineLength(const char* text, int length) {
  if (!text) return 0;
  for (int i = 0; i < length; i++) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return (i + 1 < length && text[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return length > 0 ? length : 0;
}

int npLastLineEnd(const char* text, int position) {
  if (!text) return 0;
  for (int i = position - 1; i >= 0; i--)
    if (npIsLineEnd(text[i])) return i;
  return 0;
}

int npFieldLength(const char* text) {
  if (!text) return 0;
  int i = 0;
  while (text[i] && text[i] != ',') i++;
  return text[i] == ',' ? i + 1 : i;
}

bool npIsNumber(const char* text, int length) {
  if (!text || length <= 0) return false;
  std::printf("\nstr test: %.*s\n", length, text);
  for (int i = 0; i < length && text[i]; i++) {
    if (text[i] == ' ' || text[i] == '\t') continue;
    return npIsDigit(text[i]);
  }
  return false;
}

int npParseRange(int* low, int* high, const char* text, int length) {
  char buf[64];
  int n = 0;
  if (text)
    while (n < length && n < static_cast<int>(sizeof buf) - 1 && text[n]) {
      buf[n] = text[n];
      n++;
    }
  buf[n] = '\0';
  const char* p = buf;
  while (*p == ' ' || *p == '\t') p++;
  int a = npStrToInt(p);
  if (*p == '-') p++;
  while (npIsDigit(*p)) p++;
  int b = a;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == ':' || *p == '-') b = npStrToInt(p + 1);
  if (low) *low = a;
  if (high) *high = b;
  return b - a + 1;
}

int npRowEnd(const char* text, int length) {
  if (!text) return -1;
  bool fieldStart = true;
  for (int i = 0; i < length; i++) {
    char c = text[i];
    if (fieldStart && c == '"') {
      i = npTagQuotedEnd(text, i + 1, length, false, nullptr, 0, nullptr);
      if (i < 0) return -1;
      fieldStart = false;
      continue;
    }
    if (c == '\n') return i;
    if (c == '\r') return (i + 1 < length && text[i + 1] == '\n') ? i + 1 : i;
    fieldStart = c == ',';
  }
  return -1;
}

int npUnclosedQuoteEnd(const char* text, int length) {
  if (!text) return -1;
  bool fieldStart = true;
  for (int i = 0; i < length; i++) {
    char c = text[i];
    if (fieldStart && c == '"') {
      int open = i;
      // A quote at the very end of the text closes the field.
      int close = npTagQuotedEnd(text, i + 1, length, true, nullptr, 0, nullptr);
      if (close == length - 1) return -1;
      if (close >= 0) {
        i = close;
        fieldStart = false;
        continue;
      }
      for (int k = open + 1; k < length; k++) {
        if (text[k] == '\n') return k;
        if (text[k] == '\r') return (k + 1 < length && text[k + 1] == '\n') ? k + 1 : k;
      }
      return -1;
    }
    if (npIsLineEnd(c)) return -1;
    fieldStart = c == ',';
  }
  return -1;
}

int npLastRowEnd(const char* text, int length, bool quoted) {
  if (!text || length <= 0) return -1;
  if (!quoted) {
    for (int i = length - 1; i >= 0; i--)
      if (npIsLineEnd(text[i])) return i;
    return -1;
  }
  int last = -1;
  int pos = 0;
  while (pos < length) {
    int end = npRowEnd(text + pos, length - pos);
    if (end < 0) break;
    last = pos + end;
    pos = last + 1;
  }
  return last;
}

//------------------------------------------------------------------------------
// File kinds

namespace {
struct NPextension {
  const char* ext;
  int category;
  int format;
};

constexpr NPextension kNPextensions[] = {
    // images
    {"dds", 3, 67}, {"bmp", 3, 65}, {"gif", 3, 70}, {"jpg", 3, 76}, {"jpeg", 3, 76},
    {"png", 3, 84}, {"jp2", 3, 77}, {"psd", 3, 86}, {"raw", 3, 87}, {"tga", 3, 90},
    {"tif", 3, 91}, {"tiff", 3, 91}, {"cut", 3, 66}, {"exr", 3, 68}, {"rfg3", 3, 69},
    {"hdr", 3, 71}, {"ico", 3, 72}, {"iff", 3, 73}, {"jbig", 3, 74}, {"jng", 3, 75},
    {"ms-photo", 3, 78}, {"koa", 3, 79}, {"ipe", 3, 80}, {"mng", 3, 81}, {"pcx", 3, 82},
    {"pbm", 3, 83}, {"pgm", 3, 83}, {"ppm", 3, 83}, {"pict", 3, 85}, {"ras", 3, 88},
    {"sgi", 3, 89}, {"wbmp", 3, 92}, {"webp", 3, 93}, {"xbm", 3, 94}, {"xpm", 3, 95},
    // tables
    {"csv", 4, 13}, {"tsv", 4, 13},
    // source code
    {"h", 2, 8}, {"c", 2, 9}, {"cpp", 2, 10}, {"py", 2, 11}, {"pyc", 2, 12}, {"pyd", 2, 12},
    {"pyo", 2, 12},
    // text and markup
    {"txt", 5, 14}, {"xml", 6, 15}, {"json", 6, 16},
    // executables
    {"exe", 1, 2}, {"dll", 1, 3},
    // 3D models
    {"dae", 7, 17}, {"obj", 7, 18}, {"stl", 7, 19}, {"ply", 7, 20}, {"fbx", 7, 21},
    {"gltf", 7, 22}, {"glb", 7, 22}, {"blend", 7, 23}, {"3ds", 7, 24}, {"ase", 7, 25},
    {"ifc", 7, 26}, {"xgl", 7, 27}, {"zgl", 7, 27}, {"dxf", 7, 28}, {"lwo", 7, 29},
    {"lws", 7, 30}, {"lxo", 7, 31}, {"x", 7, 32}, {"ac", 7, 33}, {"ms3d", 7, 34},
    {"cob", 7, 35}, {"bvh", 7, 36}, {"csm", 7, 37}, {"irrmesh", 7, 39}, {"irr", 7, 40},
    {"mdl", 7, 41}, {"md2", 7, 42}, {"md3", 7, 43}, {"pk3", 7, 44}, {"mdc", 7, 45},
    {"md5", 7, 46}, {"smd", 7, 47}, {"vta", 7, 47}, {"ogex", 7, 48}, {"3d", 7, 49},
    {"b3d", 7, 50}, {"q3d", 7, 51}, {"q3s", 7, 51}, {"nff", 7, 52}, {"off", 7, 54},
    {"praw", 7, 55}, {"ter", 7, 56}, {"3mdl", 7, 57}, {"hmp", 7, 58}, {"nod", 7, 59},
    {"kml", 7, 60},
    // audio and video
    {"aif", 8, 61}, {"aiff", 8, 61}, {"mxf", 10, 100},
};
}  // namespace

int npGetFileType(int* category, const char* path, NPdata* dataRef) {
  if (category) *category = kNPfileUnknown;
  if (!path) return 0;
  size_t length = strnlen(path, kNPmaxPath);
  if (length >= static_cast<size_t>(kNPmaxPath)) {
    npPostItem<kNPerr2341PathMax>(dataRef);
    return 0;
  }
  // The extension belongs to the file name, not to a folder above it.
  const char* dot = nullptr;
  for (const char* p = path; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '/') dot = nullptr;
  }
  if (!dot) return 0;
  char ext[16];
  size_t n = std::strlen(dot + 1);
  if (n == 0 || n >= sizeof ext) return 0;
  for (size_t i = 0; i <= n; i++) {
    char c = dot[1 + i];
    ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  for (const NPextension& e : kNPextensions) {
    if (std::strcmp(e.ext, ext) == 0) {
      if (category) *category = e.category;
      return e.format;
    }
  }
  return 0;
}
