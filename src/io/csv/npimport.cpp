// Importing plain data tables.
//
// Sections: module state, reading (map the file, find row boundaries, split
// fields on a pool of threads), column roles, building the scene, entry
// points.
//
// The file is mapped, not copied. One pass finds the row boundaries (quoted
// fields may hold line breaks, so this pass is sequential, but it only looks
// at lines that hold a quote character), then the chunks between them are
// split into fields and numbers in parallel. Nodes are made afterwards, in
// row order, on the scene side of the load.
#include "io/csv/npimport.h"

#include <fcntl.h>
#include <sys/mman.h>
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
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Module state

namespace {

// Table ids of imported rows start here; each import takes two (its rows,
// and its group pins or the pins its edges made).
constexpr int kNPimportTableFirst = 9001;

struct NPimportState {
  std::mutex lock;
  std::string columnMap;  // the explicit mapping, "role=column,..."
  // Ids of imported pins that are not whole numbers, for edge lists opened
  // later: id text to node ID. Only the scene side touches it.
  std::unordered_map<std::string, int> byID;
  int nextTableID = kNPimportTableFirst;
};

NPimportState& npImportState() {
  static NPimportState* state = new NPimportState();
  return *state;
}

constexpr const char* kNProleName[kNPimportRoleCount] = {
    "x", "y", "z", "lon", "lat", "alt", "color", "size", "shape", "label",
    "id", "parent", "group", "source", "target", "weight"};

// Column names each role takes by itself, compared case-insensitively.
struct NProleAlias {
  int role;
  const char* names[6];
};
constexpr NProleAlias kNProleAliases[] = {
    {kNPimportX, {"x", "pos_x", "posx", "x_pos", nullptr}},
    {kNPimportY, {"y", "pos_y", "posy", "y_pos", nullptr}},
    {kNPimportZ, {"z", "pos_z", "posz", "z_pos", nullptr}},
    {kNPimportLon, {"lon", "lng", "long", "longitude", nullptr}},
    {kNPimportLat, {"lat", "latitude", nullptr}},
    {kNPimportAlt, {"alt", "altitude", "elevation", "elev", nullptr}},
    {kNPimportColor, {"color", "colour", nullptr}},
    {kNPimportSize, {"size", "scale", "value", "magnitude", nullptr}},
    {kNPimportShape, {"shape", "geometry", nullptr}},
    {kNPimportLabel, {"label", "name", "title", nullptr}},
    {kNPimportID, {"id", "node_id", "nodeid", nullptr}},
    {kNPimportParent, {"parent", "parent_id", "parentid", nullptr}},
    {kNPimportGroup, {"group", "category", nullptr}},
    {kNPimportSource, {"source", "from", "src", nullptr}},
    {kNPimportTarget, {"target", "to", "dst", nullptr}},
    {kNPimportWeight, {"weight", nullptr}},
};

std::string npLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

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

// The mapped file, unmapped when the last user lets go.
struct NPmappedFile {
  const char* text = nullptr;
  size_t size = 0;
  ~NPmappedFile() {
    if (text && size) munmap(const_cast<char*>(text), size);
  }
};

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
  float min = INFINITY, max = -INFINITY;
  void Merge(const NPcolumnStats& o) {
    filled += o.filled;
    numbers += o.numbers;
    palette += o.palette;
    hex += o.hex;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
  }
};

struct NPchunk {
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
};

struct NPimportTable {
  std::shared_ptr<NPmappedFile> file;
  std::string path;
  char delimiter = ',';
  std::vector<std::string> header;
  std::vector<NPchunk> chunks;
  std::vector<NPcolumnStats> stats;
  long long rows = 0;
  int skipped = 0;
  int firstSkippedLine = 0;
  int unclosedQuotes = 0;
  int firstUnclosedLine = 0;
};

enum NPquoteState { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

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
  if (tab >= comma && tab >= semi && tab > 0) return '\t';
  if (semi > comma) return ';';
  return ',';
}

// The end of the row that starts at p (at its line feed, or end), or null
// when a quote opened in it is never closed.
const char* npRowEndAt(const char* p, const char* end, char delim) {
  NPquoteState s = kFieldStart;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = nl ? nl : end;
    if (s != kQuoted && !std::memchr(p, '"', static_cast<size_t>(lineEnd - p))) return lineEnd;
    for (const char* q = p; q < lineEnd; q++) s = npStep(s, *q, delim);
    if (s != kQuoted) return lineEnd;
    if (!nl) return nullptr;
    s = npStep(s, '\n', delim);
    p = nl + 1;
  }
  return s == kQuoted ? nullptr : end;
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
      if (doubled || p > tail) {
        std::string& s = unescaped.emplace_back();
        s.reserve(text.size() + static_cast<size_t>(p - tail));
        for (size_t i = 0; i < text.size(); i++) {
          s.push_back(text[i]);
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
    p++;  // the delimiter
  }
}

inline float npFieldNumber(std::string_view s) {
  s = npTrim(s);
  if (s.empty()) return NAN;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') b++;
  float v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // An infinity places nothing and scales nothing: it is no number here.
  if (ec != std::errc() || ptr != e || !std::isfinite(v)) return NAN;
  return v;
}

inline bool npIsHexColor(std::string_view s) {
  s = npTrim(s);
  if (s.size() != 7 && s.size() != 4) return false;
  if (s[0] != '#') return false;
  for (size_t i = 1; i < s.size(); i++)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// One field of the chunk's current row, into its column's figures.
void npAddField(NPchunk& chunk, int column, std::string_view f) {
  float v = npFieldNumber(f);
  NPcolumnStats& st = chunk.stats[static_cast<size_t>(column)];
  if (!npTrim(f).empty()) st.filled++;
  if (v == v) {
    st.numbers++;
    if (v < st.min) st.min = v;
    if (v > st.max) st.max = v;
    if (v >= 0 && v <= 19 && v == std::floor(v)) st.palette++;
  } else if (!f.empty() && npTrim(f)[0] == '#' && npIsHexColor(f)) {
    st.hex++;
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
    if (static_cast<int>(row.size()) != columns) {
      if (chunk.skipped++ == 0) chunk.firstSkippedLine = rowLine;
      continue;
    }
    for (int c = 0; c < columns; c++) npAddField(chunk, c, row[static_cast<size_t>(c)]);
    chunk.rows++;
  }
}

// Maps a regular file; posts why when it cannot.
std::shared_ptr<NPmappedFile> npMapFile(const char* path, NPdata* dataRef) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6701 - cannot open %.180s: %s", path, std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6702 - not a regular file: %.200s", path);
    close(fd);
    return nullptr;
  }
  auto file = std::make_shared<NPmappedFile>();
  if (st.st_size == 0) {
    close(fd);
    npPostItem<kNPwarn6703EmptyFile>(dataRef, path);
    return nullptr;
  }
  void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (m == MAP_FAILED) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6704 - cannot read %.180s: %s", path, std::strerror(errno));
    return nullptr;
  }
  madvise(m, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
  file->text = static_cast<const char*>(m);
  file->size = static_cast<size_t>(st.st_size);
  return file;
}

// Header, row boundaries and the parallel split. False when the file holds
// no header.
bool npReadTable(NPimportTable& t, int threads, NPdata* dataRef) {
  const char* p = t.file->text;
  const char* end = p + t.file->size;
  if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF)
    p += 3;
  // Blank lines before the header are passed over.
  int line = 1;
  while (p < end && (*p == '\n' || *p == '\r')) {
    if (*p == '\n') line++;
    p++;
  }
  if (p >= end) {
    npPostItem<kNPwarn6703EmptyFile>(dataRef, t.path.c_str());
    return false;
  }
  t.delimiter = npDetectDelimiter(p, end);
  std::vector<std::string_view> names;
  std::deque<std::string> headerText;
  int lines = 0;
  const char* headerEnd = npRowEndAt(p, end, t.delimiter);
  if (!headerEnd) {
    npPostMsgf(kNPmsgErr, dataRef, "err 6705 - unclosed quote in the header at line %d", line);
    return false;
  }
  npSplitRow(p, headerEnd, t.delimiter, names, headerText, &lines);
  for (std::string_view n : names) t.header.emplace_back(npTrim(n));
  line += npCountLines(p, headerEnd) + (headerEnd < end ? 1 : 0);
  p = headerEnd < end ? headerEnd + 1 : end;

  // Row boundaries, cut into chunks of whole rows.
  size_t target = std::max<size_t>(static_cast<size_t>(1) << 20,
                                   static_cast<size_t>(end - p) / (static_cast<size_t>(threads) * 4 + 1));
  const char* chunkStart = p;
  int chunkLine = line;
  auto cut = [&](const char* at) {
    if (at > chunkStart) {
      NPchunk& c = t.chunks.emplace_back();
      c.begin = chunkStart;
      c.end = at;
      c.firstLine = chunkLine;
    }
  };
  while (p < end) {
    const char* rowEnd = npRowEndAt(p, end, t.delimiter);
    if (!rowEnd) {
      // A quote that is never closed: that row goes, and the rows after its
      // first line are read on their own.
      int at = line;
      if (t.unclosedQuotes++ == 0) t.firstUnclosedLine = at;
      cut(p);
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      p = nl ? nl + 1 : end;
      line++;
      chunkStart = p;
      chunkLine = line;
      continue;
    }
    const char* next = rowEnd < end ? rowEnd + 1 : end;
    // Lines of multi-line rows count too.
    line += 1 + (std::memchr(p, '"', static_cast<size_t>(rowEnd - p)) ? npCountLines(p, rowEnd) : 0);
    p = next;
    if (static_cast<size_t>(p - chunkStart) >= target) {
      cut(p);
      chunkStart = p;
      chunkLine = line;
    }
  }
  cut(end);

  int columns = static_cast<int>(t.header.size());
  std::atomic<size_t> nextChunk{0};
  auto work = [&] {
    for (size_t i; (i = nextChunk.fetch_add(1)) < t.chunks.size();) npParseChunk(t.chunks[i], t.delimiter, columns);
  };
  // Fewer helpers than asked: this thread parses what is left.
  npPoolRun(std::min<int>(threads, static_cast<int>(t.chunks.size())), [&](int) { work(); });

  t.stats.assign(static_cast<size_t>(columns), NPcolumnStats{});
  for (NPchunk& c : t.chunks) {
    t.rows += c.rows;
    if (c.skipped && t.skipped == 0) t.firstSkippedLine = c.firstSkippedLine;
    t.skipped += c.skipped;
    for (int i = 0; i < columns; i++) t.stats[static_cast<size_t>(i)].Merge(c.stats[static_cast<size_t>(i)]);
  }
  return true;
}

//------------------------------------------------------------------------------
// Column roles

struct NProles {
  int column[kNPimportRoleCount];
  bool edges = false;
  bool cartesian = false, geographic = false;
  enum { kColorNone, kColorHex, kColorPalette, kColorRamp, kColorCategory } colorMode = kColorNone;
};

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

  npForEachMapItem(npColumnMapText(), [&](std::string_view, int role, std::string_view column) {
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
  if (r.column[kNPimportLabel] < 0) {
    for (int c = 0; c < columns; c++)
      if (!used[static_cast<size_t>(c)] && t.stats[static_cast<size_t>(c)].filled > 0 &&
          !npMostlyNumbers(t.stats[static_cast<size_t>(c)])) {
        r.column[kNPimportLabel] = c;
        break;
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
    line += std::string(" ") + kNProleName[role] + "=" + t.header[static_cast<size_t>(c)];
    any = true;
  }
  if (!any) line += " no columns mapped";
  int kept = 0;
  for (size_t c = 0; c < t.header.size(); c++)
    if (std::find(std::begin(r.column), std::end(r.column), static_cast<int>(c)) == std::end(r.column)) kept++;
  if (kept) line += ", " + std::to_string(kept) + " kept in tags";
  if (!r.edges && !r.cartesian && !r.geographic) line += ", laid out on the grid";
  npPostMsg(line.substr(0, kNPmsgLengthMax - 1).c_str(), kNPmsgStatus, dataRef);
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
  size_t room = title.size() < kNPtagTitleMax ? kNPtagTitleMax - title.size() : 0;
  size_t n = npUtf8Cut(text.data(), text.size(), room);
  for (char c : text.substr(0, n)) {
    if (c == '"') c = '\'';
    else if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    title.push_back(c);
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
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  float x = t * 4;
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

void npSetColor(NPnode* node, NPubyteRGBA c) {
  node->color.r = c.r;
  node->color.g = c.g;
  node->color.b = c.b;
}

// Positions on the ground plane for n items in row order, centred.
NPfloatXY npGridSpot(long long index, long long count, float* spacing) {
  long long cols = std::max<long long>(1, static_cast<long long>(std::ceil(std::sqrt(count * 2.0))));
  long long rows = (count + cols - 1) / cols;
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
};
NPfit npFitPositions(const NPimportTable& t, const NProles& r) {
  NPfit fit;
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
  bool fits = x0 >= -180 && x1 <= 180 && y0 >= -180 && y1 <= 180 && z0 >= -180 && z1 <= 180 && extent >= 10;
  if (fits || !(extent > 0) || !std::isfinite(extent)) return fit;
  fit.scale = std::min(ex > 0 ? 340.0f / ex : INFINITY, ey > 0 ? 170.0f / ey : INFINITY);
  if (!std::isfinite(fit.scale)) fit.scale = 170.0f / extent;
  fit.cx = 0.5f * (x0 + x1);
  fit.cy = 0.5f * (y0 + y1);
  fit.cz = z0;
  return fit;
}

struct NPbuilder {
  NPdata* data;
  NPimportTable& t;
  NProles r;
  NPbuildReport rep;
  int tableID;
  NPfit fit;
  std::unordered_map<std::string_view, int> categories;
  std::vector<int> keptColumns;
  // A graph file's two tables: the node table's pins by row, and the ids
  // its links name them by (no earlier pin stands in for a missing one).
  std::vector<NPnode*>* rowNodes = nullptr;
  const std::unordered_map<std::string_view, NPnode*>* ownPins = nullptr;

  NPbuilder(NPdata* d, NPimportTable& table, const NProles& roles) : data(d), t(table), r(roles) {
    NPimportState& st = npImportState();
    // Above every table id in the scene, so that a loaded set's tags never
    // name the rows of a new import.
    for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax; id++) {
      NPnode* node = d->map.nodeID[id];
      if (node && node->tableID >= st.nextTableID && node->tableID < INT32_MAX - 2) st.nextTableID = node->tableID + 1;
    }
    tableID = st.nextTableID;
    st.nextTableID += 2;
    for (int c = 0; c < static_cast<int>(t.header.size()); c++)
      if (std::find(std::begin(r.column), std::end(r.column), c) == std::end(r.column)) keptColumns.push_back(c);
    if (r.cartesian) fit = npFitPositions(t, r);
  }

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
      }
    }
  }

  // A number of the row, or fallback; a text that is no number is counted
  // unless count is false (a pass that reads the row a second time).
  float Numeric(const NProw& row, int role, float fallback, bool count = true) {
    int c = r.column[role];
    if (c < 0) return fallback;
    float v = row.Number(c);
    if (v == v) return v;
    if (count && !row.Text(c).empty()) rep.badNumbers++;
    return fallback;
  }

  int CategoryIndex(std::string_view text) {
    auto [it, added] = categories.try_emplace(text, static_cast<int>(categories.size()));
    (void)added;
    return it->second;
  }

  std::string Title(const NProw& row) {
    std::string title;
    npAppendTitle(title, row.Text(r.column[kNPimportLabel]));
    AppendKept(title, row);
    return title;
  }

  // The columns no role took, as "name: value" items.
  void AppendKept(std::string& title, const NProw& row) {
    for (int c : keptColumns) {
      std::string_view v = row.Text(c);
      if (v.empty()) continue;
      if (!title.empty()) npAppendTitle(title, " | ");
      npAppendTitle(title, t.header[static_cast<size_t>(c)]);
      npAppendTitle(title, ": ");
      npAppendTitle(title, v);
    }
  }

  // Look and record of one row's pin, apart from its place.
  void Dress(NPnode* node, const NProw& row, long long index, int sizeRole) {
    const NPcolumnStats* size = r.column[sizeRole] >= 0 ? &t.stats[static_cast<size_t>(r.column[sizeRole])] : nullptr;
    if (size && size->numbers > 0) {
      float v = Numeric(row, sizeRole, size->min);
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
        npSetPaletteColor(node, kNPcategoryPalette[CategoryIndex(row.Text(color)) % kNPcategoryCount]);
        break;
      case NProles::kColorNone:
        if (r.column[kNPimportGroup] >= 0)
          npSetPaletteColor(node, kNPcategoryPalette[CategoryIndex(row.Text(r.column[kNPimportGroup])) %
                                                     kNPcategoryCount]);
        break;
    }
    int shape = r.column[kNPimportShape];
    if (shape >= 0) {
      int g = npShapeCode(row.Text(shape), row.Number(shape));
      if (g >= 0) node->geometry = g;
    }
    float id = row.Number(r.column[kNPimportID]);
    node->recordID = (id == id && id >= 1 && id <= 2147483520.0f && id == std::floor(id)) ? static_cast<int>(id)
                                                                                      : static_cast<int>(index + 1);
    node->tableID = tableID;
    npSetTitle(node, Title(row));
    if (rowNodes) (*rowNodes)[static_cast<size_t>(index)] = node;
  }

  NPfloatXYZ Position(const NProw& row, bool count = true) {
    if (r.cartesian) {
      float x = Numeric(row, kNPimportX, fit.cx, count), y = Numeric(row, kNPimportY, fit.cy, count);
      float z = Numeric(row, kNPimportZ, fit.cz, count);
      return {(x - fit.cx) * fit.scale, (y - fit.cy) * fit.scale, (z - fit.cz) * fit.scale};
    }
    float lon = Numeric(row, kNPimportLon, 0, count), lat = Numeric(row, kNPimportLat, 0, count);
    return {std::clamp(lon, -180.0f, 180.0f), std::clamp(lat, -90.0f, 90.0f), Numeric(row, kNPimportAlt, 0, count)};
  }

  // Ids that are not whole numbers are kept for edge lists opened later;
  // numeric ids live on as record ids and labels as titles, where an edge
  // list finds them.
  void Remember(NPnode* node, const NProw& row) {
    int c = r.column[kNPimportID];
    if (c < 0) return;
    float v = row.Number(c);
    if (v == v && static_cast<float>(node->recordID) == v) return;
    std::string_view id = row.Text(c);
    if (!id.empty()) npImportState().byID[std::string(id)] = node->id;
  }

  // Once a pin cannot be made (node or id limit, memory), no further one is
  // tried: the rest are counted, not each refused with its own message.
  NPnode* NewPin(NPnode* parent) {
    NPnode* node = rep.notMade ? nullptr : npNodeNew(kNodePin, parent, data);
    if (!node) rep.notMade++;
    return node;
  }

  void BuildPins();
  void BuildTree();
  void BuildGroups();
  void BuildEdges();
};

void NPbuilder::BuildPins() {
  bool placed = r.cartesian || r.geographic;
  float spacing = 7.5f;
  ForEachRow([&](const NProw& row, long long index) {
    NPnode* node = NewPin(nullptr);
    if (!node) return;
    if (placed) {
      node->translate = Position(row);
    } else {
      NPfloatXY spot = npGridSpot(index, t.rows, &spacing);
      node->translate = {spot.x, spot.y, 0};
      if (spacing < 7.5f) {
        float s = std::max(0.05f, spacing / 7.5f);
        node->scale = {s, s, s};
      }
    }
    Dress(node, row, index, kNPimportSize);
    if (!placed && spacing < 7.5f && r.column[kNPimportSize] >= 0) {
      float s = std::max(0.05f, spacing / 7.5f);
      node->scale = {node->scale.x * s, node->scale.y * s, node->scale.z * s};
    }
    Remember(node, row);
    rep.pins++;
  }, true);
}

// Rows with a parent column: parents are made before their children, so
// the tree is built in one pass with no relinking afterwards.
void NPbuilder::BuildTree() {
  std::vector<NProw> rows;
  rows.reserve(static_cast<size_t>(t.rows));
  ForEachRow([&](const NProw& row, long long) { rows.push_back(row); });
  size_t n = rows.size();
  std::unordered_map<std::string_view, int> byID;
  byID.reserve(n);
  int idColumn = r.column[kNPimportID];
  for (size_t i = 0; i < n; i++) {
    std::string_view id = idColumn >= 0 ? rows[i].Text(idColumn) : std::string_view{};
    if (id.empty()) continue;
    if (!byID.try_emplace(id, static_cast<int>(i)).second) rep.duplicateIDs++;
  }
  std::vector<int> parent(n, -1);
  std::vector<std::vector<int>> children(n);
  std::vector<int> roots;
  for (size_t i = 0; i < n; i++) {
    std::string_view pid = rows[i].Text(r.column[kNPimportParent]);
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
  std::vector<NPnode*> made(n, nullptr);
  std::vector<uint8_t> seen(n, 0);
  long long rootIndex = 0;
  long long rootTotal = static_cast<long long>(roots.size());
  bool placed = r.cartesian || r.geographic;
  auto makeTree = [&](int top) {
    std::vector<int> queue{top};
    seen[static_cast<size_t>(top)] = 1;
    for (size_t q = 0; q < queue.size(); q++) {
      int i = queue[q];
      NPnode* up = parent[static_cast<size_t>(i)] >= 0 && i != top ? made[static_cast<size_t>(parent[static_cast<size_t>(i)])] : nullptr;
      bool asRoot = !up;
      if (up && up->childCount >= kNPnodeChildMax) {
        rep.overChildLimit++;
        asRoot = true;
        up = nullptr;
      }
      NPnode* node = NewPin(up);
      if (!node) continue;
      made[static_cast<size_t>(i)] = node;
      if (asRoot) {
        if (placed) {
          node->translate = Position(rows[static_cast<size_t>(i)]);
        } else {
          NPfloatXY spot = npGridSpot(rootIndex, std::max(rootTotal, 1LL), nullptr);
          node->translate = {spot.x, spot.y, 0};
        }
        rootIndex++;
      }
      Dress(node, rows[static_cast<size_t>(i)], i, kNPimportSize);
      Remember(node, rows[static_cast<size_t>(i)]);
      rep.pins++;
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
void NPbuilder::BuildGroups() {
  struct NPgroup {
    std::vector<NPnode*> pins;
    long long count = 0;
    double sx = 0, sy = 0, sz = 0;
  };
  int groupColumn = r.column[kNPimportGroup];
  bool placed = r.cartesian || r.geographic;
  std::unordered_map<std::string_view, int> index;
  std::vector<std::string_view> names;
  std::vector<NPgroup> groups;
  ForEachRow([&](const NProw& row, long long) {
    auto [it, added] = index.try_emplace(row.Text(groupColumn), static_cast<int>(groups.size()));
    if (added) {
      groups.emplace_back();
      names.push_back(row.Text(groupColumn));
    }
    NPgroup& g = groups[static_cast<size_t>(it->second)];
    g.count++;
    if (placed) {
      NPfloatXYZ p = Position(row, false);
      g.sx += p.x;
      g.sy += p.y;
      g.sz += p.z;
    }
  });
  long long pinTotal = 0;
  for (NPgroup& g : groups) pinTotal += (g.count + kNPnodeChildMax - 1) / kNPnodeChildMax;
  long long pinIndex = 0;
  auto newGroupPin = [&](size_t gi) -> NPnode* {
    NPgroup& g = groups[gi];
    NPnode* pin = NewPin(nullptr);
    if (!pin) return nullptr;
    if (placed) {
      float n = static_cast<float>(std::max(1LL, g.count));
      pin->translate = {static_cast<float>(g.sx / n), static_cast<float>(g.sy / n), static_cast<float>(g.sz / n)};
      // Children keep their own positions relative to the group's centre.
      pin->topo = kNPtopoGrid;
      pin->geometry = kNPgeoOctahedron;
      pin->scale = {1, 1, 1};
    } else {
      NPfloatXY spot = npGridSpot(pinIndex, pinTotal, nullptr);
      pin->translate = {spot.x, spot.y, 0};
      pin->topo = kNPtopoSphere;
      pin->geometry = kNPgeoSphere;
    }
    pinIndex++;
    npSetPaletteColor(pin, kNPcategoryPalette[gi % kNPcategoryCount]);
    pin->recordID = static_cast<int>(gi + 1);
    pin->tableID = tableID + 1;
    std::string title;
    npAppendTitle(title, names[gi].empty() ? std::string_view("(no group)") : names[gi]);
    npSetTitle(pin, title);
    g.pins.push_back(pin);
    rep.groups++;
    return pin;
  };
  std::vector<int> placedInGroup(groups.size(), 0);
  ForEachRow([&](const NProw& row, long long rowIndex) {
    size_t gi = static_cast<size_t>(index[row.Text(groupColumn)]);
    NPgroup& g = groups[gi];
    NPnode* pin = g.pins.empty() ? nullptr : g.pins.back();
    if (!pin || pin->childCount >= kNPnodeChildMax) pin = newGroupPin(gi);
    if (!pin) return;
    NPnode* node = NewPin(pin);
    if (!node) return;
    int i = placedInGroup[gi]++;
    if (placed) {
      NPfloatXYZ p = Position(row);
      node->translate = {p.x - pin->translate.x, p.y - pin->translate.y, p.z - pin->translate.z};
      node->topo = kNPtopoPin;
      node->geometry = kNPgeoPin;
    } else {
      int inPin = i % kNPnodeChildMax;
      long long left = g.count - (i - inPin);
      NPfloatXY spot = npSphereSpot(inPin, static_cast<int>(std::min<long long>(left, kNPnodeChildMax)));
      node->translate = {spot.x, spot.y, 0};
    }
    Dress(node, row, rowIndex, kNPimportSize);
    Remember(node, row);
    rep.pins++;
  }, true);
}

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
}

void npShowNewRoots(int rootsBefore, NPdata* data) {
  if (data->map.nodeRootCount > rootsBefore) {
    npSelectNode(data->map.node[rootsBefore], data);
    // An imported cloud is seen whole from outside, not from the camera's old spot inside it.
    npFrameView(false, false, data);
  }
}

void npBuildImport(NPimportTable& t, const NProles& r, NPdata* data) {
  double start = nposGetTime();
  NPbuilder b(data, t, r);
  int rootsBefore = data->map.nodeRootCount;
  if (r.edges) b.BuildEdges();
  else if (r.column[kNPimportParent] >= 0) b.BuildTree();
  else if (r.column[kNPimportGroup] >= 0) b.BuildGroups();
  else b.BuildPins();
  npShowNewRoots(rootsBefore, data);
  npPostBuildReport(t, b.rep, nposGetTime() - start, data);
}

// A graph file's nodes are flat pins (a group only colours them, so links
// and layouts see every node), its links join exactly those pins.
void npBuildGraph(NPimportTable& nodes, const NProles& nodeRoles, NPimportTable& links, const NProles& linkRoles,
                  const std::vector<std::string>& ids, NPdata* data) {
  double start = nposGetTime();
  int rootsBefore = data->map.nodeRootCount;
  std::vector<NPnode*> byRow(static_cast<size_t>(nodes.rows), nullptr);
  NPbuilder pins(data, nodes, nodeRoles);
  pins.rowNodes = &byRow;
  // No group pin carries the group's name here, so each pin's tag does.
  int group = nodeRoles.column[kNPimportGroup];
  if (group >= 0)
    pins.keptColumns.insert(std::upper_bound(pins.keptColumns.begin(), pins.keptColumns.end(), group), group);
  pins.BuildPins();
  NPbuildReport rep = pins.rep;
  if (links.rows > 0) {
    std::unordered_map<std::string_view, NPnode*> byID;
    byID.reserve(ids.size());
    for (size_t i = 0; i < ids.size() && i < byRow.size(); i++)
      if (byRow[i]) byID.emplace(ids[i], byRow[i]);
    NPbuilder edges(data, links, linkRoles);
    edges.ownPins = &byID;
    edges.BuildEdges();
    rep.Add(edges.rep);
  }
  npShowNewRoots(rootsBefore, data);
  npPostBuildReport(nodes, rep, nposGetTime() - start, data);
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
  bool valid = npForEachMapItem(text, [&](std::string_view item, int role, std::string_view column) {
    if (role >= 0 && !column.empty()) return true;
    npPostMsgf(kNPmsgErr, dataRef,
               "err 6707 - import map item '%.40s' is not role=column (roles: x y z lon lat alt color size "
               "shape label id parent group source target weight)",
               std::string(item).c_str());
    return false;
  });
  if (!valid) return 0;
  NPimportState& st = npImportState();
  std::lock_guard<std::mutex> hold(st.lock);
  st.columnMap = text;
  return 1;
}

void npImportForgetKeys() {
  NPimportState& st = npImportState();
  st.byID.clear();
}

int npImportFile(const char* path, NPdata* dataRef, NPloadJobs* jobs) {
  NPdata* data = dataRef;
  auto table = std::make_shared<NPimportTable>();
  table->path = path ? path : "";
  table->file = npMapFile(table->path.c_str(), dataRef);
  if (!table->file) return 0;
  if (table->file->size > (1 << 24))
    npPostMsgf(kNPmsgStatus, dataRef, "Import: reading %.1f MB", static_cast<double>(table->file->size) / 1e6);
  try {
    if (!npReadTable(*table, npLoadThreads(), dataRef)) return 0;
  } catch (const std::bad_alloc&) {
    npPostItem<kNPerr6708ImportRead>(dataRef);
    return 0;
  }
  if (table->rows == 0) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 6709 - the table holds a header and no rows: %.200s", table->path.c_str());
    npPostBuildReport(*table, NPbuildReport{}, 0, dataRef);
    return 1;
  }
  NProles roles = npResolveRoles(*table, dataRef);
  npPostMapping(*table, roles, dataRef);
  npLoadJobsPost(jobs, [table, roles, data] {
    try {
      npBuildImport(*table, roles, data);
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
  npLoadJobsPost(jobs, [nodes, nodeRoles, links, linkRoles, ids, data] {
    try {
      npBuildGraph(*nodes, nodeRoles, *links, linkRoles, *ids, data);
    } catch (const std::bad_alloc&) {
      npPostItem<kNPerr6708ImportBuild>(data);
    }
  });
  return 1;
}

long long npImportParseOnly(const char* path, int threads) {
  NPimportTable t;
  t.path = path ? path : "";
  t.file = npMapFile(t.path.c_str(), nullptr);
  if (!t.file) return -1;
  if (!npReadTable(t, threads < 1 ? npLoadThreads() : threads, nullptr)) return -1;
  return t.rows;
}
