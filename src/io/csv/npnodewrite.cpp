// Node table writer.
//
// Sections: number formatting, header, rows, tree walk, block, file save.
#include "io/csv/npnodewrite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nppool.h"
#include "io/csv/npcsvload.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "scene/npnode.h"

//------------------------------------------------------------------------------
// Number formatting

namespace {

constexpr char kNPdigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* npFormatU64(char* p, uint64_t u) {
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  char tmp[24];
  char* t = tmp + sizeof tmp;
  while (u >= 100) {
    unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    t -= 2;
    t[0] = kNPdigitPairs[pair];
    t[1] = kNPdigitPairs[pair + 1];
  }
  if (u >= 10) {
    t -= 2;
    t[0] = kNPdigitPairs[u * 2];
    t[1] = kNPdigitPairs[u * 2 + 1];
  } else {
    *--t = static_cast<char>('0' + u);
  }
  size_t n = static_cast<size_t>(tmp + sizeof tmp - t);
  std::memcpy(p, t, n);
  return p + n;
}

// Six fraction digits, zero-padded.
char* npFormatFraction6(char* p, unsigned f) {
  unsigned a = f / 10000, b = (f / 100) % 100, c = f % 100;
  p[0] = kNPdigitPairs[a * 2];
  p[1] = kNPdigitPairs[a * 2 + 1];
  p[2] = kNPdigitPairs[b * 2];
  p[3] = kNPdigitPairs[b * 2 + 1];
  p[4] = kNPdigitPairs[c * 2];
  p[5] = kNPdigitPairs[c * 2 + 1];
  return p + 6;
}

}  // namespace

char* npFormatInt(char* p, int value) {
  uint32_t u = static_cast<uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    u = 0u - u;
  }
  return npFormatU64(p, u);
}

// A float is m x 2^e exactly, so value x 10^6 is an exact binary fraction;
// rounding it to an integer half-to-even gives the digits printf prints.
char* npFormatFloat(char* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits == 0) {
    std::memcpy(p, "0.000000", 8);
    return p + 8;
  }
  if (bits == 0x3f800000u) {
    std::memcpy(p, "1.000000", 8);
    return p + 8;
  }
  uint32_t expField = (bits >> 23) & 0xffu;
  uint64_t m = bits & 0x7fffffu;
  int e;
  if (expField == 0xffu) {
    int n = std::snprintf(p, 48, "%f", static_cast<double>(value));
    return p + (n > 0 ? n : 0);
  }
  if (expField == 0) {
    e = -149;
  } else {
    m |= 0x800000u;
    e = static_cast<int>(expField) - 150;
  }
  if (e > 39) {
    // Above 2^63: rare enough to leave to the C library.
    int n = std::snprintf(p, 48, "%f", static_cast<double>(value));
    return p + (n > 0 ? n : 0);
  }
  if (bits >> 31) *p++ = '-';
  if (e >= 0) {
    p = npFormatU64(p, m << e);
    std::memcpy(p, ".000000", 7);
    return p + 7;
  }
  int k = -e;
  uint64_t q = 0;
  if (k < 64) {
    uint64_t scaled = m * 1000000u;  // below 2^44
    q = scaled >> k;
    uint64_t rest = scaled & ((1ull << k) - 1);
    uint64_t half = 1ull << (k - 1);
    if (rest > half || (rest == half && (q & 1))) q++;
  }
  p = npFormatU64(p, q / 1000000u);
  *p++ = '.';
  return npFormatFraction6(p, static_cast<unsigned>(q % 1000000u));
}

//------------------------------------------------------------------------------
// Header

namespace {

// Component suffixes by value type.
const char* const* npComponentSuffixes(int valueType, int* count) {
  static const char* const xyz[] = {"_x", "_y", "_z"};
  static const char* const xyzs[] = {"_x", "_y", "_z", "_s"};
  static const char* const xyza[] = {"_x", "_y", "_z", "_a"};
  static const char* const rgb[] = {"_r", "_g", "_b"};
  static const char* const rgba[] = {"_r", "_g", "_b", "_a"};
  switch (valueType) {
    case 36: case 39: case 42: *count = 3; return xyz;
    case 37: case 44: *count = 4; return xyzs;
    case 43: *count = 4; return xyza;
    case 47: *count = 3; return rgb;
    case 46: case 48: *count = 4; return rgba;
    default: *count = 0; return nullptr;
  }
}

bool npAppend(char* buffer, int size, int* n, const char* text) {
  size_t len = std::strlen(text);
  if (*n + static_cast<long long>(len) >= size) return false;
  std::memcpy(buffer + *n, text, len);
  *n += static_cast<int>(len);
  return true;
}

}  // namespace

int npWriteNodeHeader(char* buffer, int size, int tableKind, NPdata* dataRef) {
  (void)dataRef;
  if (!buffer || size < 5) return 0;
  const NPelement* table = nullptr;
  int count = 0;
  switch (tableKind) {
    case kNPtableNode: table = kNPnodeElements; count = kNPnodeElementCount; break;
    case kNPtableCamera: table = kNPcameraElements; count = kNPcameraElementCount; break;
    case kNPtableGrid: table = kNPgridElements; count = kNPgridElementCount; break;
    case kNPtablePin: table = kNPpinElements; count = kNPpinElementCount; break;
    case kNPtableModels:
      buffer[0] = '\n';
      buffer[1] = '\0';
      return 1;
    default:
      std::printf("err 4381 - unknown type, cant write header field names");
      return 0;
  }
  int n = 0;
  for (int i = 0; i < count; i++) {
    int parts = 0;
    const char* const* suffix = npComponentSuffixes(table[i].valueType, &parts);
    for (int c = 0; c < (parts ? parts : 1); c++) {
      if (n > 0 && !npAppend(buffer, size, &n, ",")) return 0;
      if (!npAppend(buffer, size, &n, table[i].name)) return 0;
      if (parts && !npAppend(buffer, size, &n, suffix[c])) return 0;
    }
  }
  if (!npAppend(buffer, size, &n, "\n")) return 0;
  buffer[n] = '\0';
  return n;
}

//------------------------------------------------------------------------------
// Rows

namespace {
inline char* npIntField(char* p, int v) {
  p = npFormatInt(p, v);
  *p = ',';
  return p + 1;
}
inline char* npFloatField(char* p, float v) {
  p = npFormatFloat(p, v);
  *p = ',';
  return p + 1;
}
inline char* npXYZ(char* p, const NPfloatXYZ& v) {
  p = npFloatField(p, v.x);
  p = npFloatField(p, v.y);
  return npFloatField(p, v.z);
}
inline char* npXYZ(char* p, const NPintXYZ& v) {
  p = npIntField(p, v.x);
  p = npIntField(p, v.y);
  return npIntField(p, v.z);
}
inline char* npXYZS(char* p, const NPfloatXYZS& v) {
  p = npFloatField(p, v.x);
  p = npFloatField(p, v.y);
  p = npFloatField(p, v.z);
  return npFloatField(p, v.angle);
}
inline char* npRGBA(char* p, const NPubyteRGBA& c) {
  p = npIntField(p, c.r);
  p = npIntField(p, c.g);
  p = npIntField(p, c.b);
  return npIntField(p, c.a);
}

}  // namespace

int npFormatNodeRow(char* buffer, const NPnode* node, const NPdata* data) {
  char* p = buffer;
  NPnode* farEnd = node->type == kNodeLink ? npNodeChild(node, 0) : nullptr;
  p = npIntField(p, node->id);
  p = npIntField(p, node->type);
  p = npIntField(p, node->id);
  p = npIntField(p, node->selected);
  p = npIntField(p, node->parent ? node->parent->id : 0);
  p = npIntField(p, node->branchLevel);
  p = npIntField(p, farEnd ? farEnd->id : 0);
  p = npIntField(p, node->childIndex);
  p = npIntField(p, node->childCount);
  p = npIntField(p, node->chInputID);
  p = npIntField(p, node->chOutputID);
  p = npIntField(p, node->chLastUpdated);
  p = npIntField(p, node->average);
  p = npIntField(p, node->sample);
  p = npXYZ(p, node->auxA);
  p = npXYZ(p, node->auxB);
  p = npFloatField(p, node->colorShift);
  p = npXYZS(p, node->rotateVec);
  p = npXYZ(p, node->scale);
  p = npXYZ(p, node->translate);
  p = npXYZ(p, node->tagOffset);
  p = npXYZ(p, node->rotateRate);
  p = npXYZ(p, node->rotate);
  p = npXYZ(p, node->scaleRate);
  p = npXYZ(p, node->translateRate);
  p = npXYZ(p, node->translateVec);
  p = npIntField(p, node->shader);
  p = npIntField(p, node->geometry);
  p = npFloatField(p, node->lineWidth);
  p = npFloatField(p, node->pointSize);
  p = npFloatField(p, node->ratio);
  p = npIntField(p, node->colorIndex);
  p = npRGBA(p, node->color);
  p = npIntField(p, node->colorFade);
  p = npIntField(p, npTextureColumn(node->textureID, const_cast<NPdata*>(data)));
  p = npIntField(p, node->hide);
  p = npIntField(p, node->freeze);
  p = npIntField(p, node->topo);
  p = npIntField(p, node->facet);
  p = npXYZ(p, node->autoZoom);
  p = npXYZ(p, node->triggerHi);
  p = npXYZ(p, node->triggerLo);
  p = npXYZ(p, node->setHi);
  p = npXYZ(p, node->setLo);
  p = npXYZ(p, node->proximity);
  p = npXYZ(p, node->proximityMode);
  p = npXYZ(p, node->segments);
  p = npIntField(p, node->tagMode);
  p = npIntField(p, node->formatID);
  p = npIntField(p, node->tableID);
  p = npIntField(p, node->recordID);
  p = npFormatInt(p, kNPnodeRowCheck);
  *p++ = '\n';
  return static_cast<int>(p - buffer);
}


int npWriteNodeRow(char* buffer, NPnode* node, NPdata* dataRef) {
  if (!buffer || !node) return 0;
  int n = npFormatNodeRow(buffer, node, static_cast<const NPdata*>(dataRef));
  if (dataRef) {
    NPio& io = dataRef->io;
    io.bytesWritten = io.bytesWritten > INT_MAX - n ? INT_MAX : io.bytesWritten + n;
  }
  return n;
}

//------------------------------------------------------------------------------
// Tree walk

namespace {

// The errno of a short write, or 0.
int npWriteChunk(FILE* file, const char* chunk, long long length) {
  if (std::fwrite(chunk, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length)) return 0;
  return errno ? errno : EIO;
}

// Writes whole chunks on its own thread while the next one is formatted;
// one chunk at a time, in order. Without a thread it writes in place.
class NPchunkWriter {
 public:
  explicit NPchunkWriter(FILE* file) : file_(file) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~NPchunkWriter() {
    Drain();
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        changed_.notify_all();
      }
      thread_.join();
    }
  }
  // Hands a chunk over once the one before is written; false after a failed write.
  bool Submit(const char* chunk, long long length) {
    if (!thread_.joinable()) return Write(chunk, length);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !pending_; });
    if (error_) return false;
    pending_ = chunk;
    length_ = length;
    changed_.notify_all();
    return true;
  }
  // Waits for the last chunk; the errno of a failed write, or 0.
  int Drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !pending_; });
    return error_;
  }

 private:
  bool Write(const char* chunk, long long length) {
    if (error_) return false;
    error_ = npWriteChunk(file_, chunk, length);
    return error_ == 0;
  }
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return pending_ || stop_; });
      if (!pending_) return;
      const char* chunk = pending_;
      long long length = length_;
      hold.unlock();
      int err = npWriteChunk(file_, chunk, length);
      hold.lock();
      if (err) error_ = err;
      pending_ = nullptr;
      changed_.notify_all();
    }
  }
  FILE* file_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;
  long long length_ = 0;
  int error_ = 0;
  bool stop_ = false;
};

// Where rows go: a fixed buffer, or two buffers taking turns, one being
// filled while the other is written.
struct NProwSink {
  char* buffer = nullptr;
  char* spare = nullptr;
  long long capacity = 0;
  long long fill = 0;
  NPchunkWriter* writer = nullptr;
  long long written = 0;
  int error = 0;  // errno of a failed write
};

bool npSinkFlush(NProwSink& sink) {
  if (sink.fill == 0) return true;
  std::printf(".");
  if (!sink.writer->Submit(sink.buffer, sink.fill)) {
    sink.error = sink.writer->Drain();
    if (!sink.error) sink.error = EIO;
    return false;
  }
  if (sink.fill >= kNPwriteChunk) std::printf("-");
  sink.written += sink.fill;
  sink.fill = 0;
  std::swap(sink.buffer, sink.spare);
  return true;
}

bool npSinkRow(NProwSink& sink, NPnode* node, NPdata* dataRef) {
  if (sink.capacity - sink.fill < kNPnodeRowMax) {
    if (!sink.writer || !npSinkFlush(sink)) return false;
  }
  sink.fill += npWriteNodeRow(sink.buffer + sink.fill, node, dataRef);
  if (sink.writer && sink.fill >= kNPwriteChunk) return npSinkFlush(sink);
  return true;
}

bool npWriteTree(NPnode* root, NProwSink& sink, std::vector<NPwalkStep>& stack, bool selectedOnly,
                 NPdata* dataRef) {
  return npWalkTree(root, stack, selectedOnly, [&](NPnode* node) { return npSinkRow(sink, node, dataRef); });
}

// Rows of this many nodes are formatted as one piece of the parallel save;
// the pieces in flight (two per thread) stay within a few tens of MiB.
constexpr size_t kNPsavePieceNodes = 1024;

// A piece's text. Its buffer holds the longest rows a piece can have; it is
// taken once per slot and reused, so only the pages rows reach are ever
// touched, and threads never grow memory while others fault pages in.
struct NPpieceText {
  char* text = nullptr;
  size_t capacity = 0;
  size_t length = 0;
  ~NPpieceText() { std::free(text); }
  bool Room() {
    if (capacity - length >= static_cast<size_t>(kNPnodeRowMax)) return true;
    if (text) return false;
    capacity = kNPsavePieceNodes * static_cast<size_t>(kNPnodeRowMax);
    text = static_cast<char*>(std::malloc(capacity));
    return text != nullptr;
  }
};

// The rows of a save in file order, walked on a thread of their own while
// the first pieces are already formatted and written, so that the file
// starts growing at once rather than after a walk over the whole scene.
class NProwWalk {
 public:
  NProwWalk(NPdata* data, bool selectedOnly)
      : data_(data), selectedOnly_(selectedOnly), cap_(static_cast<size_t>(data->map.nodeCount) + 1),
        rows_(new (std::nothrow) NPnode*[cap_]) {
    if (!rows_) {
      Finish(0, true);
      return;
    }
    try {
      thread_ = std::thread([this] { Walk(); });
    } catch (const std::system_error&) {
      Walk();
    }
  }
  ~NProwWalk() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the rows from first to first + n are walked, or the walk is
  // done; the number of them there are.
  size_t Wait(size_t first, size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return walked_ >= first + n || done_; });
    return walked_ > first ? std::min(n, walked_ - first) : 0;
  }
  // Whether there is room for the rows: without it nothing is walked.
  bool Ready() const { return rows_ != nullptr; }
  // Row k, once Wait has seen it.
  NPnode* operator[](size_t k) const { return k < cap_ ? rows_[k] : more_[k - cap_]; }
  // Once the walk is done: whether it ran out of memory.
  bool Failed() {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
  }

 private:
  void Walk() {
    size_t count = 0;
    bool failed = false;
    try {
      npForEachNodeRow(data_, selectedOnly_, [&](NPnode* node) {
        // Rows past the node count (only a tree with a cycle has them) are
        // kept aside and shown only once the walk is done.
        if (count < cap_)
          rows_[count] = node;
        else
          more_.push_back(node);
        if (++count % kNPsavePieceNodes == 0 && count <= cap_) {
          std::lock_guard<std::mutex> hold(lock_);
          walked_ = count;
          changed_.notify_all();
        }
        return true;
      });
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    Finish(count, failed);
  }
  void Finish(size_t count, bool failed) {
    std::lock_guard<std::mutex> hold(lock_);
    walked_ = count;
    failed_ = failed;
    done_ = true;
    changed_.notify_all();
  }
  NPdata* data_;
  bool selectedOnly_;
  size_t cap_;
  std::unique_ptr<NPnode*[]> rows_;
  std::vector<NPnode*> more_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t walked_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Formats the rows of piece number index; false when out of memory, or when
// the piece has no rows (the walk ended before it) with *none set.
bool npFormatPiece(NPpieceText& piece, NProwWalk& walk, size_t index, const NPdata* data, bool* none) {
  size_t first = index * kNPsavePieceNodes;
  size_t n = walk.Wait(first, kNPsavePieceNodes);
  piece.length = 0;
  *none = n == 0;
  for (size_t k = first; k < first + n; k++) {
    if (!piece.Room()) return false;
    piece.length += static_cast<size_t>(npFormatNodeRow(piece.text + piece.length, walk[k], data));
  }
  return !*none;
}

// Formats the rows of walk on up to threads threads, piece by piece, and
// writes the pieces in order from this thread: the file is the same as the
// one row-at-a-time writer makes. Returns false with *err set when a write
// fails.
bool npWriteRowsParallel(NProwWalk& walk, const NPdata* data, FILE* file, int threads, long long* written,
                         int* err) {
  // Known once the walk is done: the first piece without rows.
  std::atomic<size_t> pieces{SIZE_MAX};
  size_t slots = static_cast<size_t>(threads) * 2;
  struct NPpiece {
    NPpieceText text;
    bool formatted = false;
    bool none = false;        // the walk ended before this piece
    size_t index = SIZE_MAX;  // the piece this slot holds, once formatted
  };
  std::vector<NPpiece> slot(slots);
  std::mutex lock;
  std::condition_variable changed;
  size_t writtenPieces = 0;  // pieces written so far
  bool stop = false;
  std::atomic<size_t> next{0};

  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= pieces) return;
      NPpiece& piece = slot[i % slots];
      {
        // The slot is free once the piece it held before has been written.
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || writtenPieces + slots > i; });
        if (stop) return;
      }
      bool none = false;
      bool formatted = npFormatPiece(piece.text, walk, i, data, &none);
      std::lock_guard<std::mutex> hold(lock);
      piece.formatted = formatted;
      piece.none = none;
      piece.index = i;
      if (none) pieces = std::min(pieces.load(), i);
      changed.notify_all();
      if (none) return;
    }
  };
  // With fewer threads the pieces still come; with none, format here.
  NPpool pool;
  npPoolStart(pool, threads, [&](int) { work(); });
  bool ok = true;
  long long progress = *written;
  for (size_t i = 0;; i++) {
    NPpiece& piece = slot[i % slots];
    if (npPoolSize(pool) == 0) {
      piece.formatted = npFormatPiece(piece.text, walk, i, data, &piece.none);
      piece.index = i;
    } else {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return piece.index == i; });
    }
    if (piece.none) {
      // Every row is written; a walk that ran out of memory wrote too few.
      if (walk.Failed()) {
        *err = ENOMEM;
        ok = false;
      }
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
      changed.notify_all();
      break;
    }
    int e = piece.formatted ? npWriteChunk(file, piece.text.text, static_cast<long long>(piece.text.length)) : ENOMEM;
    if (e) {
      *err = e;
      ok = false;
    } else {
      *written += static_cast<long long>(piece.text.length);
      // The progress marks of the block writer: one per block of rows.
      progress += static_cast<long long>(piece.text.length);
      for (; progress >= kNPwriteChunk; progress -= kNPwriteChunk) std::printf(".-");
    }
    std::lock_guard<std::mutex> hold(lock);
    writtenPieces = i + 1;
    if (!ok) stop = true;
    changed.notify_all();
    if (!ok) break;
  }
  npPoolJoin(pool);
  if (ok && progress > 0) std::printf(".");
  return ok;
}

bool npSelectedOnly(NPdata* data) { return data->io.saveSelected || data->io.key.modAlt; }

}  // namespace

//------------------------------------------------------------------------------
// Block

int npWriteNodeBlock(char* buffer, int size, int* position, NPdata* dataRef) {
  if (!buffer || !position || size <= 0 || !dataRef) return 0;
  NPdata* data = dataRef;
  NPmap& map = data->map;
  NProwSink sink;
  sink.buffer = buffer;
  sink.capacity = size;
  if (*position <= 0) {
    *position = 0;
    sink.fill = npWriteNodeHeader(buffer, size, kNPtableNode, dataRef);
  }
  bool selectedOnly = npSelectedOnly(data);
  std::vector<NPwalkStep> stack;
  for (int r = *position; r < map.nodeRootCount; r++) {
    NPnode* root = map.node[r];
    if (!npRowWanted(root, nullptr, selectedOnly)) continue;
    long long start = sink.fill;
    if (!npWriteTree(root, sink, stack, selectedOnly, dataRef)) {
      // Not enough room for this tree: leave it whole for the next block.
      data->io.bytesWritten -= static_cast<int>(sink.fill - start);
      *position = r;
      return static_cast<int>(start);
    }
    if (sink.fill > kNPwriteChunk) {
      *position = r + 1;
      return static_cast<int>(sink.fill);
    }
  }
  *position = map.nodeRootCount;
  return static_cast<int>(sink.fill);
}

//------------------------------------------------------------------------------
// File save

namespace {

constexpr const char* kNPcreateFailed = "err 4220 - cannot create a file beside %.150s: %s";
constexpr const char* kNPwriteFailed = "err 4221 - writing %.150s failed: %s; the previous file is kept";
constexpr const char* kNPreplaceFailed = "err 4222 - cannot replace %.150s: %s; the previous file is kept";

void npPostSaveError(const char* format, const char* path, int err, NPdata* dataRef) {
  npPostMsgf(kNPmsgErr, dataRef, format, path, std::strerror(err));
}

}  // namespace

int npSaveNodeFile(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!data) return 0;
  const long long capacity = kNPwriteChunk + kNPnodeRowMax;
  // Two blocks: one is written while the other fills.
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) * 2));
  if (!buffer) {
    std::printf("4214 error - malloc failed, cannot write file\n");
    return 0;
  }
  bool selectedOnly = npSelectedOnly(data);
  data->io.saveSelected = 0;
  std::printf("\nSave File: %s\n", path ? path : "");

  size_t pathLength = path ? strnlen(path, kNPmaxPath) : 0;
  if (pathLength == 0 || pathLength >= static_cast<size_t>(kNPmaxPath) - 16) {
    npPostItem<kNPwarn7249InvalidFileName>(dataRef);
    npPrintItem<kNPerr4215OpenWrite>();
    std::free(buffer);
    return 0;
  }

  NPosSafeFile safe;
  auto fail = [&] {
    nposSafeWriteAbort(&safe);
    std::free(buffer);
    return 0;
  };
  if (!nposSafeWriteBegin(&safe, path)) {
    npPostItem<kNPwarn7888OpenFileShort>(dataRef, path);
    npPrintItem<kNPerr4215OpenWrite>();
    npPostSaveError(kNPcreateFailed, path, safe.err, dataRef);
    return fail();
  }
  FILE* file = safe.file;

  std::printf("Writing...");
  NProwSink sink;
  sink.buffer = buffer;
  sink.spare = buffer + capacity;
  sink.capacity = capacity;
  sink.fill = npWriteNodeHeader(buffer, static_cast<int>(capacity), kNPtableNode, dataRef);
  bool ok = true;
  // A formatting thread fills a buffer about as fast as the file takes it;
  // beyond a few, threads only wait on each other and on the writer.
  int threads = std::min(npLoadThreads(), 4);
  NPmap& map = data->map;
  std::unique_ptr<NProwWalk> walk;
  if (threads > 1 && map.nodeCount > static_cast<int>(2 * kNPsavePieceNodes)) {
    // The rows in file order, formatted in parallel pieces as they are walked.
    walk.reset(new (std::nothrow) NProwWalk(data, selectedOnly));
    if (!walk || !walk->Ready()) {
      walk.reset();
      threads = 1;
    }
  } else {
    threads = 1;
  }
  if (threads > 1) {
    ok = npWriteChunk(file, sink.buffer, sink.fill) == 0;
    if (!ok) sink.error = errno ? errno : EIO;
    sink.written = ok ? sink.fill : 0;
    ok = ok && npWriteRowsParallel(*walk, data, file, threads, &sink.written, &sink.error);
    long long rows = sink.written - sink.fill;
    data->io.bytesWritten = rows > INT_MAX - data->io.bytesWritten ? INT_MAX
                                                                   : data->io.bytesWritten + static_cast<int>(rows);
  } else {
    NPchunkWriter writer(file);
    sink.writer = &writer;
    ok = npForEachNodeRow(data, selectedOnly, [&](NPnode* node) { return npSinkRow(sink, node, dataRef); });
    ok = ok && npSinkFlush(sink);
    int err = writer.Drain();
    if (ok && err) {
      sink.error = err;
      ok = false;
    }
  }
  std::printf("\n");
  if (ok && std::fflush(file) != 0) {
    sink.error = errno;
    ok = false;
  }
  if (!ok) {
    npPostSaveError(kNPwriteFailed, path, sink.error ? sink.error : EIO, dataRef);
    return fail();
  }

  if (sink.written == 0) {
    std::printf("err 4216 - file write failure, zero bytes written\n");
  } else {
    std::printf("Bytes Written: %lld\n", sink.written);
    char head[80];
    std::rewind(file);
    size_t n = std::fread(head, 1, 79, file);
    head[n] = '\0';
    std::printf("File Contents:\n%s\n", head);
  }

  if (!nposSafeWriteCommit(&safe)) {
    if (safe.step == kNPosSafeClose) npPrintItem<kNPerr4217Close>(EOF);
    npPostSaveError(safe.step == kNPosSafeReplace ? kNPreplaceFailed : kNPwriteFailed, path, safe.err,
                    dataRef);
    return fail();
  }
  std::printf("Done\n\n");
  std::free(buffer);
  return 1;
}
