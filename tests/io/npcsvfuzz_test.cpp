// Bounded random input for the row, tag and header readers. Inputs end right
// before an inaccessible page, so a read past the terminating NUL faults in
// any build; under AddressSanitizer the heap side is checked as well. Each
// test stops after a fixed count or two seconds, whichever comes first.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>

#include "core/npcsvparse.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "npiotest.h"
#include "scene/nprelink.h"
#include "support/npforest.h"

namespace {

// Text placed so that its NUL is the last readable byte.
class NPguardedText {
 public:
  explicit NPguardedText(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Room for the text and its NUL, rounded up to whole pages: with 4096-byte pages a capacity of
    // 4096 needs 4097 bytes and gets 8192. The guard page is mapped on top of that.
    span_ = (capacity + 1 + page_ - 1) / page_ * page_;
    void* p = mmap(nullptr, span_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is turned into null for ok()
    // and the destructor to test.
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (base_) mprotect(base_ + span_, page_, PROT_NONE);
  }
  ~NPguardedText() {
    if (base_) munmap(base_, span_ + page_);
  }
  // The copy ends at the guard page; returns its start.
  char* Place(const std::string& text) {
    size_t n = text.size() < span_ - 1 ? text.size() : span_ - 1;
    // The start is counted back from the end of the span. With a span of 8192 and 300 characters
    // it is offset 7891, which puts the NUL at 8191. The next Place writes over the same pages, so
    // an earlier pointer must not be used after it.
    char* start = base_ + span_ - 1 - n;
    std::memcpy(start, text.data(), n);
    start[n] = '\0';
    return start;
  }
  bool ok() const { return base_ != nullptr; }

 private:
  char* base_ = nullptr;
  size_t page_ = 0, span_ = 0;
};

// Loop condition for the tests. The clock starts at construction and is read between rounds, so a
// round under way runs to its end, and a slow machine does fewer rounds of the same seeded
// sequence.
class NPbudget {
 public:
  explicit NPbudget(int rounds) : left_(rounds), end_(std::chrono::steady_clock::now() + std::chrono::seconds(2)) {}
  bool Next() { return left_-- > 0 && std::chrono::steady_clock::now() < end_; }

 private:
  int left_;
  std::chrono::steady_clock::time_point end_;
};

std::string npRandomText(std::mt19937& rng, size_t maxLength) {
  static const char alphabet[] = "0123456789,,,,..--++eE\"\"\n\r \tabcxyz<>/";
  std::string s(rng() % (maxLength + 1), ' ');
  // One character in 16 is any byte at all, zero included. A zero ends the text early for the
  // readers, which is why the tests measure with strlen after placing it instead of using the
  // string's size.
  for (char& c : s)
    c = (rng() % 16 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

const char* const kInts[] = {"0", "1", "-1", "7", "99999999999", "abc", "12abc", "-0"};
const char* const kFloats[] = {"0",   "0.000000",  "1.000000",     "-2.5", "1.5e3",
                               "1e40", "-0.000000", "3.4028234e38", "7",    ".5"};
const char* const kNoise[] = {"\"q,\"", "", "\"a\nb\"", ",,", "\r", "-", "\"", "e", "1.5"};

// Taking the array by reference keeps its length N, so a token added to a list is drawn without a
// count to adjust.
template <size_t N>
const char* npPick(std::mt19937& rng, const char* const (&tokens)[N]) {
  return tokens[rng() % N];
}

// A row of the right shape with random values: small IDs so that parents,
// far ends and duplicates meet; now and then a bad token or a short row.
std::string npRandomNodeRow(std::mt19937& rng) {
  static const int types[] = {0, 1, 2, 5, 5, 5, 6, 7, 7, 8, 9, -1};
  std::string row = std::to_string(rng() % 40) + "," + std::to_string(types[rng() % 12]) + ",0,0," +
                    std::to_string(rng() % 40) + "," + std::to_string(static_cast<int>(rng() % 5) - 1) +
                    "," + std::to_string(rng() % 40) + "," + std::to_string(rng() % 4) + ",0";
  // Nine fields are written above and the size field comes last, so stopping at column 93 gives
  // the full 94. The odd row in 60 stops anywhere from 10 to 99, and so may also be up to six
  // fields too long.
  int last = 93;
  if (rng() % 60 == 0) last = 10 + static_cast<int>(rng() % 90);
  for (int column = 10; column <= last; column++) {
    row += ',';
    bool isFloat = (column >= 15 && column <= 49) || (column >= 52 && column <= 54) ||
                   (column >= 75 && column <= 89);
    // At 84 columns a row, one chance in 400 puts noise into roughly every fifth row. Tokens with
    // commas or quotes also shift the columns after them.
    if (rng() % 400 == 0)
      row += npPick(rng, kNoise);
    else
      row += isFloat ? npPick(rng, kFloats) : npPick(rng, kInts);
  }
  // 420 is the row size the loader accepts; a row ending in 421 is skipped, as
  // RowRepairsAndTheSizeCheck shows.
  row += rng() % 100 ? ",420" : ",421";
  row += rng() % 3 ? "\n" : "\r\n";
  return row;
}

// The forest is consistent: parents, levels, link ends, ID map.
void npCheckForest(NPdata* data) {
  // Null means no fault, otherwise the text names it. A failed ASSERT leaves just this helper, so
  // callers look at HasFatalFailure() to stop their own loop.
  const char* fault = npForestFault(data);
  ASSERT_TRUE(fault == nullptr) << fault;
}

TEST(CSVFuzz, ParsersStayInsideTheirText) {
  NPguardedText guard(4096);
  ASSERT_TRUE(guard.ok());
  std::mt19937 rng(2024);
  NPbudget budget(20000);
  char dst[kNPtagTitleMax + 1];
  while (budget.Next()) {
    std::string text = npRandomText(rng, 300);
    const char* start = guard.Place(text);
    const char* end = start + std::strlen(start);
    for (int which = 0; which < 3; which++) {
      const char* p = start;
      for (int steps = 0; p < end && steps < 1000; steps++) {
        const char* q = p;
        if (which == 0) npCSVtoInt(&q);
        if (which == 1) npCSVtoFloat(&q);
        if (which == 2) npCSVstrncpy(dst, &q, static_cast<int>(rng() % (kNPtagTitleMax + 1)));
        ASSERT_LE(q, end);
        // A parser that did not move is pushed on by one character. Each step thus gains at least
        // one, and a text of at most 300 characters is finished well before the limit of 1000
        // steps.
        p = q > p ? q : p + 1;
      }
    }
    int length = static_cast<int>(end - start);
    int rowEnd = npRowEnd(start, length);
    // Row ends are the index of a last character, so they stay below length, and for an empty text
    // they must be negative. The line length is a count and may equal it.
    ASSERT_LT(rowEnd, length);
    ASSERT_LT(npLastRowEnd(start, length, true), length);
    ASSERT_LE(npLineLength(start, length), length);
    npStrToInt(start);
    npStrToFloat(start);
    int lo, hi;
    npParseRange(&lo, &hi, start, length);
  }
}

TEST(CSVFuzz, HeaderKindsOfRandomText) {
  NPguardedText guard(4096);
  std::mt19937 rng(99);
  NPbudget budget(5000);
  const char* prefixes[] = {"id,type,data,selected,parent", "np_tag_id,record_id,table_id,title,description",
                            "track_id,", "np_globals_id,", "", " \r\n\t"};
  NPstdoutCapture quiet;
  NPmsgCapture posts;
  while (budget.Next()) {
    std::string text = prefixes[rng() % 6] + npRandomText(rng, 80);
    const char* start = guard.Place(text);
    int length = static_cast<int>(std::strlen(start));
    // Starts out of range, so a call that leaves it unset fails the first assertion.
    int headerEnd = -1;
    int kind = npCSVHeaderKind(start, length, &headerEnd);
    ASSERT_GE(headerEnd, 0);
    ASSERT_LE(headerEnd, length);
    if (length < 40) {
      ASSERT_EQ(kind, 0);
    }
  }
}

TEST(CSVFuzz, RandomNodeTablesRelinkIntoAConsistentForest) {
  NPguardedText guard(1 << 16);
  std::mt19937 rng(4242);
  NPbudget budget(400);
  NPstdoutCapture quiet;
  NPmsgCapture posts;
  NPdata* data = nullptr;
  std::vector<char> block(1 << 20);
  int links = 0, deep = 0;
  for (int round = 0; budget.Next(); round++) {
    // A scene serves 40 rounds, so most tables are loaded on top of the trees that earlier rounds
    // left behind.
    if (round % 40 == 0) data = npNewTestData();
    std::string rows;
    int count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; i++) rows += rng() % 50 ? npRandomNodeRow(rng) : npRandomText(rng, 200) + "\n";
    // One table in eight is cut at a random length, possibly to nothing, so its last row can end
    // in the middle of a field.
    if (rng() % 8 == 0) rows.resize(rng() % (rows.size() + 1));
    const char* start = guard.Place(rows);
    npMapSortClear(data);
    npLoadMapFile(start, static_cast<int>(std::strlen(start)), kNPmapNode, data);
    npMapRelink(data);
    npCheckForest(data);
    if (HasFatalFailure()) return;
    for (NPnode* n : npForest(data)) {
      links += n->type == kNodeLink;
      deep += n->branchLevel >= 2;
    }
    int position = 0;
    ASSERT_GT(npWriteNodeBlock(block.data(), static_cast<int>(block.size()), &position, data), 0);
  }
  // The inputs reached the interesting paths.
  EXPECT_GT(links, 0);
  // If a change to the row generator stopped producing links or nodes of level 2 and deeper, the
  // forest checks would pass without testing them; these two counts make that fail.
  EXPECT_GT(deep, 0);
}

// Whole random files through the opener, the loader thread and the scene
// jobs, twice into the same scene.
TEST(CSVFuzz, RandomFilesLoadThroughTheOpener) {
  std::mt19937 rng(31337);
  NPbudget budget(60);
  NPtempDir dir;
  std::string path = dir / "random.csv";
  std::string header =
      "id,type,data,selected,parent_id,branch_level,child_id,child_index,child_count,x\n";
  NPstdoutCapture quiet;
  NPmsgCapture posts;
  NPdata* data = npNewTestData();
  for (int round = 0; budget.Next(); round++) {
    if (round % 20 == 0) data = npNewTestData();
    // One file in ten starts with random text where the header belongs. The load must still return
    // 0 and clear fileLoading, whether or not it takes the table.
    std::string text = rng() % 10 ? header : npRandomText(rng, 60);
    int rows = static_cast<int>(rng() % 200);
    for (int i = 0; i < rows; i++) text += rng() % 40 ? npRandomNodeRow(rng) : npRandomText(rng, 100);
    npWriteFile(path, text);
    ASSERT_EQ(npLoadAnyFile(path.c_str(), data), 0);
    ASSERT_EQ(data->io.fileLoading, 0);
    npCheckForest(data);
    if (HasFatalFailure()) return;
  }
}

TEST(CSVFuzz, RandomTagRows) {
  NPguardedText guard(1 << 14);
  std::mt19937 rng(7);
  NPbudget budget(2000);
  NPstdoutCapture quiet;
  NPdata* data = npNewTestData();
  NPcsvTable table{kNPmapTag, 0};
  while (budget.Next()) {
    std::string rows;
    int count = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < count; i++) {
      rows += std::to_string(rng() % 100) + "," + std::to_string(rng() % 100) + ",1,";
      // The opening quote gets no matching one here; it is closed only if the random text happens
      // to hold a quote. Lengths up to 400 go past the title limit.
      rows += rng() % 2 ? "\"" + npRandomText(rng, 400) : npRandomText(rng, 50);
      rows += rng() % 2 ? "\n" : ",d\r\n";
    }
    const char* start = guard.Place(rows);
    int n = npCSVtoC(&table, start, static_cast<int>(std::strlen(start)), data);
    ASSERT_GE(n, 0);
    table.rowCount += n;
    NPtags& tags = data->io.gl.hud.tags;
    // New records are appended, so the last n entries are those of this call.
    for (int i = tags.recordCount - n; i < tags.recordCount; i++)
      ASSERT_LE(std::strlen(tags.recordList[i]->title), static_cast<size_t>(kNPtagTitleMax));
  }
}

}  // namespace
