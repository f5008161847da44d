// Importing plain data tables.
//
// Sections: module state, reading (read the file in blocks, find row
// boundaries, split fields on a pool of threads), column roles, building the
// scene, entry points.
//
// The file is read in blocks up to the size it had when it was opened, so a
// file that shrinks or grows meanwhile is noticed, never faulted on. One pass
// finds the row boundaries (quoted fields may hold line breaks, so this pass
// is sequential, but it only looks at lines that hold a quote character),
// then the chunks between them are split into fields and numbers in
// parallel. The pins are then planned in the order the scene takes them,
// made and dressed on the same threads, and entered by the scene side with
// IDs handed out in advance.
#include "io/csv/npimport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "core/nputf8.h"
#include "graph/npgraphfile.h"
#include "io/csv/npcsvload.h"
#include "render/npgeometry.h"
#include "scene/npcamera.h"
#include "scene/nplegend.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Module state

namespace {

// Table ids of imported rows start here; each import takes two (its rows,
// and its group pins or the pins its edges made).
constexpr int kNPimportTableFirst = 9001;

// Shared by two threads: the lock guards columnMap, which npImportSetColumnMap writes and
// npResolveRoles copies. byID and nextTableID are read and written without it, so code that
// touches them has to stay on the scene side.
struct NPimportState {
  std::mutex lock;
  std::string columnMap;  // the explicit mapping, "role=column,..."
  // Ids of imported pins that are not whole numbers, for edge lists opened
  // later: id text to node ID. Only the scene side touches it.
  std::unordered_map<std::string, int> byID;
  // NPbuilder's constructor first raises this above the table IDs found in the scene, then takes
  // two. If a node in the scene carries 9010, the import gets 9011 for its rows and 9012 for its
  // group or edge pins, and 9013 is left here.
  int nextTableID = kNPimportTableFirst;
};

// The state is created on the first call, which C++ makes thread-safe for a local static, and it
// is not deleted. No destructor runs at exit, so a thread that still holds the lock then does not
// lose it.
NPimportState& npImportState() {
  static NPimportState* state = new NPimportState();
  return *state;
}

constexpr const char* kNProleName[kNPimportRoleCount] = {
    "x", "y", "z", "lon", "lat", "alt", "color", "size", "shape", "label",
    "id", "parent", "group", "source", "target", "weight", "time"};

// Column names each role takes by itself, compared case-insensitively.
struct NProleAlias {
  int role;
  const char* names[8];
};
constexpr NProleAlias kNProleAliases[] = {
    {kNPimportX, {"x", "pos_x", "posx", "x_pos", nullptr}},
    {kNPimportY, {"y", "pos_y", "posy", "y_pos", nullptr}},
    {kNPimportZ, {"z", "pos_z", "posz", "z_pos", nullptr}},
    {kNPimportLon, {"lon", "lng", "long", "longitude", nullptr}},
    {kNPimportLat, {"lat", "latitude", nullptr}},
    // A depth goes down: it is made negative.
    {kNPimportAlt, {"alt", "altitude", "elevation", "elev", "depth", nullptr}},
    {kNPimportColor, {"color", "colour", nullptr}},
    {kNPimportSize, {"size", "scale", "value", "magnitude", "mag", nullptr}},
    {kNPimportShape, {"shape", "geometry", nullptr}},
    {kNPimportLabel, {"label", "name", "title", "place", "description", nullptr}},
    {kNPimportID, {"id", "node_id", "nodeid", nullptr}},
    {kNPimportParent, {"parent", "parent_id", "parentid", nullptr}},
    {kNPimportGroup, {"group", "category", nullptr}},
    {kNPimportSource, {"source", "from", "src", nullptr}},
    {kNPimportTarget, {"target", "to", "dst", nullptr}},
    {kNPimportWeight, {"weight", nullptr}},
};

// Folds only the ASCII letters. Bytes of UTF-8 text pass through unchanged, and the result does
// not depend on the locale.
std::string npLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Returns a view into the same text, so it lives no longer than its source. A carriage return is
// cut only at the back, where a Windows line ending leaves it; line feeds are kept.
std::string_view npTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int npRoleByName(std::string_view name) {
  std::string n = npLower(npTrim(name));
  for (int r = 0; r < kNPimportRoleCount; r++)
    if (n == kNProleName[r]) return r;
  // The aliases name roles too: "colour=class" reads as the colour role.
  for (const NProleAlias& a : kNProleAliases)
    for (const char* const* p = a.names; *p; p++)
      if (n == *p) return a.role;
  return -1;
}

// Walks the items of a column map, "role=column,...": fn(item, role,
// column) gets each item with its role (-1 when unknown or without "=") and
// its trimmed column name, and returns false to stop; false when it did.
template <class Fn>
bool npForEachMapItem(std::string_view text, Fn fn) {
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // Without a comma the rest of the text is used up and the loop ends. A trailing comma
    // therefore adds no item, while a leading or doubled one gives an empty item with role -1.
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    size_t eq = item.find('=');
    int role = eq == std::string_view::npos ? -1 : npRoleByName(item.substr(0, eq));
    std::string_view column = eq == std::string_view::npos ? std::string_view{} : npTrim(item.substr(eq + 1));
    if (!fn(item, role, column)) return false;
  }
  return true;
}

// The explicit column map as set now.
std::string npColumnMapText() {
  NPimportState& st = npImportState();
  std::lock_guard<std::mutex> hold(st.lock);
  return st.columnMap;
}

// Whether the explicit column map names a column for role.
bool npMapNamesRole(int role) {
  bool named = false;
  npForEachMapItem(npColumnMapText(), [&](std::string_view, int r, std::string_view column) {
    named = named || (r == role && !column.empty());
    return true;
  });
  return named;
}

//------------------------------------------------------------------------------
// Reading

// A block of the file as read, not cleared first; the chunks cut from it
// keep it alive.
struct NPblockText {
  std::unique_ptr<char[]> data;
  size_t size = 0, cap = 0;
  void Reserve(size_t n) {
    if (n <= cap) return;
    std::unique_ptr<char[]> grown(new char[n]);
    if (size) std::memcpy(grown.get(), data.get(), size);
    data = std::move(grown);
    cap = n;
  }
};
using NPtextBlock = std::shared_ptr<const NPblockText>;

// The text is not null-terminated. It points into the mapped file or, for a quoted field that had
// to be rewritten, into the unescaped strings of its chunk, so a field is valid only as long as
// both are.
struct NPfield {
  const char* text;
  uint32_t length;
  float value;  // NaN unless the whole field is a number
};

struct NPcolumnStats {
  long long filled = 0;    // non-empty fields
  long long numbers = 0;   // fields that are numbers
  long long palette = 0;   // whole numbers 0..19
  long long hex = 0;       // "#rrggbb" or "#rgb"
  long long dates = 0;     // ISO dates and times
  float min = INFINITY, max = -INFINITY;
  void Merge(const NPcolumnStats& o) {
    filled += o.filled;
    dates += o.dates;
    numbers += o.numbers;
    palette += o.palette;
    hex += o.hex;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
  }
};

struct NPchunk {
  NPtextBlock block;
  const char* begin;
  const char* end;
  int firstLine;  // line number of the chunk's first line, from 1
  // Filled by the parse.
  std::vector<NPfield> fields;  // rows * columns
  std::deque<std::string> unescaped;  // quoted fields with doubled quotes
  std::vector<NPcolumnStats> stats;
  int rows = 0;
  int skipped = 0;
  int firstSkippedLine = 0;
  int padded = 0;
};

struct NPimportTable {
  std::string path;
  long long size = 0;  // bytes of the file when it was opened
  char delimiter = ',';
  std::vector<std::string> header;
  std::deque<NPchunk> chunks;  // stays in place as chunks are added and parsed
  std::vector<NPcolumnStats> stats;
  long long rows = 0;
  int skipped = 0;
  int firstSkippedLine = 0;
  int unclosedQuotes = 0;
  int firstUnclosedLine = 0;
  int comments = 0;         // '#' lines before the header
  bool changed = false;     // the file shrank, grew or was rewritten meanwhile
  long long leftOut = 0;    // rows past the nodes the scene could still take
  int firstLeftOutLine = 0;
  int padded = 0;           // short rows filled up with empty fields
};

// kQuoteInQuoted means that a quote was just read inside a quoted field. Only the next character
// tells whether it closed the field or was the first half of a doubled quote.
enum NPquoteState { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

// Advances the quote state by one character. For "a""b", it goes to kQuoted at the first quote, to
// kQuoteInQuoted and back to kQuoted over the doubled pair, then to kQuoteInQuoted at the last
// quote and to kFieldStart at the comma. A quote in the middle of an unquoted field has no meaning
// and leaves the state at kUnquoted.
inline NPquoteState npStep(NPquoteState s, char c, char delim) {
  switch (s) {
    case kFieldStart:
      if (c == '"') return kQuoted;
      return c == delim ? kFieldStart : kUnquoted;
    case kUnquoted:
      return c == delim ? kFieldStart : kUnquoted;
    case kQuoted:
      return c == '"' ? kQuoteInQuoted : kQuoted;
    case kQuoteInQuoted:
      if (c == '"') return kQuoted;
      return c == delim ? kFieldStart : kUnquoted;
  }
  return s;
}

// Counts the three candidates in the header row, outside quotes only, and takes the most frequent.
// A header such as "a,b";c;d gives two semicolons and no comma, so the semicolon wins.
char npDetectDelimiter(const char* p, const char* end) {
  int comma = 0, semi = 0, tab = 0;
  NPquoteState s = kFieldStart;
  for (; p < end; p++) {
    char c = *p;
    if (c == '\n' && s != kQuoted) break;
    if (s != kQuoted) {
      if (c == ',') comma++;
      else if (c == ';') semi++;
      else if (c == '\t') tab++;
    }
    // Any delimiter ends a field for the purpose of finding quotes.
    s = npStep(s, c, (c == ',' || c == ';' || c == '\t') ? c : '\x01');
  }
  // Ties are settled by this order: a tab beats an equal count of the others, and a comma beats an
  // equal count of semicolons. A header with none of them is a single column and gets the comma.
  if (tab >= comma && tab >= semi && tab > 0) return '\t';
  if (semi > comma) return ';';
  return ',';
}

// The end of the row that starts at p (at its line feed, or end), or null
// when a quote opened in it is never closed. The same states as npStep, but
// jumping: a quoted field to its next quote, an unquoted one to its end.
const char* npRowEndAt(const char* p, const char* end, char delim) {
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* lineEnd = nl ? nl : end;
  const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(lineEnd - p)));
  if (!quote) return lineEnd;
  // The common quoted row: one quoted field, no quote doubled or after it.
  if (quote == p || quote[-1] == delim) {
    const char* close = static_cast<const char*>(std::memchr(quote + 1, '"', static_cast<size_t>(end - quote - 1)));
    if (!close) return nullptr;
    if (close + 1 >= end || close[1] != '"') {
      const char* after = close + 1;
      const char* rest = static_cast<const char*>(std::memchr(after, '\n', static_cast<size_t>(end - after)));
      const char* restEnd = rest ? rest : end;
      if (!std::memchr(after, '"', static_cast<size_t>(restEnd - after))) return restEnd;
    }
  }
  const char* q = p;
  for (;;) {
    // At the start of a field.
    if (q < end && *q == '"') {
      for (q++;;) {
        const char* c = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
        if (!c) return nullptr;
        if (c + 1 < end && c[1] == '"') {
          q = c + 2;
          continue;
        }
        q = c + 1;
        break;
      }
    }
    // The rest of the field, whatever it holds, up to its delimiter.
    while (q < end && *q != delim && *q != '\n') q++;
    if (q >= end || *q == '\n') return q;
    q++;
  }
}

int npCountLines(const char* p, const char* end) {
  int n = 0;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    n++;
    p++;
  }
  return n;
}

// Splits one row into fields; returns the position after the row's line feed.
const char* npSplitRow(const char* p, const char* end, char delim, std::vector<std::string_view>& out,
                       std::deque<std::string>& unescaped, int* lines) {
  out.clear();
  for (;;) {
    if (p < end && *p == '"') {
      const char* start = ++p;
      bool doubled = false;
      while (p < end) {
        if (*p == '"') {
          if (p + 1 < end && p[1] == '"') {
            doubled = true;
            p += 2;
            continue;
          }
          break;
        }
        if (*p == '\n') ++*lines;
        p++;
      }
      std::string_view text(start, static_cast<size_t>(p - start));
      if (p < end) p++;  // the closing quote
      // Text after the closing quote belongs to the field, as it was written.
      const char* tail = p;
      while (p < end && *p != delim && *p != '\n') p++;
      // A copy is made only when the field differs from the raw bytes between its quotes. A
      // closing quote followed by a carriage return comes here too: the return is the tail, and it
      // is dropped below.
      if (doubled || p > tail) {
        std::string& s = unescaped.emplace_back();
        s.reserve(text.size() + static_cast<size_t>(p - tail));
        for (size_t i = 0; i < text.size(); i++) {
          s.push_back(text[i]);
          // Skips the second quote of a pair after the first was copied, so say ""hi"" becomes say
          // "hi".
          if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') i++;
        }
        s.append(tail, static_cast<size_t>(p - tail));
        if (!s.empty() && s.back() == '\r') s.pop_back();
        text = s;
      }
      out.push_back(text);
    } else {
      const char* start = p;
      while (p < end && *p != delim && *p != '\n') p++;
      out.emplace_back(start, static_cast<size_t>(p - start));
      // The carriage return is removed only from the last field of the row, where it belongs to
      // the line ending.
      if (p == end || *p == '\n') {
        std::string_view& last = out.back();
        if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
      }
    }
    if (p >= end) return end;
    if (*p == '\n') {
      ++*lines;
      return p + 1;
    }
    // The loop goes round even when the delimiter was the last character, so "a,b," gives three
    // fields, the last one empty.
    p++;  // the delimiter
  }
}

// A number, or NaN; with decimalComma (a semicolon table) "3,25" reads as
// 3.25 too.
inline float npFieldNumber(std::string_view s, bool decimalComma = false) {
  s = npTrim(s);
  if (s.empty()) return NAN;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') b++;
  float v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // An infinity places nothing and scales nothing: it is no number here.
  if (ec == std::errc() && ptr == e) return std::isfinite(v) ? v : NAN;
  if (!decimalComma || ptr >= e || *ptr != ',' || e - b > 63 || std::memchr(b, '.', static_cast<size_t>(e - b))) return NAN;
  char dotted[64];
  size_t n = static_cast<size_t>(e - b);
  std::memcpy(dotted, b, n);
  dotted[ptr - b] = '.';
  auto [end, ec2] = std::from_chars(dotted, dotted + n, v);
  if (ec2 != std::errc() || end != dotted + n || !std::isfinite(v)) return NAN;
  return v;
}

// Seconds of an ISO 8601 date or time ("2024-03-01", "2024-03-01T12:30:05.25Z",
// "2024-03-01 12:30+02:00", "12:30:05"), dates counted from 1970; NaN when
// the text is none.
double npIsoTime(std::string_view s) {
  s = npTrim(s);
  size_t i = 0;
  auto digits = [&](int n, int& out) {
    if (i + static_cast<size_t>(n) > s.size()) return false;
    out = 0;
    for (int k = 0; k < n; k++, i++) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  double seconds = 0;
  int y = 0, mo = 0, d = 0;
  bool date = s.size() >= 10 && s[4] == '-' && s[7] == '-';
  if (date) {
    if (!digits(4, y) || s[i++] != '-' || !digits(2, mo) || s[i++] != '-' || !digits(2, d) || mo < 1 || mo > 12 ||
        d < 1 || d > 31)
      return NAN;
    // Days from the civil date.
    int yy = y - (mo <= 2);
    int era = (yy >= 0 ? yy : yy - 399) / 400;
    int yoe = yy - era * 400;
    int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    seconds = 86400.0 * (era * 146097.0 + doe - 719468.0);
    if (i == s.size()) return seconds;
    if (s[i] != 'T' && s[i] != ' ') return NAN;
    i++;
  }
  int h = 0, mi = 0, se = 0;
  if (!digits(2, h) || i >= s.size() || s[i++] != ':' || !digits(2, mi) || h > 24 || mi > 59) return NAN;
  seconds += h * 3600.0 + mi * 60.0;
  if (i < s.size() && s[i] == ':') {
    i++;
    if (!digits(2, se) || se > 60) return NAN;
    seconds += se;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      double scale = 0.1;
      for (i++; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++, scale *= 0.1) seconds += (s[i] - '0') * scale;
    }
  }
  if (i < s.size() && s[i] == 'Z') i++;
  else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i++] == '-' ? -1 : 1, oh = 0, om = 0;
    if (!digits(2, oh)) return NAN;
    if (i < s.size() && s[i] == ':') i++;
    if (i < s.size() && !digits(2, om)) return NAN;
    seconds -= sign * (oh * 3600.0 + om * 60.0);
  }
  return i == s.size() ? seconds : NAN;
}

// Accepts a '#' with three or six hex digits and nothing else. npHexColor relies on this check and
// does not repeat it.
inline bool npIsHexColor(std::string_view s) {
  s = npTrim(s);
  if (s.size() != 7 && s.size() != 4) return false;
  if (s[0] != '#') return false;
  for (size_t i = 1; i < s.size(); i++)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// One field of the chunk's current row, into its column's figures.
void npAddField(NPchunk& chunk, int column, std::string_view f, bool decimalComma = false) {
  float v = npFieldNumber(f, decimalComma);
  NPcolumnStats& st = chunk.stats[static_cast<size_t>(column)];
  // A field of blanks alone trims to nothing: its first character is not there.
  std::string_view trimmed = npTrim(f);
  if (!trimmed.empty()) st.filled++;
  if (v == v) {
    st.numbers++;
    if (v < st.min) st.min = v;
    if (v > st.max) st.max = v;
    if (v >= 0 && v <= 19 && v == std::floor(v)) st.palette++;
  } else if (!trimmed.empty() && trimmed[0] == '#' && npIsHexColor(f)) {
    st.hex++;
  } else if (f.size() >= 5) {
    double when = npIsoTime(f);
    if (when == when) st.dates++;
  }
  chunk.fields.push_back(NPfield{f.data(), static_cast<uint32_t>(f.size()), v});
}

void npParseChunk(NPchunk& chunk, char delim, int columns) {
  chunk.stats.assign(static_cast<size_t>(columns), NPcolumnStats{});
  std::vector<std::string_view> row;
  int line = chunk.firstLine;
  const char* p = chunk.begin;
  while (p < chunk.end) {
    int rowLine = line;
    int lines = 0;
    const char* next = npSplitRow(p, chunk.end, delim, row, chunk.unescaped, &lines);
    line += lines;
    bool blank = row.size() == 1 && npTrim(row[0]).empty();
    p = next;
    if (blank) continue;
    if (static_cast<int>(row.size()) > columns) {
      if (chunk.skipped++ == 0) chunk.firstSkippedLine = rowLine;
      continue;
    }
    // A row that leaves its trailing empty fields out has them empty.
    if (static_cast<int>(row.size()) < columns) {
      chunk.padded++;
      row.resize(static_cast<size_t>(columns));
    }
    for (int c = 0; c < columns; c++) npAddField(chunk, c, row[static_cast<size_t>(c)], delim == ';');
    chunk.rows++;
  }
}

// Blocks of this many bytes are read at a time; a test makes them small.
size_t gNPimportBlockBytes = static_cast<size_t>(8) << 20;
void (*gNPimportAfterBlock)(int block) = nullptr;

// Rows are cut into chunks of about this many bytes for the parse, a size
// that does not depend on the thread count so that every count sees the
// same chunks.
constexpr size_t kNPchunkBytes = static_cast<size_t>(1) << 20;

// A row longer than this is taken for one whose quote never closes.
constexpr size_t kNProwBytesMax = static_cast<size_t>(64) << 20;

// The open file, read front to back in blocks up to the size it had when it
// was opened: a file that shrinks meanwhile ends early, one that grows is
// read no further, and either is noticed.
struct NPfileReader {
  int fd = -1;
  long long size = 0;
  long long done = 0;
  int blocks = 0;
  bool shrank = false;
  struct timespec mtime {};
  ~NPfileReader() {
    if (fd >= 0) close(fd);
  }
  bool AtEnd() const { return shrank || done >= size; }
  // Appends up to n more bytes to the block; returns how many came.
  size_t More(NPblockText& b, size_t n) {
    size_t want = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), size - done));
    b.Reserve(b.size + want);
    size_t got = 0;
    while (got < want) {
      ssize_t r = read(fd, b.data.get() + b.size + got, want - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        shrank = true;
        break;
      }
      got += static_cast<size_t>(r);
    }
    b.size += got;
    done += static_cast<long long>(got);
    if (gNPimportAfterBlock) gNPimportAfterBlock(++blocks);
    return got;
  }
  bool Changed() {
    struct stat st {};
    if (shrank) return true;
    if (fstat(fd, &st) != 0) return true;
    return st.st_size != size || st.st_mtim.tv_sec != mtime.tv_sec || st.st_mtim.tv_nsec != mtime.tv_nsec;
  }
};

// Opens a regular file; posts why when it cannot.
bool npOpenTable(const char* path, NPfileReader& f, NPdata* dataRef) {
  f.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f.fd < 0) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6701 - cannot open %.180s: %s", path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6702 - not a regular file: %.200s", path);
    return false;
  }
  if (st.st_size == 0) {
    npPostItem<kNPwarn6703EmptyFile>(dataRef, path);
    return false;
  }
  f.size = static_cast<long long>(st.st_size);
  f.mtime = st.st_mtim;
  posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

inline bool npBlankRow(const char* p, const char* end) {
  for (; p < end; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  return true;
}

// Header, row boundaries and the parallel split. False when the file holds
// no header. Rows past room are counted, not kept.
bool npReadTable(NPimportTable& t, NPfileReader& f, int threads, long long room, NPdata* dataRef) {
  auto cur = std::make_shared<NPblockText>();
  f.More(*cur, gNPimportBlockBytes);
  size_t pos = 0;
  if (cur->size >= 3 && static_cast<unsigned char>(cur->data[0]) == 0xEF &&
      static_cast<unsigned char>(cur->data[1]) == 0xBB && static_cast<unsigned char>(cur->data[2]) == 0xBF)
    pos = 3;
  // Blank lines and '#' comments before the header are passed over.
  int line = 1;
  auto lineEnd = [&](size_t at) -> size_t {
    for (;;) {
      const char* b = cur->data.get();
      const void* nl = std::memchr(b + at, '\n', cur->size - at);
      if (nl) return static_cast<size_t>(static_cast<const char*>(nl) - b);
      if (f.AtEnd()) return cur->size;
      f.More(*cur, gNPimportBlockBytes);
    }
  };
  for (;;) {
    while (pos < cur->size && (cur->data[pos] == '\n' || cur->data[pos] == '\r')) {
      if (cur->data[pos] == '\n') line++;
      pos++;
    }
    if (pos >= cur->size && !f.AtEnd()) {
      f.More(*cur, gNPimportBlockBytes);
      continue;
    }
    if (pos >= cur->size || cur->data[pos] != '#') break;
    size_t nl = lineEnd(pos);
    t.comments++;
    pos = nl;
  }
  if (pos >= cur->size) {
    npPostItem<kNPwarn6703EmptyFile>(dataRef, t.path.c_str());
    return false;
  }
  // The header with its quotes closed, read whole.
  size_t headerEnd;
  for (;;) {
    size_t nl = lineEnd(pos);
    const char* b = cur->data.get();
    t.delimiter = npDetectDelimiter(b + pos, b + nl);
    const char* he = npRowEndAt(b + pos, b + cur->size, t.delimiter);
    if ((he && (he < b + cur->size || f.AtEnd())) || (!he && f.AtEnd()) || cur->size - pos > kNProwBytesMax) {
      if (!he) {
        npPostMsgf(kNPmsgErr, dataRef, "err 6705 - unclosed quote in the header at line %d", line);
        return false;
      }
      headerEnd = static_cast<size_t>(he - b);
      break;
    }
    f.More(*cur, gNPimportBlockBytes);
  }
  {
    const char* b = cur->data.get();
    std::vector<std::string_view> names;
    std::deque<std::string> headerText;
    int lines = 0;
    npSplitRow(b + pos, b + headerEnd, t.delimiter, names, headerText, &lines);
    for (std::string_view n : names) t.header.emplace_back(npTrim(n));
    // R writes its row names under an empty first header.
    if (t.header.size() > 1 && t.header[0].empty()) t.header[0] = "id";
    line += npCountLines(b + pos, b + headerEnd) + (headerEnd < cur->size ? 1 : 0);
    pos = headerEnd < cur->size ? headerEnd + 1 : cur->size;
  }

  // Row boundaries, cut into chunks of whole rows, block by block.
  size_t chunkStart = pos;
  int chunkLine = line;
  long long kept = 0;
  const char* lastRow = nullptr;  // the last kept row, when it has no line end
  // The chunks are split on the helpers while this thread reads on; the
  // latest chunk waits for the next, since a change of the file may still
  // cut its last row.
  int columns = static_cast<int>(t.header.size());
  std::mutex queueLock;
  std::condition_variable queueWake;
  size_t ready = 0, taken = 0;
  bool allCut = false;
  auto parseNext = [&](bool wait) {
    std::unique_lock<std::mutex> hold(queueLock);
    if (wait) queueWake.wait(hold, [&] { return taken < ready || allCut; });
    if (taken >= ready) return false;
    NPchunk* c = &t.chunks[taken++];
    hold.unlock();
    npParseChunk(*c, t.delimiter, columns);
    return true;
  };
  NPpool parsers;
  // Helpers waiting for chunks are let go however this function ends.
  struct NPletGo {
    std::mutex& lock;
    std::condition_variable& wake;
    bool& allCut;
    ~NPletGo() {
      std::lock_guard<std::mutex> hold(lock);
      allCut = true;
      wake.notify_all();
    }
  } letGo{queueLock, queueWake, allCut};
  npPoolStart(parsers, threads - 1, [&](int) {
    while (parseNext(true)) {
    }
  });
  auto cut = [&](size_t at) {
    if (at > chunkStart) {
      std::lock_guard<std::mutex> hold(queueLock);
      NPchunk& c = t.chunks.emplace_back();
      c.block = cur;
      c.begin = cur->data.get() + chunkStart;
      c.end = cur->data.get() + at;
      c.firstLine = chunkLine;
      ready = t.chunks.size() - 1;
      queueWake.notify_one();
    }
  };
  for (;;) {
    const char* b = cur->data.get();
    const char* end = b + cur->size;
    const char* p = b + pos;
    bool more = false;
    while (p < end) {
      const char* rowEnd = npRowEndAt(p, end, t.delimiter);
      if ((!rowEnd || rowEnd == end) && !f.AtEnd() && static_cast<size_t>(end - p) <= kNProwBytesMax) {
        more = true;  // the row goes on in the next block
        break;
      }
      if (!rowEnd) {
        // A quote that is never closed: that row goes, and the rows after its
        // first line are read on their own.
        if (t.unclosedQuotes++ == 0) t.firstUnclosedLine = line;
        if (t.leftOut == 0) cut(static_cast<size_t>(p - b));
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        p = nl ? nl + 1 : end;
        line++;
        chunkStart = static_cast<size_t>(p - b);
        chunkLine = line;
        continue;
      }
      const char* next = rowEnd < end ? rowEnd + 1 : end;
      int rowLine = line;
      // Lines of multi-line rows count too.
      line += 1 + (std::memchr(p, '"', static_cast<size_t>(rowEnd - p)) ? npCountLines(p, rowEnd) : 0);
      if (!npBlankRow(p, rowEnd)) {
        if (kept >= room) {
          // The scene can take no more: the rest is only counted.
          if (t.leftOut++ == 0) {
            cut(static_cast<size_t>(p - b));
            t.firstLeftOutLine = rowLine;
          }
          chunkStart = static_cast<size_t>(next - b);
        } else {
          kept++;
          lastRow = rowEnd == end ? p : nullptr;
        }
      }
      p = next;
      if (t.leftOut == 0 && static_cast<size_t>(p - b) - chunkStart >= kNPchunkBytes) {
        cut(static_cast<size_t>(p - b));
        chunkStart = static_cast<size_t>(p - b);
        chunkLine = line;
      }
    }
    // A block that ended with a row still has the rest of the file behind it.
    if (!more && !f.AtEnd()) more = true;
    if (!more) {
      if (t.leftOut == 0) cut(static_cast<size_t>(p - b));
      break;
    }
    // The unfinished row starts the next block.
    if (t.leftOut == 0) cut(static_cast<size_t>(p - b));
    auto next = std::make_shared<NPblockText>();
    size_t tail = static_cast<size_t>(end - p);
    next->Reserve(tail + gNPimportBlockBytes);
    std::memcpy(next->data.get(), p, tail);
    next->size = tail;
    cur = next;
    pos = 0;
    chunkStart = 0;
    if (t.leftOut == 0) chunkLine = line;
    f.More(*cur, gNPimportBlockBytes);
  }
  cur.reset();
  t.changed = f.Changed();
  {
    std::lock_guard<std::mutex> hold(queueLock);
    // A row the change cut off is no row of the file.
    if (t.changed && lastRow && !t.chunks.empty() && t.leftOut == 0) {
      NPchunk& c = t.chunks.back();
      if (lastRow >= c.begin && lastRow < c.end) c.end = lastRow;
    }
    ready = t.chunks.size();
    allCut = true;
    queueWake.notify_all();
  }
  // Fewer helpers than asked: this thread parses what is left.
  while (parseNext(false)) {
  }
  npPoolJoin(parsers);

  t.stats.assign(static_cast<size_t>(columns), NPcolumnStats{});
  for (NPchunk& c : t.chunks) {
    t.rows += c.rows;
    if (c.skipped && t.skipped == 0) t.firstSkippedLine = c.firstSkippedLine;
    t.skipped += c.skipped;
    t.padded += c.padded;
    for (int i = 0; i < columns; i++) t.stats[static_cast<size_t>(i)].Merge(c.stats[static_cast<size_t>(i)]);
  }
  return true;
}

//------------------------------------------------------------------------------
// Column roles

struct NProles {
  int column[kNPimportRoleCount];
  bool altIsDepth = false;  // the altitude is a depth column, made negative
  int depthBeside = -1;     // a depth column the alt column won over
  bool edges = false;
  bool cartesian = false, geographic = false;
  enum { kColorNone, kColorHex, kColorPalette, kColorRamp, kColorCategory } colorMode = kColorNone;
};

// More than half of the non-empty fields must be numbers: of 10 filled fields, 6 are enough and 5
// are not. An empty column is not numeric.
bool npMostlyNumbers(const NPcolumnStats& s) { return s.filled > 0 && s.numbers * 2 > s.filled; }

// Roles from the explicit map, then by name; posts a refusal for an explicit
// column that the table lacks.
NProles npResolveRoles(const NPimportTable& t, NPdata* dataRef) {
  NProles r;
  for (int& c : r.column) c = -1;
  int columns = static_cast<int>(t.header.size());
  std::vector<bool> used(static_cast<size_t>(columns), false);
  std::vector<std::string> lower;
  for (const std::string& h : t.header) lower.push_back(npLower(h));

  std::string columnMap;
  {
    NPimportState& st = npImportState();
    std::lock_guard<std::mutex> hold(st.lock);
    columnMap = st.columnMap;
  }
  npForEachMapItem(columnMap, [&](std::string_view, int role, std::string_view column) {
    if (role < 0) return true;
    std::string name = npLower(column);
    auto found = std::find(lower.begin(), lower.end(), name);
    if (found == lower.end()) {
      npPostMsgf(kNPmsgWarn, dataRef, "warn 6706 - import map: no column '%.60s' for %s", name.c_str(),
                 kNProleName[role]);
      return true;
    }
    int c = static_cast<int>(found - lower.begin());
    r.column[role] = c;
    used[static_cast<size_t>(c)] = true;
    return true;
  });
  bool altByName = r.column[kNPimportAlt] < 0;
  for (const NProleAlias& a : kNProleAliases) {
    if (r.column[a.role] >= 0) continue;
    for (const char* const* name = a.names; *name && r.column[a.role] < 0; name++)
      for (int c = 0; c < columns; c++)
        if (!used[static_cast<size_t>(c)] && lower[static_cast<size_t>(c)] == *name) {
          r.column[a.role] = c;
          used[static_cast<size_t>(c)] = true;
          break;
        }
  }
  if (altByName && r.column[kNPimportAlt] >= 0) {
    auto depth = std::find(lower.begin(), lower.end(), "depth");
    int d = depth == lower.end() ? -1 : static_cast<int>(depth - lower.begin());
    if (d == r.column[kNPimportAlt]) r.altIsDepth = true;
    else if (d >= 0 && !used[static_cast<size_t>(d)]) r.depthBeside = d;
  }
  r.edges = r.column[kNPimportSource] >= 0 && r.column[kNPimportTarget] >= 0;
  // Edge columns mean nothing in a table of pins: they are kept as data.
  if (!r.edges)
    for (int role : {kNPimportSource, kNPimportTarget, kNPimportWeight})
      if (r.column[role] >= 0) {
        used[static_cast<size_t>(r.column[role])] = false;
        r.column[role] = -1;
      }
  r.cartesian = r.column[kNPimportX] >= 0 || r.column[kNPimportY] >= 0 || r.column[kNPimportZ] >= 0;
  r.geographic = !r.cartesian && (r.column[kNPimportLon] >= 0 || r.column[kNPimportLat] >= 0);
  // Without a label column, the first text column that is no date or time,
  // else the first dates.
  for (bool dates : {false, true}) {
    for (int c = 0; c < columns && r.column[kNPimportLabel] < 0; c++) {
      const NPcolumnStats& st = t.stats[static_cast<size_t>(c)];
      if (!used[static_cast<size_t>(c)] && st.filled > 0 && !npMostlyNumbers(st) && (dates || st.dates * 2 <= st.filled))
        r.column[kNPimportLabel] = c;
    }
  }
  int color = r.column[kNPimportColor];
  if (color >= 0) {
    const NPcolumnStats& s = t.stats[static_cast<size_t>(color)];
    if (s.hex * 2 > s.filled) r.colorMode = NProles::kColorHex;
    else if (npMostlyNumbers(s) && s.palette == s.numbers) r.colorMode = NProles::kColorPalette;
    else if (npMostlyNumbers(s)) r.colorMode = NProles::kColorRamp;
    else r.colorMode = NProles::kColorCategory;
  }
  return r;
}

void npPostMapping(const NPimportTable& t, const NProles& r, NPdata* dataRef) {
  std::string line = "Import: " + std::to_string(t.rows) + (r.edges ? " edges," : " rows,");
  bool any = false;
  for (int role = 0; role < kNPimportRoleCount; role++) {
    int c = r.column[role];
    if (c < 0) continue;
    line += std::string(" ") + kNProleName[role] + "=" + (role == kNPimportAlt && r.altIsDepth ? "-" : "") +
            t.header[static_cast<size_t>(c)];
    if (role == kNPimportAlt && r.depthBeside >= 0)
      line += " (over " + t.header[static_cast<size_t>(r.depthBeside)] + ")";
    any = true;
  }
  if (!any) line += " no columns mapped";
  int kept = 0;
  for (size_t c = 0; c < t.header.size(); c++)
    if (std::find(std::begin(r.column), std::end(r.column), static_cast<int>(c)) == std::end(r.column)) kept++;
  if (kept) line += ", " + std::to_string(kept) + " kept in tags";
  if (!r.edges && !r.cartesian && !r.geographic) line += ", laid out on the grid";
  npPostMsg(line.substr(0, kNPmsgLengthMax - 1).c_str(), kNPmsgStatus, dataRef);
  // A column mapped to a number that holds none would give every pin the default.
  for (int role : {kNPimportX, kNPimportY, kNPimportZ, kNPimportLon, kNPimportLat, kNPimportAlt, kNPimportSize,
                   kNPimportWeight}) {
    int c = r.column[role];
    if (c < 0 || t.stats[static_cast<size_t>(c)].numbers > 0 || t.stats[static_cast<size_t>(c)].filled == 0) continue;
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6722 - import: column '%.60s' for %s holds no numbers, defaults used",
               t.header[static_cast<size_t>(c)].c_str(), kNProleName[role]);
  }
}

//------------------------------------------------------------------------------
// Building the scene

// One parsed row, read through its chunk.
struct NProw {
  const NPfield* f;
  std::string_view Text(int column) const {
    if (column < 0) return {};
    return npTrim(std::string_view(f[column].text, f[column].length));
  }
  float Number(int column) const { return column < 0 ? NAN : f[column].value; }
};

// Text that is safe to store as a tag title: no quotes (the tag table
// writes titles inside quotes), no line breaks, at most what a title holds.
// A character that does not fit whole is left out, so the title stays UTF-8.
void npAppendTitle(std::string& title, std::string_view text) {
  size_t room = title.size() < static_cast<size_t>(kNPtagTitleMax) ? kNPtagTitleMax - title.size() : 0;
  size_t n = npUtf8Cut(text.data(), text.size(), room);
  size_t at = title.size();
  title.append(text.data(), n);
  for (size_t i = at; i < title.size(); i++) {
    char& c = title[i];
    if (c == '"') c = '\'';
    else if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
}

// The shapes users name, by their geometry code.
int npShapeCode(std::string_view text, float number) {
  if (number == number) {
    // Out of range before the cast: a huge number has no int.
    if (!(number > -1.0f && number < static_cast<float>(kNPgeoPrimitiveCount))) return -1;
    return static_cast<int>(number);
  }
  static const struct { const char* name; int code; } kShapes[] = {
      {"cube", kNPgeoCube}, {"box", kNPgeoCube}, {"sphere", kNPgeoSphere}, {"ball", kNPgeoSphere},
      {"cone", kNPgeoCone}, {"torus", kNPgeoTorus}, {"ring", kNPgeoTorus},
      {"dodecahedron", kNPgeoDodecahedron}, {"octahedron", kNPgeoOctahedron},
      {"tetrahedron", kNPgeoTetrahedron}, {"pyramid", kNPgeoTetrahedron},
      {"icosahedron", kNPgeoIcosahedron}, {"pin", kNPgeoPin}, {"cylinder", kNPgeoCylinder}};
  std::string n = npLower(text);
  bool wire = false;
  if (n.rfind("wire", 0) == 0) {
    wire = true;
    n = std::string(npTrim(n.substr(4)));
    if (!n.empty() && (n[0] == '_' || n[0] == '-')) n.erase(0, 1);
  }
  for (const auto& s : kShapes) {
    if (n != s.name) continue;
    if (!wire) return s.code;
    // Wire twins sit one below their solid shape, but for the pin pair.
    return s.code == kNPgeoPin ? kNPgeoPinWire : s.code - 1;
  }
  return -1;
}

// Expects text that npIsHexColor accepted. The short form repeats each digit, which is the same as
// multiplying by 17: "#1fc" gives 17, 255 and 204.
NPubyteRGBA npHexColor(std::string_view s) {
  s = npTrim(s);
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; };
  NPubyteRGBA c{0, 0, 0, 255};
  if (s.size() == 7) {
    c.r = static_cast<uint8_t>(hex(s[1]) * 16 + hex(s[2]));
    c.g = static_cast<uint8_t>(hex(s[3]) * 16 + hex(s[4]));
    c.b = static_cast<uint8_t>(hex(s[5]) * 16 + hex(s[6]));
  } else {
    c.r = static_cast<uint8_t>(hex(s[1]) * 17);
    c.g = static_cast<uint8_t>(hex(s[2]) * 17);
    c.b = static_cast<uint8_t>(hex(s[3]) * 17);
  }
  return c;
}

// Blue through cyan, green and yellow to red.
NPubyteRGBA npRampColor(float t) {
  static const NPubyteRGBA kStops[5] = {{0, 64, 255, 255}, {0, 220, 255, 255}, {0, 220, 0, 255},
                                        {255, 230, 0, 255}, {255, 0, 0, 255}};
  // Written as a negated comparison so that NaN is caught too and becomes 0.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  float x = t * 4;
  // Capped at 3 so that t = 1 blends fully into the last stop instead of reading past it. For t =
  // 0.3, x is 1.2, so stop 1 is mixed with a fifth of stop 2, which gives 0, 220, 204.
  int i = std::min(3, static_cast<int>(x));
  float f = x - static_cast<float>(i);
  auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
  const NPubyteRGBA& a = kStops[i];
  const NPubyteRGBA& b = kStops[i + 1];
  return NPubyteRGBA{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

// Palette colours that stand out from the dark background and from each
// other, for categories in order of appearance.
constexpr int kNPcategoryPalette[] = {2, 1, 3, 4, 7, 8, 6, 5, 12, 13, 11, 17, 9, 16, 10, 14, 15, 19};
constexpr int kNPcategoryCount = static_cast<int>(sizeof kNPcategoryPalette / sizeof kNPcategoryPalette[0]);

// Copies red, green and blue only; the node keeps its own alpha.
void npSetColor(NPnode* node, NPubyteRGBA c) {
  node->color.r = c.r;
  node->color.g = c.g;
  node->color.b = c.b;
}

// Positions on the ground plane for n items in row order, centred.
NPfloatXY npGridSpot(long long index, long long count, float* spacing) {
  long long cols = std::max<long long>(1, static_cast<long long>(std::ceil(std::sqrt(count * 2.0))));
  long long rows = (count + cols - 1) / cols;
  // The step shrinks once 7.5 would carry the grid past 340 by 170 units, which happens from 991
  // items on. Callers read it through spacing and scale their pins down to match.
  float step = std::min({7.5f, 340.0f / static_cast<float>(cols), 170.0f / static_cast<float>(std::max(1LL, rows))});
  if (spacing) *spacing = step;
  float x0 = -0.5f * step * static_cast<float>(cols - 1);
  float y0 = 0.5f * step * static_cast<float>(rows - 1);
  return NPfloatXY{x0 + step * static_cast<float>(index % cols), y0 - step * static_cast<float>(index / cols)};
}

// A spot on a sphere for child i of n, spread evenly (golden-angle spiral).
NPfloatXY npSphereSpot(int i, int n) {
  float z = -1.0f + 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(std::max(1, n));
  float lat = std::asin(std::clamp(z, -1.0f, 1.0f)) * 57.29578f;
  float lon = std::fmod(static_cast<float>(i) * 137.50776f, 360.0f) - 180.0f;
  return NPfloatXY{lon, lat};
}

struct NPbuildReport {
  int pins = 0, groups = 0, links = 0;
  int badNumbers = 0, duplicateIDs = 0, missingParents = 0, cycles = 0, overChildLimit = 0;
  int selfEdges = 0, failedLinks = 0, notMade = 0;
  int duplicateLinks = 0;
  void Add(const NPbuildReport& o) {
    pins += o.pins, groups += o.groups, links += o.links;
    badNumbers += o.badNumbers, duplicateIDs += o.duplicateIDs, missingParents += o.missingParents;
    cycles += o.cycles, overChildLimit += o.overChildLimit;
    selfEdges += o.selfEdges, failedLinks += o.failedLinks, notMade += o.notMade;
    duplicateLinks += o.duplicateLinks;
  }
};

void npSetTitle(NPnode* node, const std::string& title) {
  if (!node->tag || title.empty()) return;
  npTagSetTitle(node->tag, title.c_str());
  npUpdateTagText(node->tag);
}

// Uniform fit of the data's extent onto the ground plane when it would not
// show there as it is; positions are kept when they already fit.
struct NPfit {
  float scale = 1, cx = 0, cy = 0, cz = 0;
  // Longitudes: unwrapped to [lonFrom, lonFrom + 360) when that spans less,
  // then moved by lonShift onto the ground plane.
  bool unwrap = false;
  float lonFrom = -180, lonShift = 0;
  // Altitudes (or depths) in their own units, often metres or kilometres
  // beside degrees: scaled so the farthest from the ground stays within a
  // quarter of the map's width, and kept below the ground when negative.
  float altScale = 1;
};
NPfit npFitPositions(const NPimportTable& t, const NProles& r) {
  NPfit fit;
  // An unmapped role, or a column without numbers, gives the range 0..0. It then neither prevents
  // a fit nor limits the scale.
  auto range = [&](int role, float& lo, float& hi) {
    int c = r.column[role];
    lo = 0;
    hi = 0;
    if (c < 0) return;
    const NPcolumnStats& s = t.stats[static_cast<size_t>(c)];
    if (s.numbers == 0) return;
    lo = s.min;
    hi = s.max;
  };
  float x0, x1, y0, y1, z0, z1;
  range(kNPimportX, x0, x1);
  range(kNPimportY, y0, y1);
  range(kNPimportZ, z0, z1);
  float ex = x1 - x0, ey = y1 - y0, ez = z1 - z0;
  float extent = std::max({ex, ey, ez});
  // Data that spans less than 10 units counts as not fitting and is enlarged, so a small cluster
  // does not collapse into one spot.
  bool fits = x0 >= -180 && x1 <= 180 && y0 >= -180 && y1 <= 180 && z0 >= -180 && z1 <= 180 && extent >= 10;
  // Identical points and infinite ranges have no usable scale, so the positions stay as they are.
  if (fits || !(extent > 0) || !std::isfinite(extent)) return fit;
  // One scale serves all axes and keeps the proportions. For x and y both from 0 to 1000 it is the
  // smaller of 0.34 and 0.17, and the data then spans -85 to 85. If only z varies, both candidates
  // are infinite and the next line takes over.
  fit.scale = std::min(ex > 0 ? 340.0f / ex : INFINITY, ey > 0 ? 170.0f / ey : INFINITY);
  if (!std::isfinite(fit.scale)) fit.scale = 170.0f / extent;
  fit.cx = 0.5f * (x0 + x1);
  fit.cy = 0.5f * (y0 + y1);
  // Height is measured from its lowest value instead of being centred, so the lowest point rests
  // on the ground.
  fit.cz = z0;
  return fit;
}

// A pin placed below the ground (a depth) stays there: the ground is its
// lower limit only while it sits on or above it.
inline void npKeepBelowGround(NPnode* node) {
  if (node->translate.z < 0) node->triggerLo.z = 0;
}

inline float npUnwrapped(float lon, float from) {
  float v = std::fmod(lon - from, 360.0f);
  if (v < 0) v += 360.0f;
  return from + v;
}

// Longitudes in 0..360 or across the antimeridian keep their spacing: the
// shortest span that holds them all starts after the widest empty stretch of
// the circle, and a span that does not fit the ground plane is moved onto it.
// Returns a line saying so, or nothing when they are kept as they are.
std::string npPlaceLongitudes(const NPimportTable& t, const std::vector<const NPfield*>& rows, const NProles& r,
                              int threads, NPfit& fit) {
  int c = r.column[kNPimportLon];
  if (c < 0 || !r.geographic || t.stats[static_cast<size_t>(c)].numbers == 0) return {};
  const NPcolumnStats& st = t.stats[static_cast<size_t>(c)];
  if (st.min >= -180 && st.max <= 180 && st.max - st.min < 180) return {};
  // Both passes over slices of the rows on several threads, merged.
  constexpr int kGrain = 65536;
  int n = static_cast<int>(rows.size());
  int slices = npIdChunkCount(0, n, kGrain);
  std::vector<std::vector<uint8_t>> sliceBins(static_cast<size_t>(slices), std::vector<uint8_t>(360, 0));
  npForIdChunks(0, n, kGrain, threads, [&](int slice, int from, int to) {
    std::vector<uint8_t>& mine = sliceBins[static_cast<size_t>(slice)];
    for (int i = from; i < to; i++) {
      float v = rows[static_cast<size_t>(i)][c].value;
      if (v == v && std::isfinite(v)) mine[static_cast<size_t>(std::min(359.0f, npUnwrapped(v, 0)))] = 1;
    }
  });
  std::vector<uint8_t> bins(360, 0);
  for (const auto& mine : sliceBins)
    for (size_t b = 0; b < 360; b++) bins[b] |= mine[b];
  int bestLength = 0, bestEnd = -1;
  for (int start = 0, length = 0; start < 720; start++) {
    length = bins[static_cast<size_t>(start % 360)] ? 0 : length + 1;
    if (length > bestLength && length <= 360) {
      bestLength = length;
      bestEnd = start % 360;
    }
  }
  if (bestLength == 0 || bestLength >= 360) return {};
  float from = static_cast<float>((bestEnd + 1) % 360);
  std::vector<std::pair<float, float>> sliceRange(static_cast<size_t>(slices), {INFINITY, -INFINITY});
  npForIdChunks(0, n, kGrain, threads, [&](int slice, int first, int to) {
    auto& [lo, hi] = sliceRange[static_cast<size_t>(slice)];
    for (int i = first; i < to; i++) {
      float v = rows[static_cast<size_t>(i)][c].value;
      if (!(v == v && std::isfinite(v))) continue;
      v = npUnwrapped(v, from);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  });
  float lo = INFINITY, hi = -INFINITY;
  for (const auto& [a, b] : sliceRange) {
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  // Only a span much shorter, within a hemisphere, is worth the move (a
  // world map keeps its shape).
  if (!(hi - lo <= 180.0f && hi - lo <= 0.75f * (st.max - st.min))) {
    // Already the shortest span: only moved when it leaves the plane.
    if (st.min >= -180 && st.max <= 180) return {};
    from = st.min;
    lo = st.min;
    hi = st.max;
  }
  float shift = 0;
  if (lo < -180 || hi > 180) shift = lo - 360 >= -180 ? 360 : (hi + 360 <= 180 ? -360 : 0.5f * (lo + hi));
  fit.unwrap = true;
  fit.lonFrom = from;
  fit.lonShift = shift;
  char line[160];
  std::snprintf(line, sizeof line, "Import: longitudes %g to %g kept together, placed from %g to %g", lo, hi,
                lo - shift, hi - shift);
  return line;
}

// The altitude scale of a geographic import (see NPfit), and a line saying
// so when it is not 1.
std::string npFitAltitude(const NPimportTable& t, const NProles& r, NPfit& fit) {
  int a = r.column[kNPimportAlt];
  if (a < 0 || !r.geographic || t.stats[static_cast<size_t>(a)].numbers == 0) return {};
  const NPcolumnStats& alt = t.stats[static_cast<size_t>(a)];
  auto span = [&](int role, float widest) {
    int c = r.column[role];
    if (c < 0 || t.stats[static_cast<size_t>(c)].numbers == 0) return 0.0f;
    return std::min(widest, t.stats[static_cast<size_t>(c)].max - t.stats[static_cast<size_t>(c)].min);
  };
  float width = std::max({span(kNPimportLon, 360.0f), span(kNPimportLat, 180.0f), 10.0f});
  float farthest = std::max(std::fabs(alt.min), std::fabs(alt.max));
  if (!(farthest > 0.25f * width) || !std::isfinite(farthest)) return {};
  fit.altScale = 0.25f * width / farthest;
  char line[160];
  std::snprintf(line, sizeof line, "Import: %s scaled by %.3g to fit the map (%g to %g)",
                t.header[static_cast<size_t>(a)].c_str(), fit.altScale, alt.min, alt.max);
  return line;
}

// The table id an import's rows take: above every table id in the scene,
// so that a loaded set's tags never name the rows of a new import.
int npTakeTableID(NPdata* data) {
  NPimportState& st = npImportState();
  for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax; id++) {
    NPnode* node = data->map.nodeID[id];
    if (node && node->tableID >= st.nextTableID && node->tableID < INT32_MAX - 2) st.nextTableID = node->tableID + 1;
  }
  int tableID = st.nextTableID;
  st.nextTableID += 2;
  return tableID;
}

// Columns kept in the tag text: those no role took.
// The row's values of columns, as "name: value" items after what title holds.
void npAppendColumns(std::string& title, const NProw& row, const std::vector<int>& columns,
                     const std::vector<std::string>& header) {
  for (int c : columns) {
    std::string_view v = row.Text(c);
    if (v.empty()) continue;
    if (!title.empty()) npAppendTitle(title, " | ");
    npAppendTitle(title, header[static_cast<size_t>(c)]);
    npAppendTitle(title, ": ");
    npAppendTitle(title, v);
  }
}

// Columns the tag text shows: those no role took, then (with look) those
// whose value shows only in the pin's look (colour, size, shape, altitude,
// time).
std::vector<int> npKeptColumns(const NPimportTable& t, const NProles& r, bool look = true) {
  std::vector<int> kept;
  for (int c = 0; c < static_cast<int>(t.header.size()); c++)
    if (std::find(std::begin(r.column), std::end(r.column), c) == std::end(r.column)) kept.push_back(c);
  for (int c = 0; c < static_cast<int>(t.header.size()) && look; c++)
    for (int role : {kNPimportColor, kNPimportSize, kNPimportShape, kNPimportAlt, kNPimportTime})
      if (r.column[role] == c) {
        kept.push_back(c);
        break;
      }
  return kept;
}

// What a row's pin looks like, worked out on any thread: numbers that are
// no numbers are counted per dresser and summed afterwards.
struct NPdresser {
  const NPimportTable& t;
  const NProles& r;
  const NPfit& fit;
  const std::vector<int>& kept;
  int badNumbers = 0;
  std::string title{};  // the row's tag text, its buffer kept from row to row

  // A number of the row, or fallback; a text that is no number is counted
  // unless count is false (a pass that reads the row a second time).
  float Numeric(const NProw& row, int role, float fallback, bool count = true) {
    int c = r.column[role];
    if (c < 0) return fallback;
    float v = row.Number(c);
    if (v == v) return v;
    if (count && !row.Text(c).empty()) badNumbers++;
    return fallback;
  }

  // Into title, whose buffer is kept from row to row.
  void Title(const NProw& row, std::string& title) const {
    title.clear();
    npAppendTitle(title, row.Text(r.column[kNPimportLabel]));
    npAppendColumns(title, row, kept, t.header);
  }

  // Look and record of one row's pin, apart from its place and table;
  // category is the row's category in order of first appearance. Returns
  // whether it set the geometry and the title.
  uint8_t Dress(NPnode* node, const NProw& row, long long index, int category);

  NPfloatXYZ Position(const NProw& row, bool count = true) {
    if (r.cartesian) {
      float x = Numeric(row, kNPimportX, fit.cx, count), y = Numeric(row, kNPimportY, fit.cy, count);
      float z = Numeric(row, kNPimportZ, fit.cz, count);
      return {(x - fit.cx) * fit.scale, (y - fit.cy) * fit.scale, (z - fit.cz) * fit.scale};
    }
    float lon = Numeric(row, kNPimportLon, 0, count), lat = Numeric(row, kNPimportLat, 0, count);
    if (fit.unwrap) lon = npUnwrapped(lon, fit.lonFrom) - fit.lonShift;
    float alt = Numeric(row, kNPimportAlt, 0, count) * fit.altScale;
    return {std::clamp(lon, -180.0f, 180.0f), std::clamp(lat, -90.0f, 90.0f), r.altIsDepth ? -alt : alt};
  }
};

// Which fields a prepared pin's dressing set, kept over its placement.
enum : uint8_t { kNPsetTranslate = 1, kNPsetTopo = 2, kNPsetGeometry = 4, kNPsetTitle = 8 };

uint8_t NPdresser::Dress(NPnode* node, const NProw& row, long long index, int category) {
  uint8_t set = 0;
  const NPcolumnStats* size =
      r.column[kNPimportSize] >= 0 ? &t.stats[static_cast<size_t>(r.column[kNPimportSize])] : nullptr;
  if (size && size->numbers > 0) {
    float v = Numeric(row, kNPimportSize, size->min);
    float s = size->max > size->min ? 0.4f + 1.2f * (v - size->min) / (size->max - size->min) : 1.0f;
    node->scale = {s, s, s};
  }
  int color = r.column[kNPimportColor];
  switch (r.colorMode) {
    case NProles::kColorHex: {
      std::string_view text = row.Text(color);
      if (npIsHexColor(text)) npSetColor(node, npHexColor(text));
      break;
    }
    case NProles::kColorPalette: {
      float v = row.Number(color);
      if (v == v) npSetPaletteColor(node, static_cast<int>(v));
      break;
    }
    case NProles::kColorRamp: {
      const NPcolumnStats& s = t.stats[static_cast<size_t>(color)];
      float v = Numeric(row, kNPimportColor, s.min);
      npSetColor(node, npRampColor(s.max > s.min ? (v - s.min) / (s.max - s.min) : 0.5f));
      break;
    }
    case NProles::kColorCategory:
      npSetPaletteColor(node, kNPcategoryPalette[category % kNPcategoryCount]);
      break;
    case NProles::kColorNone:
      if (r.column[kNPimportGroup] >= 0) npSetPaletteColor(node, kNPcategoryPalette[category % kNPcategoryCount]);
      break;
  }
  int shape = r.column[kNPimportShape];
  if (shape >= 0) {
    int g = npShapeCode(row.Text(shape), row.Number(shape));
    if (g >= 0) {
      node->geometry = g;
      set |= kNPsetGeometry;
    }
  }
  float id = row.Number(r.column[kNPimportID]);
  node->recordID = (id == id && id >= 1 && id <= 2147483520.0f && id == std::floor(id)) ? static_cast<int>(id)
                                                                                    : static_cast<int>(index + 1);
  Title(row, title);
  if (!title.empty() && node->tag) {
    // One allocation sized to the text, not the new pin's short label grown.
    std::free(node->tag->title);
    node->tag->title = nullptr;
    node->tag->titleCap = 0;
    npTagSetTitle(node->tag, title.c_str());
    npUpdateTagText(node->tag);
    set |= kNPsetTitle;
  }
  return set;
}

// One node of an import, in the order the scene takes them.
struct NPentry {
  NPnode* node = nullptr;
  int row = -1;     // table row; -1 for a group pin
  int parent = -1;  // entry of the parent; -1 for a root
  int slot = 0;     // entry in the parent's list
  int aux = 0;      // group pin: its group; group child: its place in the group; tree root: its root index
  int aux2 = 0;     // group pin: its pin index; tree root: the roots counted when it was made
  uint8_t set = 0;
  bool groupPin = false;
};

enum NPbuildMode { kNPbuildPins, kNPbuildTree, kNPbuildGroups };

// The nodes of an import, made and dressed on the loader's threads; the
// scene side enters them in order. Nodes no scene took are freed with it.
struct NPprepared {
  NPbuildMode mode = kNPbuildPins;
  std::vector<NPentry> entries;
  std::vector<std::pair<int, std::string>> remember;  // entry and id text of ids that are not whole numbers
  NPbuildReport rep;  // what the plan counted; the scene side adds what it made
  long long rows = 0;
  long long pinTotal = 0;  // group pins the plan asks for
  bool keepRows = false;             // byRow is filled as the nodes are entered
  std::vector<NPnode*> byRow;        // each row's node, or null
  // What the legend says of the mapping, set on the scene side.
  std::vector<std::pair<std::string, long long>> categories;  // in colour order, with their rows
  double seconds = 0;  // spent on the loader's side
  NPprepared() = default;
  NPprepared(const NPprepared&) = delete;
  NPprepared& operator=(const NPprepared&) = delete;
  ~NPprepared() {
    for (NPentry& e : entries) npNodeFreePrepared(e.node);
  }
};

struct NPgroupPlan {
  long long count = 0;
  double sx = 0, sy = 0, sz = 0;
  std::string name;  // kept past the rows' text
  NPfloatXYZ centre{0, 0, 0};
};

// Rows by index, through their chunks.
std::vector<const NPfield*> npRowIndex(const NPimportTable& t) {
  std::vector<const NPfield*> rows;
  rows.reserve(static_cast<size_t>(t.rows));
  size_t columns = t.header.size();
  for (const NPchunk& c : t.chunks)
    for (int i = 0; i < c.rows; i++) rows.push_back(c.fields.data() + static_cast<size_t>(i) * columns);
  return rows;
}

// Rows with a parent column: parents come before their children (a walk
// from each root), so the tree is entered in one pass with no relinking.
void npPlanTree(NPprepared& pp, const std::vector<const NPfield*>& rows, const NProles& r) {
  NPbuildReport& rep = pp.rep;
  size_t n = rows.size();
  std::unordered_map<std::string_view, int> byID;
  byID.reserve(n);
  int idColumn = r.column[kNPimportID];
  for (size_t i = 0; i < n; i++) {
    std::string_view id = idColumn >= 0 ? NProw{rows[i]}.Text(idColumn) : std::string_view{};
    if (id.empty()) continue;
    if (!byID.try_emplace(id, static_cast<int>(i)).second) rep.duplicateIDs++;
  }
  std::vector<int> parent(n, -1);
  std::vector<std::vector<int>> children(n);
  std::vector<int> roots;
  for (size_t i = 0; i < n; i++) {
    std::string_view pid = NProw{rows[i]}.Text(r.column[kNPimportParent]);
    if (!pid.empty() && pid != "0") {
      auto it = byID.find(pid);
      if (it != byID.end() && it->second != static_cast<int>(i)) {
        parent[i] = it->second;
        children[static_cast<size_t>(it->second)].push_back(static_cast<int>(i));
        continue;
      }
      if (it == byID.end()) rep.missingParents++;
      else rep.cycles++;  // its own parent
    }
    roots.push_back(static_cast<int>(i));
  }
  std::vector<int> made(n, -1);  // entry of each row
  std::vector<int> kids;         // per entry
  std::vector<uint8_t> seen(n, 0);
  int rootIndex = 0;
  int rootTotal = static_cast<int>(roots.size());
  pp.entries.reserve(n);
  auto makeTree = [&](int top) {
    std::vector<int> queue{top};
    seen[static_cast<size_t>(top)] = 1;
    for (size_t q = 0; q < queue.size(); q++) {
      int i = queue[q];
      int up = parent[static_cast<size_t>(i)] >= 0 && i != top ? made[static_cast<size_t>(parent[static_cast<size_t>(i)])] : -1;
      if (up >= 0 && kids[static_cast<size_t>(up)] >= kNPnodeChildMax) {
        rep.overChildLimit++;
        up = -1;
      }
      NPentry e;
      e.row = i;
      e.parent = up;
      if (up >= 0) {
        e.slot = kids[static_cast<size_t>(up)]++;
      } else {
        e.aux = rootIndex++;
        e.aux2 = rootTotal;
      }
      made[static_cast<size_t>(i)] = static_cast<int>(pp.entries.size());
      pp.entries.push_back(e);
      kids.push_back(0);
      for (int c : children[static_cast<size_t>(i)])
        if (!seen[static_cast<size_t>(c)]) {
          seen[static_cast<size_t>(c)] = 1;
          queue.push_back(c);
        }
    }
  };
  for (int top : roots) makeTree(top);
  // What no root reaches sits in a cycle of parents: the first row of each
  // cycle becomes a root.
  for (size_t i = 0; i < n; i++) {
    if (seen[i]) continue;
    rep.cycles++;
    rootTotal++;
    makeTree(static_cast<int>(i));
  }
}

// Rows with a group column become children of one pin per group; a group
// over the child limit continues in a second pin of the same name.
// Returns each row's group.
std::vector<int> npPlanGroups(NPprepared& pp, std::vector<NPgroupPlan>& groups,
                              const std::vector<const NPfield*>& rows, const std::vector<int>& order,
                              const NProles& r, NPdresser& d, int threads) {
  int groupColumn = r.column[kNPimportGroup];
  bool placed = r.cartesian || r.geographic;
  std::unordered_map<std::string_view, int> index;
  std::vector<int> groupOf(rows.size());
  // The groups of each slice of rows in order of appearance, found on up to
  // threads threads, then merged slice by slice: the same groups in the same
  // order as one pass over the rows (in time order, that one pass).
  constexpr size_t kSlice = 16384;
  size_t slices = order.empty() ? (rows.size() + kSlice - 1) / kSlice : 1;
  std::vector<std::vector<NPgroupPlan>> local(slices);
  std::atomic<size_t> nextSlice{0};
  npPoolRun(std::clamp<int>(threads, 1, static_cast<int>(std::max<size_t>(1, slices))), [&](int) {
    NPdresser dd{d.t, d.r, d.fit, d.kept};
    for (size_t sl; (sl = nextSlice.fetch_add(1)) < slices;) {
      std::unordered_map<std::string_view, int> seen;
      std::vector<NPgroupPlan>& mine = local[sl];
      size_t from = order.empty() ? sl * kSlice : 0;
      size_t to = order.empty() ? std::min(rows.size(), from + kSlice) : rows.size();
      for (size_t k = from; k < to; k++) {
        size_t i = order.empty() ? k : static_cast<size_t>(order[k]);
        NProw row{rows[i]};
        auto [it, added] = seen.try_emplace(row.Text(groupColumn), static_cast<int>(mine.size()));
        if (added) {
          mine.emplace_back();
          mine.back().name = row.Text(groupColumn);
        }
        groupOf[i] = it->second;
        NPgroupPlan& g = mine[static_cast<size_t>(it->second)];
        g.count++;
        if (placed) {
          NPfloatXYZ p = dd.Position(row, false);
          g.sx += p.x;
          g.sy += p.y;
          g.sz += p.z;
        }
      }
    }
  });
  for (size_t sl = 0; sl < slices; sl++) {
    std::vector<int> global(local[sl].size());
    for (size_t l = 0; l < local[sl].size(); l++) {
      NPgroupPlan& lg = local[sl][l];
      auto [it, added] = index.try_emplace(lg.name, static_cast<int>(groups.size()));
      if (added) {
        groups.emplace_back();
        groups.back().name = lg.name;
      }
      NPgroupPlan& g = groups[static_cast<size_t>(it->second)];
      g.count += lg.count;
      g.sx += lg.sx;
      g.sy += lg.sy;
      g.sz += lg.sz;
      global[l] = it->second;
    }
    size_t from = order.empty() ? sl * kSlice : 0;
    size_t to = order.empty() ? std::min(rows.size(), from + kSlice) : rows.size();
    for (size_t k = from; k < to; k++) {
      size_t i = order.empty() ? k : static_cast<size_t>(order[k]);
      groupOf[i] = global[static_cast<size_t>(groupOf[i])];
    }
  }
  for (NPgroupPlan& g : groups) {
    float n = static_cast<float>(std::max(1LL, g.count));
    g.centre = {static_cast<float>(g.sx / n), static_cast<float>(g.sy / n), static_cast<float>(g.sz / n)};
  }
  long long pinTotal = 0;
  for (NPgroupPlan& g : groups) pinTotal += (g.count + kNPnodeChildMax - 1) / kNPnodeChildMax;
  pp.entries.reserve(rows.size() + static_cast<size_t>(pinTotal));
  std::vector<int> pinOf(groups.size(), -1), kids(groups.size(), 0), placedInGroup(groups.size(), 0);
  int pinIndex = 0;
  for (size_t k = 0; k < rows.size(); k++) {
    size_t i = order.empty() ? k : static_cast<size_t>(order[k]);
    size_t gi = static_cast<size_t>(groupOf[i]);
    if (pinOf[gi] < 0 || kids[gi] >= kNPnodeChildMax) {
      NPentry pin;
      pin.groupPin = true;
      pin.aux = static_cast<int>(gi);
      pin.aux2 = pinIndex++;
      pin.set = kNPsetTranslate | kNPsetTopo | kNPsetGeometry | kNPsetTitle;
      pinOf[gi] = static_cast<int>(pp.entries.size());
      kids[gi] = 0;
      pp.entries.push_back(pin);
    }
    NPentry e;
    e.row = static_cast<int>(i);
    e.parent = pinOf[gi];
    e.slot = kids[gi]++;
    e.aux = placedInGroup[gi]++;
    pp.entries.push_back(e);
  }
  pp.pinTotal = pinTotal;
  return groupOf;
}

// Categories in the order the rows' pins are made, as their colours take
// them; their names and rows go to the legend.
std::vector<int> npCategoryOrder(NPprepared& pp, const std::vector<const NPfield*>& rows, int column) {
  std::vector<int> category(rows.size(), 0);
  std::unordered_map<std::string_view, int> seen;
  for (const NPentry& e : pp.entries) {
    if (e.row < 0) continue;
    std::string_view text = NProw{rows[static_cast<size_t>(e.row)]}.Text(column);
    auto [it, added] = seen.try_emplace(text, static_cast<int>(seen.size()));
    if (added) pp.categories.emplace_back(std::string(text), 0);
    pp.categories[static_cast<size_t>(it->second)].second++;
    category[static_cast<size_t>(e.row)] = it->second;
  }
  return category;
}

// Plans the import's nodes and makes and dresses them on up to threads
// threads, chunk by chunk; each chunk's fields and text go once its rows
// are dressed. Null for an edge list, which is built on the scene side.
// Rows by time when the user asks for it (unreadable times last), or empty
// for the file's order.
std::vector<int> npTimeOrder(const std::vector<const NPfield*>& rows, const NProles& r) {
  int c = r.column[kNPimportTime];
  if (c < 0) return {};
  std::vector<std::pair<double, int>> keyed(rows.size());
  for (size_t i = 0; i < rows.size(); i++) {
    NProw row{rows[i]};
    double when = row.Number(c);
    if (when != when) when = npIsoTime(row.Text(c));
    keyed[i] = {when == when ? when : INFINITY, static_cast<int>(i)};
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < rows.size(); i++) order[i] = keyed[i].second;
  return order;
}

// flat: a graph file's nodes, pins whatever their columns (a group only
// colours them and stays in their tags), each found again by its row.
std::shared_ptr<NPprepared> npPrepareImport(NPimportTable& t, const NProles& r, int threads, NPdata* dataRef,
                                            bool flat = false) {
  if (r.edges) return nullptr;
  double start = nposGetTime();
  auto pp = std::make_shared<NPprepared>();
  pp->rows = t.rows;
  pp->mode = flat                               ? kNPbuildPins
             : r.column[kNPimportParent] >= 0 ? kNPbuildTree
             : r.column[kNPimportGroup] >= 0  ? kNPbuildGroups
                                              : kNPbuildPins;
  pp->keepRows = flat;
  NPfit fit;
  if (r.cartesian) fit = npFitPositions(t, r);
  // A graph file's attributes keep the tag texts graph files have had.
  std::vector<int> kept = npKeptColumns(t, r, !flat);
  int group = r.column[kNPimportGroup];
  if (flat && group >= 0) kept.insert(std::upper_bound(kept.begin(), kept.end(), group), group);
  std::vector<const NPfield*> rows = npRowIndex(t);
  NPdresser planner{t, r, fit, kept};
  std::string lonLine = npPlaceLongitudes(t, rows, r, threads, fit);
  if (!lonLine.empty()) npPostMsg(lonLine.c_str(), kNPmsgStatus, dataRef);
  std::string altLine = npFitAltitude(t, r, fit);
  if (!altLine.empty()) npPostMsg(altLine.c_str(), kNPmsgStatus, dataRef);
  std::vector<NPgroupPlan> groups;
  std::vector<int> category;
  // A tree keeps its own order.
  std::vector<int> order = pp->mode == kNPbuildTree ? std::vector<int>{} : npTimeOrder(rows, r);
  if (pp->mode == kNPbuildTree) {
    npPlanTree(*pp, rows, r);
  } else if (pp->mode == kNPbuildGroups) {
    category = npPlanGroups(*pp, groups, rows, order, r, planner, threads);
    if (r.colorMode == NProles::kColorNone)
      for (const NPgroupPlan& g : groups) pp->categories.emplace_back(g.name, g.count);
    int split = 0;
    const NPgroupPlan* first = nullptr;
    for (const NPgroupPlan& g : groups)
      if (g.count > kNPnodeChildMax && split++ == 0) first = &g;
    if (first)
      npPostMsgf(kNPmsgWarn, dataRef,
                 "warn 6723 - import: %d groups over 512 rows are split over several group pins of the same "
                 "name (first '%.40s': %lld rows in %lld pins)",
                 split, first->name.c_str(), first->count, (first->count + kNPnodeChildMax - 1) / kNPnodeChildMax);
  } else {
    pp->entries.resize(rows.size());
    for (size_t i = 0; i < rows.size(); i++) pp->entries[i].row = order.empty() ? static_cast<int>(i) : order[i];
  }
  // Group colours follow the group (in a table of groups, its index); a
  // category colour column its own order.
  if (r.colorMode == NProles::kColorCategory)
    category = npCategoryOrder(*pp, rows, r.column[kNPimportColor]);
  else if (r.colorMode == NProles::kColorNone && r.column[kNPimportGroup] >= 0 && pp->mode != kNPbuildGroups)
    category = npCategoryOrder(*pp, rows, r.column[kNPimportGroup]);
  std::vector<int> entryOf(rows.size(), -1);
  std::vector<int> kids(pp->entries.size(), 0);
  for (size_t e = 0; e < pp->entries.size(); e++) {
    const NPentry& en = pp->entries[e];
    if (en.row >= 0) entryOf[static_cast<size_t>(en.row)] = static_cast<int>(e);
    if (en.parent >= 0) kids[static_cast<size_t>(en.parent)]++;
  }
  bool placed = r.cartesian || r.geographic;
  // Children of a parent go in the entries it holds ready.
  auto prepare = [&](NPentry& e) -> NPnode* {
    NPnode* node = npNodePreparePin();
    if (!node) return nullptr;
    int k = kids[static_cast<size_t>(&e - pp->entries.data())];
    if (k > 0 && !npNodeReserveChildren(node, k)) {
      npNodeFreePrepared(node);
      return nullptr;
    }
    e.node = node;
    return node;
  };
  size_t columns = t.header.size();
  std::vector<int> badNumbers(t.chunks.size(), 0);
  std::vector<std::vector<std::pair<int, std::string>>> remember(t.chunks.size());
  std::vector<long long> firstRow(t.chunks.size(), 0);
  for (size_t c = 1; c < t.chunks.size(); c++) firstRow[c] = firstRow[c - 1] + t.chunks[c - 1].rows;
  float spacing = 7.5f;
  if (!placed && pp->mode == kNPbuildPins) npGridSpot(0, t.rows, &spacing);
  auto dressChunk = [&](size_t ci) {
    NPchunk& chunk = t.chunks[ci];
    NPdresser d{t, r, fit, kept};
    for (int i = 0; i < chunk.rows; i++) {
      long long index = firstRow[ci] + i;
      NProw row{chunk.fields.data() + static_cast<size_t>(i) * columns};
      NPentry& e = pp->entries[static_cast<size_t>(entryOf[static_cast<size_t>(index)])];
      NPnode* node = prepare(e);
      if (!node) continue;
      int cat = category.empty() ? 0 : category[static_cast<size_t>(index)];
      uint8_t set = 0;
      if (pp->mode == kNPbuildPins) {
        set |= kNPsetTranslate;
        if (placed) {
          node->translate = d.Position(row);
          npKeepBelowGround(node);
        } else {
          NPfloatXY spot = npGridSpot(entryOf[static_cast<size_t>(index)], t.rows, nullptr);
          node->translate = {spot.x, spot.y, 0};
          if (spacing < 7.5f) {
            float s = std::max(0.05f, spacing / 7.5f);
            node->scale = {s, s, s};
          }
        }
        set |= d.Dress(node, row, index, cat);
        if (!placed && spacing < 7.5f && r.column[kNPimportSize] >= 0) {
          float s = std::max(0.05f, spacing / 7.5f);
          node->scale = {node->scale.x * s, node->scale.y * s, node->scale.z * s};
        }
      } else if (pp->mode == kNPbuildGroups) {
        const NPentry& pin = pp->entries[static_cast<size_t>(e.parent)];
        const NPgroupPlan& g = groups[static_cast<size_t>(pin.aux)];
        set |= kNPsetTranslate;
        if (placed) {
          NPfloatXYZ p = d.Position(row);
          node->translate = {p.x - g.centre.x, p.y - g.centre.y, p.z - g.centre.z};
          npKeepBelowGround(node);
          node->topo = kNPtopoPin;
          node->geometry = kNPgeoPin;
          set |= kNPsetTopo | kNPsetGeometry;
        } else {
          int inPin = e.aux % kNPnodeChildMax;
          long long left = g.count - (e.aux - inPin);
          NPfloatXY spot = npSphereSpot(inPin, static_cast<int>(std::min<long long>(left, kNPnodeChildMax)));
          node->translate = {spot.x, spot.y, 0};
        }
        set |= d.Dress(node, row, index, cat);
      } else {
        if (e.parent < 0) {
          set |= kNPsetTranslate;
          if (placed) {
            node->translate = d.Position(row);
            npKeepBelowGround(node);
          } else {
            NPfloatXY spot = npGridSpot(e.aux, std::max(e.aux2, 1), nullptr);
            node->translate = {spot.x, spot.y, 0};
          }
        }
        set |= d.Dress(node, row, index, cat);
      }
      e.set |= set;
      // Ids that are not whole numbers are kept for edge lists opened
      // later; numeric ids live on as record ids and labels as titles.
      int idc = r.column[kNPimportID];
      if (idc >= 0) {
        float v = row.Number(idc);
        std::string_view id = row.Text(idc);
        if (!(v == v && static_cast<float>(node->recordID) == v) && !id.empty())
          remember[ci].emplace_back(static_cast<int>(&e - pp->entries.data()), std::string(id));
      }
    }
    badNumbers[ci] = d.badNumbers;
    std::vector<NPfield>().swap(chunk.fields);
    std::deque<std::string>().swap(chunk.unescaped);
    chunk.block.reset();
  };
  std::atomic<size_t> nextChunk{0};
  npPoolRun(std::clamp<int>(threads, 1, std::max<int>(1, static_cast<int>(t.chunks.size()))), [&](int) {
    for (size_t c; (c = nextChunk.fetch_add(1)) < t.chunks.size();) dressChunk(c);
  });
  for (NPentry& e : pp->entries) {
    if (!e.groupPin) continue;
    NPnode* pin = prepare(e);
    if (!pin) continue;
    const NPgroupPlan& g = groups[static_cast<size_t>(e.aux)];
    if (placed) {
      pin->translate = g.centre;
      // Children keep their own positions relative to the group's centre.
      pin->topo = kNPtopoGrid;
      pin->geometry = kNPgeoOctahedron;
      pin->scale = {1, 1, 1};
    } else {
      NPfloatXY spot = npGridSpot(e.aux2, pp->pinTotal, nullptr);
      pin->translate = {spot.x, spot.y, 0};
      pin->topo = kNPtopoSphere;
      pin->geometry = kNPgeoSphere;
    }
    npSetPaletteColor(pin, kNPcategoryPalette[e.aux % kNPcategoryCount]);
    pin->recordID = e.aux + 1;
    std::string title;
    npAppendTitle(title, g.name.empty() ? std::string_view("(no group)") : g.name);
    if (pin->tag) {
      npTagSetTitle(pin->tag, title.c_str());
      npUpdateTagText(pin->tag);
    }
  }
  for (int b : badNumbers) pp->rep.badNumbers += b;
  for (auto& list : remember)
    for (auto& item : list) pp->remember.push_back(std::move(item));
  // A tree makes its rows in another order than the file's.
  std::stable_sort(pp->remember.begin(), pp->remember.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pp->seconds = nposGetTime() - start;
  return pp;
}

// Enters the prepared nodes in order with IDs handed out in advance, on
// several threads where no node's place depends on another's entry (a
// tree's children take their look from their parent's, so a tree is
// entered on this thread). The rows past the node limit make no node and
// are counted.
void npEnterPrepared(NPprepared& pp, NPdata* data) {
  NPmap& map = data->map;
  int tableID = npTakeTableID(data);
  int base = npLastNodeID();
  long long room = std::min<long long>(kNPnodeMax - map.nodeCount, kNPnodeIDMax - base);
  long long rootRoom = kNPnodeRootMax - map.nodeRootCount;
  constexpr int kGrain = 8192;
  size_t total = pp.entries.size();
  std::vector<int> rootsBefore;  // per piece of kGrain entries
  size_t made = 0;
  int roots = 0;
  for (; made < total; made++) {
    const NPentry& e = pp.entries[made];
    if (static_cast<long long>(made) >= room || !e.node || (e.parent < 0 && roots >= rootRoom)) break;
    if (made % kGrain == 0) rootsBefore.push_back(roots);
    if (e.parent < 0) roots++;
  }
  // The look of a pin fresh from npNodeNew, before its placement.
  NPfloatXYZ freshTranslate{0, 0, 0};
  int freshGeometry = 0;
  if (NPnode* fresh = npNodePreparePin()) {
    freshTranslate = fresh->translate;
    freshGeometry = fresh->geometry;
    npNodeFreePrepared(fresh);
  }
  int baseRoot = map.nodeRootCount;
  auto enter = [&](size_t e, int rootIndex) {
    NPentry& en = pp.entries[e];
    NPnode* node = en.node;
    NPnode* parent = en.parent >= 0 ? pp.entries[static_cast<size_t>(en.parent)].node : nullptr;
    NPfloatXYZ translate = node->translate;
    int topo = node->topo, geometry = node->geometry;
    node->translate = freshTranslate;
    // The tag offset follows the look the pin had when it was made.
    if (en.set & kNPsetGeometry) node->geometry = freshGeometry;
    npNodeEnterPreparedAt(node, parent, en.slot, base + 1 + static_cast<int>(e), rootIndex, data);
    if (en.set & kNPsetTranslate) node->translate = translate;
    if ((en.set & kNPsetTopo) && node->topo != topo) node->topo = topo;
    if (en.set & kNPsetGeometry) node->geometry = geometry;
    node->tableID = en.groupPin ? tableID + 1 : tableID;
    if (!(en.set & kNPsetTitle)) {
      // Labelled as a new node is, by its ID.
      int record = node->recordID;
      node->recordID = 0;
      npSetNodeTag(node, data);
      node->recordID = record;
    }
  };
  auto piece = [&](int chunk, int from, int to) {
    int rootIndex = baseRoot + rootsBefore[static_cast<size_t>(chunk)];
    for (int e = from; e < to; e++) {
      bool root = pp.entries[static_cast<size_t>(e)].parent < 0;
      enter(static_cast<size_t>(e), root ? rootIndex : 0);
      if (root) rootIndex++;
    }
  };
  if (pp.mode == kNPbuildTree)
    piece(0, 0, static_cast<int>(made));
  else
    npForIdChunks(0, static_cast<int>(made), kGrain, npLoadThreads(), piece);
  // Parents count the children that came in.
  std::vector<int> kids;
  if (pp.mode != kNPbuildPins) {
    kids.assign(made, 0);
    for (size_t e = 0; e < made; e++)
      if (pp.entries[e].parent >= 0) kids[static_cast<size_t>(pp.entries[e].parent)]++;
    for (size_t e = 0; e < made; e++)
      if (kids[e] > 0) {
        pp.entries[e].node->childCount = kids[e];
        pp.entries[e].node->childIndex = kids[e] - 1;
      }
  }
  npClaimEntered(static_cast<int>(made), roots, data);
  NPimportState& st = npImportState();
  for (const auto& [e, id] : pp.remember)
    if (static_cast<size_t>(e) < made) st.byID[id] = base + 1 + e;
  NPbuildReport& rep = pp.rep;
  if (pp.keepRows) pp.byRow.assign(static_cast<size_t>(pp.rows), nullptr);
  for (size_t e = 0; e < made; e++) {
    if (pp.entries[e].groupPin) rep.groups++;
    else rep.pins++;
    if (pp.keepRows && pp.entries[e].row >= 0) pp.byRow[static_cast<size_t>(pp.entries[e].row)] = pp.entries[e].node;
    pp.entries[e].node = nullptr;  // the scene's now
  }
  if (made < total) {
    // The first node that could not be made says why, as npNodeNew does.
    const NPentry& e = pp.entries[made];
    NPnode* parent = e.parent >= 0 && static_cast<size_t>(e.parent) < made ? map.nodeID[base + 1 + e.parent] : nullptr;
    if (!e.node) {
      npPrintItem<kNPerr4490CreateNode>();
    } else if (NPnode* extra = npNodeNew(kNodePin, parent, data)) {
      npNodeDelete(extra, data);
    }
    rep.notMade = static_cast<int>(pp.rows - rep.pins);
  }
}

// Edge lists: links between the pins their ids or labels name, made on the
// scene side as they look the scene up.
struct NPbuilder {
  NPdata* data;
  NPimportTable& t;
  NProles r;
  NPbuildReport rep;
  int tableID;
  std::vector<int> keptColumns;
  // A graph file's links: the ids they name its own pins by (no earlier
  // pin stands in for a missing one).
  const std::unordered_map<std::string_view, NPnode*>* ownPins = nullptr;

  NPbuilder(NPdata* d, NPimportTable& table, const NProles& roles) : data(d), t(table), r(roles) {
    tableID = npTakeTableID(d);
    keptColumns = npKeptColumns(t, r);
  }

  // The columns no role took, as "name: value" items.
  void AppendKept(std::string& title, const NProw& row) { npAppendColumns(title, row, keptColumns, t.header); }

  // Visits the rows in order; the last pass over them lets each chunk go as
  // soon as it is done, so the parsed fields never sit beside all the nodes.
  template <class Fn>
  void ForEachRow(Fn fn, bool last = false) {
    long long index = 0;
    int columns = static_cast<int>(t.header.size());
    for (NPchunk& c : t.chunks) {
      for (int i = 0; i < c.rows; i++) fn(NProw{c.fields.data() + static_cast<size_t>(i) * columns}, index++);
      if (last) {
        std::vector<NPfield>().swap(c.fields);
        std::deque<std::string>().swap(c.unescaped);
        c.block.reset();
      }
    }
  }

  // Once a pin cannot be made (node or id limit, memory), no further one is
  // tried: the rest are counted, not each refused with its own message.
  NPnode* NewPin(NPnode* parent) {
    NPnode* node = rep.notMade ? nullptr : npNodeNew(kNodePin, parent, data);
    if (!node) rep.notMade++;
    return node;
  }

  void BuildEdges();
};

void NPbuilder::BuildEdges() {
  NPimportState& st = npImportState();
  std::vector<NPnode*> created;
  int pinTable = tableID + 1;
  // Pins of earlier imports by record id and by label (the title up to its
  // first " | "), the earliest first.
  std::unordered_map<int, int> byRecord;
  std::unordered_map<std::string, int> byLabel;
  for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax; id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || node->type != kNodePin || node->tableID < kNPimportTableFirst) continue;
    byRecord.try_emplace(node->recordID, node->id);
    if (!node->tag || !node->tag->title) continue;
    std::string_view title(node->tag->title);
    size_t bar = title.find(" | ");
    byLabel.try_emplace(std::string(title.substr(0, bar)), node->id);
  }
  auto live = [&](int id) {
    NPnode* node = npGetNodeByID(id, data);
    return node && node->type == kNodePin ? node : nullptr;
  };
  auto find = [&](std::string_view key) -> NPnode* {
    if (key.empty()) return nullptr;
    if (ownPins) {
      auto own = ownPins->find(key);
      return own == ownPins->end() ? nullptr : own->second;
    }
    std::string k(key);
    auto it = st.byID.find(k);
    if (it != st.byID.end() && live(it->second)) return live(it->second);
    float v = npFieldNumber(key);
    if (v == v && v == std::floor(v) && std::fabs(v) < 2147483520.0f) {
      auto r = byRecord.find(static_cast<int>(v));
      if (r != byRecord.end() && live(r->second)) return live(r->second);
    }
    auto l = byLabel.find(k);
    if (l != byLabel.end() && live(l->second)) return live(l->second);
    NPnode* node = NewPin(nullptr);
    if (!node) return nullptr;
    node->recordID = static_cast<int>(created.size() + 1);
    node->tableID = pinTable;
    std::string title;
    npAppendTitle(title, key);
    npSetTitle(node, title);
    st.byID[k] = node->id;
    created.push_back(node);
    rep.pins++;
    return node;
  };
  int sourceColumn = r.column[kNPimportSource], targetColumn = r.column[kNPimportTarget];
  const NPcolumnStats* weight =
      r.column[kNPimportWeight] >= 0 ? &t.stats[static_cast<size_t>(r.column[kNPimportWeight])] : nullptr;
  std::vector<std::pair<NPnode*, float>> links;  // and their relative weight
  std::unordered_set<uint64_t> pairs;             // linked pins, either way round
  ForEachRow([&](const NProw& row, long long index) {
    NPnode* a = find(row.Text(sourceColumn));
    NPnode* b = find(row.Text(targetColumn));
    if (!a || !b) {
      rep.failedLinks++;
      return;
    }
    if (a == b) {
      rep.selfEdges++;
      return;
    }
    // Past the last node id every link would fail and say so: counted once.
    if (npLastNodeID() >= kNPnodeIDMax) {
      rep.notMade++;
      return;
    }
    NPnode* link = npNodeNewLink(a, b, data);
    if (!link) {
      rep.failedLinks++;
      return;
    }
    uint64_t lo = static_cast<uint32_t>(std::min(a->id, b->id)), hi = static_cast<uint32_t>(std::max(a->id, b->id));
    if (!pairs.insert(lo << 32 | hi).second) rep.duplicateLinks++;
    link->recordID = static_cast<int>(index + 1);
    link->tableID = tableID;
    std::string title;
    npAppendTitle(title, row.Text(r.column[kNPimportLabel]));
    float w = row.Number(r.column[kNPimportWeight]);
    if (w == w) {
      if (!title.empty()) npAppendTitle(title, " | ");
      npAppendTitle(title, "weight: ");
      npAppendTitle(title, row.Text(r.column[kNPimportWeight]));
    }
    AppendKept(title, row);
    if (!title.empty()) npSetTitle(link, title);
    float rel = 1.0f;
    if (w == w && weight && weight->max > weight->min) rel = 0.5f + 1.5f * (w - weight->min) / (weight->max - weight->min);
    links.emplace_back(link, rel);
    rep.links++;
  }, true);
  // Pins the edge list brought: spread over the ground so the graph shows
  // at once.
  long long n = static_cast<long long>(created.size());
  for (long long i = 0; i < n; i++) {
    float spacing = 7.5f;
    NPfloatXY spot = npGridSpot(i, n, &spacing);
    created[static_cast<size_t>(i)]->translate = {spot.x, spot.y, 0};
    if (spacing < 7.5f) {
      float s = std::max(0.05f, spacing / 7.5f);
      created[static_cast<size_t>(i)]->scale = {s, s, s};
    }
  }
  // Links as thin as their ends are small, thicker by weight, so a dense
  // graph does not pave the ground.
  for (auto [link, rel] : links) {
    NPnode* a = link->parent;
    NPnode* b = npNodeChild(link, 0);
    float s = std::min(a ? a->scale.x : 1.0f, b ? b->scale.x : 1.0f);
    link->ratio = 0.1f * 0.5f * std::clamp(s, 0.05f, 1.0f) * rel;
  }
}

void npPostBuildReport(const NPimportTable& t, const NPbuildReport& rep, double seconds, NPdata* dataRef) {
  npPostMsgf(kNPmsgStatus, dataRef, "Import done: %d pins, %d groups, %d links in %.3f s", rep.pins, rep.groups,
             rep.links, seconds);
  if (t.skipped)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6710 - import skipped %d rows with a wrong field count (first at line %d)",
               t.skipped, t.firstSkippedLine);
  if (t.unclosedQuotes)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6711 - import skipped %d rows with an unclosed quote (first at line %d)",
               t.unclosedQuotes, t.firstUnclosedLine);
  struct {
    int count;
    const char* text;
  } const lines[] = {
      {rep.badNumbers, "warn 6712 - import: %d values were not numbers, defaults used"},
      {rep.duplicateIDs, "warn 6713 - import: %d duplicate ids, the first row of each id is the parent"},
      {rep.missingParents, "warn 6714 - import: %d rows name a missing parent and became roots"},
      {rep.cycles, "warn 6715 - import: %d rows sat in parent cycles and became roots"},
      {rep.overChildLimit, "warn 6716 - import: %d rows over a parent's 512 children became roots"},
      {rep.selfEdges, "warn 6717 - import: %d edges from a node to itself skipped"},
      {rep.failedLinks, "warn 6718 - import: %d edges could not be linked"},
      {rep.duplicateLinks, "warn 6762 - import: %d edges repeat two pins already linked, each drawn over the first"},
      {rep.notMade, "err 6719 - import: %d rows made no node (node limit)"},
  };
  for (const auto& l : lines)
    if (l.count) npPostMsgf(l.count == rep.notMade ? kNPmsgErr : kNPmsgWarn, dataRef, l.text, l.count);
  if (t.leftOut)
    npPostMsgf(kNPmsgErr, dataRef, "err 6721 - import: no room for more nodes, %lld rows from line %d left out",
               t.leftOut, t.firstLeftOutLine);
}

void npShowNewRoots(int rootsBefore, NPdata* data) {
  if (data->map.nodeRootCount > rootsBefore) {
    npSelectNode(data->map.node[rootsBefore], data);
    // An imported cloud is seen whole from outside, not from the camera's old spot inside it.
    npFrameView(false, false, data);
  }
}

// The legend's halves this import maps, replaced; the others stay.
void npImportLegend(const NPimportTable& t, const NProles& r, const NPprepared& pp, NPdata* data) {
  NPlegend& legend = data->map.legend;
  int color = r.column[kNPimportColor];
  if (r.colorMode == NProles::kColorRamp) {
    const NPcolumnStats& s = t.stats[static_cast<size_t>(color)];
    uint8_t stops[5][3];
    for (int i = 0; i < 5; i++) {
      NPubyteRGBA c = npRampColor(static_cast<float>(i) / 4.0f);
      stops[i][0] = c.r;
      stops[i][1] = c.g;
      stops[i][2] = c.b;
    }
    npLegendSetRamp(legend, t.header[static_cast<size_t>(color)].c_str(), s.min, s.max, stops, 5);
  } else if (!pp.categories.empty()) {
    int column = r.colorMode == NProles::kColorCategory ? color : r.column[kNPimportGroup];
    npLegendSetCategories(legend, t.header[static_cast<size_t>(column)].c_str());
    for (size_t i = 0; i < pp.categories.size(); i++) {
      const NPubyteRGBA& c = kNPpalette[npPaletteIndex(kNPcategoryPalette[i % kNPcategoryCount])];
      const uint8_t rgb[3] = {c.r, c.g, c.b};
      const std::string& name = pp.categories[i].first;
      npLegendAddCategory(legend, name.empty() ? "(none)" : name.c_str(), rgb,
                          static_cast<int>(std::min<long long>(pp.categories[i].second, INT32_MAX)));
    }
  }
  int size = r.column[kNPimportSize];
  if (size >= 0 && t.stats[static_cast<size_t>(size)].numbers > 0) {
    const NPcolumnStats& s = t.stats[static_cast<size_t>(size)];
    bool range = s.max > s.min;
    npLegendSetSize(legend, t.header[static_cast<size_t>(size)].c_str(), s.min, s.max, range ? 0.4f : 1.0f,
                    range ? 1.6f : 1.0f);
  }
}

// The scene side of an import: the prepared nodes entered, or an edge list
// built.
void npBuildImport(NPimportTable& t, const NProles& r, NPprepared* pp, NPdata* data) {
  double start = nposGetTime();
  int rootsBefore = data->map.nodeRootCount;
  NPbuildReport rep;
  if (pp) {
    npEnterPrepared(*pp, data);
    npImportLegend(t, r, *pp, data);
    rep = pp->rep;
  } else {
    NPbuilder b(data, t, r);
    b.BuildEdges();
    rep = b.rep;
  }
  npShowNewRoots(rootsBefore, data);
  npPostBuildReport(t, rep, nposGetTime() - start + (pp ? pp->seconds : 0), data);
}

// A graph file's nodes are flat pins (a group only colours them, so links
// and layouts see every node), its links join exactly those pins.
void npBuildGraph(NPimportTable& nodes, const NProles& nodeRoles, NPprepared& pins, NPimportTable& links,
                  const NProles& linkRoles, const std::vector<std::string>& ids, NPdata* data) {
  double start = nposGetTime();
  int rootsBefore = data->map.nodeRootCount;
  npEnterPrepared(pins, data);
  npImportLegend(nodes, nodeRoles, pins, data);
  NPbuildReport rep = pins.rep;
  if (links.rows > 0) {
    std::unordered_map<std::string_view, NPnode*> byID;
    byID.reserve(ids.size());
    for (size_t i = 0; i < ids.size() && i < pins.byRow.size(); i++)
      if (pins.byRow[i]) byID.emplace(ids[i], pins.byRow[i]);
    NPbuilder edges(data, links, linkRoles);
    edges.ownPins = &byID;
    edges.BuildEdges();
    rep.Add(edges.rep);
  }
  npShowNewRoots(rootsBefore, data);
  npPostBuildReport(nodes, rep, nposGetTime() - start + pins.seconds, data);
}

// A graph file's table as if parsed from a file, its cells moved in.
std::shared_ptr<NPimportTable> npTableOfGraph(NPgraphTable& g, const char* path) {
  auto t = std::make_shared<NPimportTable>();
  t->path = path ? path : "";
  t->header = g.header;
  int columns = static_cast<int>(g.header.size());
  NPchunk& c = t->chunks.emplace_back();
  c.begin = c.end = nullptr;
  c.firstLine = 1;
  c.stats.assign(static_cast<size_t>(columns), NPcolumnStats{});
  c.fields.reserve(g.cells.size());
  for (size_t i = 0; i < g.cells.size(); i++) {
    const std::string& cell = c.unescaped.emplace_back(std::move(g.cells[i]));
    npAddField(c, static_cast<int>(i % static_cast<size_t>(columns)), cell);
  }
  std::vector<std::string>().swap(g.cells);
  c.rows = static_cast<int>(g.rows);
  t->rows = g.rows;
  t->stats = c.stats;
  return t;
}

}  // namespace

//------------------------------------------------------------------------------
// Entry points

bool npImportLooksLikeTable(const char* block, int length) {
  if (!block || length <= 0) return false;
  int i = 0;
  if (length >= 3 && static_cast<unsigned char>(block[0]) == 0xEF) i = 3;
  while (i < length && (block[i] == '\n' || block[i] == '\r')) i++;
  int printable = 0;
  for (; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(block[i]);
    if (c == '\n') return printable > 0;
    if (c == 0) return false;
    if (c > ' ') printable++;
  }
  return printable > 0;
}

int npImportSetColumnMap(const char* columnMap, NPdata* dataRef) {
  std::string text = columnMap ? columnMap : "";
  std::string valid;
  bool refused = false;
  npForEachMapItem(text, [&](std::string_view item, int role, std::string_view column) {
    if (role >= 0 && !column.empty()) {
      if (!valid.empty()) valid += ",";
      valid += item;
      return true;
    }
    npPostMsgf(kNPmsgErr, dataRef,
               "err 6707 - import map item '%.40s' is not role=column (roles: x y z lon lat alt color size "
               "shape label id parent group source target weight time)",
               std::string(item).c_str());
    refused = true;
    return true;
  });
  if (valid.empty() && refused) return 0;
  NPimportState& st = npImportState();
  std::lock_guard<std::mutex> hold(st.lock);
  st.columnMap = valid;
  return refused ? 0 : 1;
}

// Drops only the remembered ID texts; the column map and the table ID counter stay. It takes no
// lock, so it belongs on the scene side like the other uses of byID.
void npImportForgetKeys() {
  NPimportState& st = npImportState();
  st.byID.clear();
}

int npImportFile(const char* path, NPdata* dataRef, NPloadJobs* jobs) {
  NPdata* data = dataRef;
  auto table = std::make_shared<NPimportTable>();
  table->path = path ? path : "";
  NPfileReader file;
  if (!npOpenTable(table->path.c_str(), file, dataRef)) return 0;
  table->size = file.size;
  if (file.size > (1 << 24))
    npPostMsgf(kNPmsgStatus, dataRef, "Import: reading %.1f MB", static_cast<double>(file.size) / 1e6);
  // Rows past the IDs still free would make no node: they are not kept.
  long long room = std::max(0, kNPnodeIDMax - npLastNodeID());
  std::shared_ptr<NPprepared> prepared;
  NProles roles;
  try {
    if (!npReadTable(*table, file, npLoadThreads(), room, dataRef)) return 0;
    if (table->changed)
      npPostMsgf(kNPmsgWarn, dataRef, "warn 6720 - the file changed while it was read: %.180s", table->path.c_str());
    if (table->rows == 0) {
      if (table->leftOut == 0)
        npPostMsgf(kNPmsgWarn, dataRef, "warn 6709 - the table holds a header and no rows: %.200s",
                   table->path.c_str());
      npPostBuildReport(*table, NPbuildReport{}, 0, dataRef);
      return 1;
    }
    roles = npResolveRoles(*table, dataRef);
    npPostMapping(*table, roles, dataRef);
    prepared = npPrepareImport(*table, roles, npLoadThreads(), dataRef);
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr6708ImportRead>(dataRef);
    return 0;
  }
  npLoadJobsPost(jobs, [table, roles, prepared, data] {
    try {
      npBuildImport(*table, roles, prepared.get(), data);
    } catch (const std::bad_alloc&) {
      npPostItem<kNPerr6708ImportBuild>(data);
    }
  });
  return 1;
}

int npImportGraph(const char* path, NPgraphFile& graph, NPdata* dataRef, NPloadJobs* jobs) {
  NPdata* data = dataRef;
  if (graph.nodes.rows == 0) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6763 - the graph file holds no nodes: %.200s", path ? path : "");
    return 1;
  }
  std::shared_ptr<NPimportTable> nodes, links;
  auto ids = std::make_shared<std::vector<std::string>>();
  try {
    ids->reserve(static_cast<size_t>(graph.nodes.rows));
    size_t width = graph.nodes.header.size();
    for (long long i = 0; i < graph.nodes.rows; i++) ids->push_back(graph.nodes.cells[static_cast<size_t>(i) * width]);
    nodes = npTableOfGraph(graph.nodes, path);
    links = npTableOfGraph(graph.links, path);
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr6708ImportRead>(dataRef);
    return 0;
  }
  NProles nodeRoles = npResolveRoles(*nodes, dataRef);
  // Attributes that would make the nodes links or a tree are kept as data.
  nodeRoles.edges = false;
  for (int role : {kNPimportSource, kNPimportTarget, kNPimportWeight, kNPimportParent}) nodeRoles.column[role] = -1;
  // A node is named by its id unless a column is named as its label (by its
  // own name or the column map), not by the first text column found.
  int label = nodeRoles.column[kNPimportLabel];
  bool named = label >= 0 && npRoleByName(nodes->header[static_cast<size_t>(label)]) == kNPimportLabel;
  if (!named && nodeRoles.column[kNPimportID] >= 0 && !npMapNamesRole(kNPimportLabel))
    nodeRoles.column[kNPimportLabel] = nodeRoles.column[kNPimportID];
  npPostMapping(*nodes, nodeRoles, dataRef);
  NProles linkRoles = npResolveRoles(*links, dataRef);
  if (links->rows > 0) {
    linkRoles.edges = true;
    linkRoles.column[kNPimportSource] = 0;
    linkRoles.column[kNPimportTarget] = 1;
    // A link's "value" is its weight (d3's form); a link has no size.
    if (linkRoles.column[kNPimportWeight] < 0) linkRoles.column[kNPimportWeight] = linkRoles.column[kNPimportSize];
    linkRoles.column[kNPimportSize] = -1;
    npPostMapping(*links, linkRoles, dataRef);
  }
  std::shared_ptr<NPprepared> pins;
  try {
    pins = npPrepareImport(*nodes, nodeRoles, npLoadThreads(), dataRef, true);
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr6708ImportRead>(dataRef);
    return 0;
  }
  npLoadJobsPost(jobs, [nodes, nodeRoles, pins, links, linkRoles, ids, data] {
    try {
      npBuildGraph(*nodes, nodeRoles, *pins, *links, linkRoles, *ids, data);
    } catch (const std::bad_alloc&) {
      npPostItem<kNPerr6708ImportBuild>(data);
    }
  });
  return 1;
}

long long npImportParseOnly(const char* path, int threads) {
  NPimportTable t;
  t.path = path ? path : "";
  NPfileReader file;
  if (!npOpenTable(t.path.c_str(), file, nullptr)) return -1;
  if (!npReadTable(t, file, threads < 1 ? npLoadThreads() : threads, INT64_MAX, nullptr)) return -1;
  return t.rows;
}

void npImportSetBlockBytes(size_t bytes, void (*afterBlock)(int block)) {
  gNPimportBlockBytes = bytes > 0 ? bytes : static_cast<size_t>(8) << 20;
  gNPimportAfterBlock = afterBlock;
}
