// Track sources, the loader thread and playback through the bindings.
//
// Sections: sample parsing, line reader, internal, opening, loader,
// playback.
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "channels/npch.h"
#include "channels/npchint.h"
#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npfileops.h"
#include "osc/nposcline.h"
#include "platform/npos.h"

//------------------------------------------------------------------------------
// Sample parsing

namespace {

// Where OSC senders post live sample lines; the OSC listener queues them.
constexpr const char* kNPchLineAddress = "/np/ch/line";

constexpr float kNPpow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// With a mantissa below 2^24 and at most 7 fraction digits, the product with
// the double nearest 10^-k lies closer to the true value than any float
// rounding boundary does, so rounding it to float is exact.
constexpr double kNPpow10neg[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
constexpr int kNPfastFraction = 7;
constexpr uint64_t kNPexactFloat = 1u << 24;  // integers below this are exact floats

inline bool npIsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The general case: exponents, long mantissas. Out-of-range values are held
// at the float limits, tiny ones become 0.
float npSlowFloat(const char* p, const char* end) {
  float f = 0.0f;
  auto [stop, ec] = std::from_chars(p, end, f);
  if (ec == std::errc()) return f;
  if (ec != std::errc::result_out_of_range) return 0.0f;
  double d = 0.0;
  auto rd = std::from_chars(p, end, d);
  if (rd.ec == std::errc()) return d > FLT_MAX ? FLT_MAX : static_cast<float>(d);
  // Beyond double as well: the exponent's sign says which way.
  for (const char* q = p; q < stop; q++)
    if ((*q == 'e' || *q == 'E') && q + 1 < stop && q[1] == '-') return 0.0f;
  return FLT_MAX;
}

// One field, read two ways at once: as a float and as a signed 32-bit
// integer (the decimal digits before any fraction or exponent). Text that is
// no number reads as 0. Returns where the number ends; the caller skips the
// rest of the field.
inline const char* npTrackParseField(const char* p, const char* end, float* fOut, int32_t* iOut) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  uint64_t m = 0;
  bool big = false;
  for (; p < end && npIsDigit(*p); p++) {
    if (m < 100000000000000000ULL)
      m = m * 10 + static_cast<uint64_t>(*p - '0');
    else
      big = true;
  }
  int64_t whole = big || m > 2147483648ULL ? 2147483648LL : static_cast<int64_t>(m);
  if (negative) whole = -whole;
  if (whole > INT32_MAX) whole = INT32_MAX;
  *iOut = static_cast<int32_t>(whole);

  bool hasDigits = p > digits;
  float f;
  if (p < end && *p == '.') {
    const char* q = p + 1;
    uint64_t mm = m;
    int k = 0;
    for (; q < end && npIsDigit(*q) && k <= 10; q++, k++) mm = mm * 10 + static_cast<uint64_t>(*q - '0');
    bool exponent = q < end && (*q == 'e' || *q == 'E' || npIsDigit(*q));
    if (!big && !exponent && mm < kNPexactFloat && k <= kNPfastFraction && (hasDigits || k > 0)) {
      f = static_cast<float>(static_cast<double>(mm) * kNPpow10neg[k]);
    } else if (!big && !exponent && mm < kNPexactFloat && k <= 10 && (hasDigits || k > 0)) {
      // Both operands are exact floats, so one division rounds correctly.
      f = static_cast<float>(mm) / kNPpow10f[k];
    } else {
      f = (hasDigits || k > 0) ? npSlowFloat(digits, end) : 0.0f;
    }
    p = q;
  } else if (p < end && (*p == 'e' || *p == 'E') && hasDigits) {
    f = npSlowFloat(digits, end);
  } else if (!hasDigits) {
    f = 0.0f;
  } else {
    f = big ? npSlowFloat(digits, end) : static_cast<float>(m);
  }
  *fOut = negative ? -f : f;
  return p;
}

//------------------------------------------------------------------------------
// Line reader

constexpr int kNPtrackBlock = 1 << 20;

}  // namespace

struct NPtrackReader {
  FILE* file;
  char* block;  // kNPtrackBlock bytes
  int pos, len;
  bool eof;
  char carry[kNPtrackLineMax + 2];  // a line that straddles two blocks
  int carryLen;
  bool carryLong;  // the straddling line is already too long
  // Counted per pass, reported when the pass ends.
  int longLines;
  int oddLines;      // with other than trackCount fields
  bool unterminated;  // the file ended inside a line
};

namespace {

NPtrackReader* npNewTrackReader(FILE* file) {
  auto* r = static_cast<NPtrackReader*>(std::calloc(1, sizeof(NPtrackReader)));
  if (!r) return nullptr;
  r->block = static_cast<char*>(std::malloc(kNPtrackBlock));
  if (!r->block) {
    std::free(r);
    return nullptr;
  }
  r->file = file;
  return r;
}

void npFreeTrackReader(NPtrackReader* r) {
  if (!r) return;
  std::free(r->block);
  std::free(r);
}

void npRewindTrackReader(NPtrackReader* r, FILE* file) {
  r->file = file;
  r->pos = r->len = 0;
  r->eof = false;
  r->carryLen = 0;
  r->carryLong = false;
}

enum { kNPlineEnd = -1, kNPlineLong = -2 };

// The next line that is not empty, without its line end and with its quotes
// dropped. Lines over kNPtrackLineMax characters are skipped and counted, or
// with refuseLong reported as kNPlineLong. A last line without a line end is
// not read.
int npTrackNextLine(NPtrackReader* r, char** text, bool refuseLong) {
  for (;;) {
    if (r->pos >= r->len) {
      if (r->eof) {
        if (r->carryLen > 0 || r->carryLong) r->unterminated = true;
        r->carryLen = 0;
        r->carryLong = false;
        return kNPlineEnd;
      }
      size_t n = std::fread(r->block, 1, kNPtrackBlock, r->file);
      r->pos = 0;
      r->len = static_cast<int>(n);
      if (n == 0) r->eof = true;
      continue;
    }
    char* s = r->block + r->pos;
    int rest = r->len - r->pos;
    auto* nl = static_cast<char*>(std::memchr(s, '\n', static_cast<size_t>(rest)));
    if (!nl) {
      // A piece of a line: keep it for the next block.
      if (!r->carryLong && r->carryLen + rest <= kNPtrackLineMax + 1) {
        std::memcpy(r->carry + r->carryLen, s, static_cast<size_t>(rest));
        r->carryLen += rest;
      } else {
        r->carryLong = true;
        r->carryLen = 0;
        if (refuseLong) return kNPlineLong;
      }
      r->pos = r->len;
      continue;
    }
    int n = static_cast<int>(nl - s);
    r->pos += n + 1;
    char* line = s;
    if (r->carryLen > 0 || r->carryLong) {
      bool fits = !r->carryLong && r->carryLen + n <= kNPtrackLineMax + 1;
      if (fits) {
        std::memcpy(r->carry + r->carryLen, s, static_cast<size_t>(n));
        line = r->carry;
        n += r->carryLen;
      }
      r->carryLen = 0;
      r->carryLong = false;
      if (!fits) n = kNPtrackLineMax + 2;
    }
    if (n > 0 && line[n - 1] == '\r') n--;
    if (n > kNPtrackLineMax) {
      if (refuseLong) return kNPlineLong;
      r->longLines++;
      continue;
    }
    n = npChDropQuotes(line, n);
    if (n == 0) continue;
    line[n] = '\0';
    *text = line;
    return n;
  }
}

//------------------------------------------------------------------------------
// Internal

// Parsed lines wait here for their ring slots, so that the ring is written
// track by track in runs rather than one slot of every track per line:
// track k, row j at k * capacity + j.
constexpr int kNPtrackBatch = 32;

struct NPtrackBatch {
  float* f;
  int32_t* i;
  uint8_t* b;
  int count;     // tracks per row
  int capacity;  // rows
  int rows;
};

bool npNewTrackBatch(NPtrackBatch& batch, int count, int capacity) {
  size_t cells = static_cast<size_t>(count) * static_cast<size_t>(capacity);
  batch = NPtrackBatch{static_cast<float*>(std::malloc(cells * sizeof(float))),
                       static_cast<int32_t*>(std::malloc(cells * sizeof(int32_t))),
                       static_cast<uint8_t*>(std::malloc(cells)), count, capacity, 0};
  return batch.f && batch.i && batch.b;
}

void npFreeTrackBatch(NPtrackBatch& batch) {
  std::free(batch.f);
  std::free(batch.i);
  std::free(batch.b);
  batch = NPtrackBatch{};
}

// Parses one sample line into the batch's next row; the number of fields
// seen, count + 1 when there are more than count.
int npTrackParseLine(NPtrackBatch& batch, const char* p, const char* end) {
  int count = batch.count;
  size_t cap = static_cast<size_t>(batch.capacity);
  size_t at = static_cast<size_t>(batch.rows++);
  int k = 0;
  for (;;) {
    const char* q = p;
    if (k < count) {
      float f;
      int32_t n;
      q = npTrackParseField(p, end, &f, &n);
      batch.f[at] = f;
      batch.i[at] = n;
      batch.b[at] = static_cast<uint8_t>(static_cast<uint32_t>(n));
      at += cap;
    }
    while (q < end && *q != ',') q++;
    k++;
    if (q >= end || k > count) break;
    p = q + 1;
  }
  // Missing fields read as 0, like empty ones.
  for (int m = k; m < count; m++, at += cap) {
    batch.f[at] = 0.0f;
    batch.i[at] = 0;
    batch.b[at] = 0;
  }
  return k;
}

void npReportPass(NPch& ch, NPtrackReader* r, NPdata* dataRef) {
  const char* path = ch.source.path ? ch.source.path : "";
  if (r->longLines)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 2950 - %d track lines over %d characters skipped in %.150s", r->longLines,
               kNPtrackLineMax, path);
  if (r->oddLines)
    npPostMsgf(kNPmsgWarn, dataRef,
               "warn 2951 - %d track lines of %.150s have other than %d fields: missing fields read as 0, "
               "extra ones are ignored",
               r->oddLines, path, ch.trackCount);
  if (r->unterminated)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 2953 - the last line of %.150s has no line end and is not read", path);
  r->longLines = 0;
  r->oddLines = 0;
  r->unterminated = false;
}

// Reads the header: track names and tables. False, reported, when the file
// has no usable header.
bool npReadTrackHeader(NPch& ch, NPtrackReader* r, const char* path, NPdata* dataRef) {
  char* line = nullptr;
  int n = npTrackNextLine(r, &line, true);
  if (n == kNPlineEnd) {
    npPostMsgf(kNPmsgErr, dataRef, "err 2948 - track file %.200s has no header line", path);
    return false;
  }
  if (n == kNPlineLong) {
    npPostMsgf(kNPmsgErr, dataRef, "err 2949 - the header of track file %.200s is over %d characters", path,
               kNPtrackLineMax);
    return false;
  }
  int count = 0;
  char* p = line;
  for (;;) {
    char* comma = std::strchr(p, ',');
    if (comma) *comma = '\0';
    if (count < kNPtrackMax) SaveHeader(count, p, dataRef);
    count++;
    if (!comma) break;
    p = comma + 1;
  }
  if (count > kNPtrackMax) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 2952 - track file %.200s has %d tracks, the first %d are read", path, count,
               kNPtrackMax);
    count = kNPtrackMax;
  }
  CreateTracks(count, dataRef);
  return ch.trackCount > 0;
}

// Empties the ring: no sample is held or shown (window thread, no loader running).
void npResetRing(NPch& ch) {
  npChStore(ch.readIndex, kNPchFirstRead);
  npChStore(ch.channelWriteIndex, 0);
  npChStore(ch.channelDataSize, 1);
  npChStore(ch.trackComplete, static_cast<uint8_t>(0));
  ch.newData = 0;
}

void npCloseSource(NPch& ch) {
  if (ch.source.file) std::fclose(ch.source.file);
  ch.source.file = nullptr;
  std::free(ch.source.path);
  ch.source.path = nullptr;
  npFreeTrackReader(ch.reader);
  ch.reader = nullptr;
  ch.source.kind = kNPtrackSourceNone;
}

bool npStopAsked(NPch& ch) { return npChLoad(ch.loaderStop) != 0; }

// The next live line from the OSC line queue, polled; false when the loader
// is asked to stop.
bool npNextLiveLine(NPch& ch, char* buffer, int* length, NPdata* dataRef) {
  for (;;) {
    if (npStopAsked(ch)) return false;
    int n = npOscLineRead(buffer, kNPtrackLineMax + 1, dataRef);
    if (n >= 0) {
      if (n > kNPtrackLineMax) n = kNPtrackLineMax;
      std::printf("ReadLine: %s\n", buffer);
      while (n > 0 && npIsLineEnd(buffer[n - 1])) n--;
      n = npChDropQuotes(buffer, n);
      if (n == 0) continue;
      buffer[n] = '\0';
      *length = n;
      return true;
    }
    // Sleep in short slices so that a stop is seen soon.
    int pollMs = ch.linePollMs > 0 ? ch.linePollMs : 1;
    for (int slept = 0; slept < pollMs && !npStopAsked(ch); slept += 10)
      nposSleep((pollMs - slept < 10 ? pollMs - slept : 10) / 1000.0);
  }
}

// Waits until the ring has room after slot write (every slot up to the one
// shown); false when asked to stop. *room is the number of free slots.
bool npWaitForRoom(NPch& ch, int write, int* room) {
  std::atomic_ref<uint32_t> ticket(ch.readTicket);
  for (;;) {
    uint32_t seen = ticket.load(std::memory_order_acquire);
    if (npStopAsked(ch)) return false;
    int free = npChLoad(ch.readIndex) - write;
    if (free < 0) free += kNPtrackSamples;
    if (free > 0) {
      *room = free;
      return true;
    }
    ticket.wait(seen, std::memory_order_acquire);
  }
}

// Moves the batch into the ring, as many slots at a time as are free, and
// publishes each run; false when asked to stop.
bool npFlushTrackBatch(NPch& ch, NPtrackBatch& batch, int& write, int& held) {
  const size_t count = static_cast<size_t>(batch.count);
  int done = 0;
  while (done < batch.rows) {
    int room = 0;
    if (!npWaitForRoom(ch, write, &room)) return false;
    int run = batch.rows - done;
    if (run > room) run = room;
    if (run > kNPtrackSamples - write) run = kNPtrackSamples - write;
    size_t cap = static_cast<size_t>(batch.capacity);
    size_t n = static_cast<size_t>(run);
    for (size_t k = 0; k < count; k++) {
      size_t at = k * cap + static_cast<size_t>(done);
      std::memcpy(ch.floatTracks[k] + write, batch.f + at, n * sizeof(float));
      std::memcpy(ch.intTracks[k] + write, batch.i + at, n * sizeof(int32_t));
      std::memcpy(ch.byteTracks[k] + write, batch.b + at, n);
    }
    write += run;
    if (write > held) {
      held = write;
      npChStore(ch.channelDataSize, held);
    }
    if (write == kNPtrackSamples) write = 0;
    npChStore(ch.channelWriteIndex, write);
    done += run;
  }
  batch.rows = 0;
  return true;
}

void npWakeLoader(NPch& ch) {
  std::atomic_ref<uint32_t> ticket(ch.readTicket);
  ticket.fetch_add(1, std::memory_order_release);
  ticket.notify_all();
}

// One sample into every binding of a list; value holds count tracks.
template <typename T>
void npChCopySamples(const NPchBindingList& list, const T* value, int count) {
  const NPchBinding* e = list.entry;
  const NPchBinding* end = e + list.count;
  if (list.offsetSpan <= count) {
    for (; e < end; e++) *static_cast<T*>(e->target) = value[e->trackOffset];
    return;
  }
  const auto limit = static_cast<unsigned>(count);
  for (; e < end; e++)
    if (static_cast<unsigned>(e->trackOffset) < limit) *static_cast<T*>(e->target) = value[e->trackOffset];
}

}  // namespace

//------------------------------------------------------------------------------
// Opening

void npChOpenTracks(const char* path, NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  // A new source replaces the one playing: the loader goes first, so the
  // tables can be rebuilt without anyone writing them.
  npChStopLoader(dataRef);
  npCloseSource(ch);
  npResetRing(ch);

  FILE* file = npFileOpen(path, "rb", dataRef);
  if (!file) {
    ch.source.kind = kNPtrackSourceLive;
    npPostMsg("..going to be loading data from udp", kNPmsgDebug, dataRef);
    CreateTracks(npChMapTrackSpan(ch), dataRef);
    if (ch.trackCount <= 0) return;
    npPostMsgf(kNPmsgStatus, dataRef, "live tracks: playing the lines sent to %s", kNPchLineAddress);
    npChStartLoader(dataRef);
    return;
  }
  ch.reader = npNewTrackReader(file);
  ch.source.path = npNewStrcpy(path, dataRef);
  if (!ch.reader || !ch.source.path) {
    npPostMsg("err 2954 - malloc failed, npChOpenTracks", kNPmsgErr, dataRef);
    std::fclose(file);
    npCloseSource(ch);
    return;
  }
  ch.source.file = file;
  if (!npReadTrackHeader(ch, ch.reader, path, dataRef)) {
    npCloseSource(ch);
    npChFreeTracks(ch);
    return;
  }
  ch.source.kind = kNPtrackSourceFile;
  npChStartLoader(dataRef);
}

void npChStartLoader(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (npChLoad(ch.loaderRunning)) return;
  npChStore(ch.loaderStop, static_cast<uint8_t>(0));
  npChStore(ch.loaderRunning, static_cast<uint8_t>(1));
  npPostMsg("..calling nposBeginThread.. to actually load the data", kNPmsgDebug, dataRef);
  if (nposBeginThread(&npCircularBufferLoadLoop, dataRef) != 0) {
    npChStore(ch.loaderRunning, static_cast<uint8_t>(0));
    npPostMsg("err 2955 - cannot start the track loading thread", kNPmsgErr, dataRef);
    return;
  }
  npPostMsg("..track loading thread has started", kNPmsgStatus, dataRef);
}

void npChStopLoader(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (!npChLoad(ch.loaderRunning)) return;
  npChStore(ch.loaderStop, static_cast<uint8_t>(1));
  npWakeLoader(ch);
  while (npChLoad(ch.loaderRunning)) nposSleep(0.001);
  npChStore(ch.loaderStop, static_cast<uint8_t>(0));
}

//------------------------------------------------------------------------------
// Loader

void* npCircularBufferLoadLoop(void* arg) {
  NPdata* dataRef = static_cast<NPdata*>(arg);
  NPch& ch = npCh(dataRef);
  bool live = ch.source.kind == kNPtrackSourceLive;
  NPtrackReader* reader = ch.reader;
  char* liveLine = live ? static_cast<char*>(std::malloc(kNPtrackLineMax + 1)) : nullptr;
  // Live lines come one at a time and play as they come.
  NPtrackBatch batch;
  bool ready = npNewTrackBatch(batch, ch.trackCount, live ? 1 : kNPtrackBatch) && (live ? liveLine != nullptr : reader != nullptr);
  if (!ready) npPostMsg("err 2956 - malloc failed, npCircularBufferLoadLoop", kNPmsgErr, dataRef);
  int write = npChLoad(ch.channelWriteIndex);
  int held = npChLoad(ch.channelDataSize);

  while (ready && !npStopAsked(ch) && (live || ch.source.file)) {
    char* line = nullptr;
    int n;
    if (live) {
      if (!npNextLiveLine(ch, liveLine, &n, dataRef)) break;
      line = liveLine;
    } else {
      n = npTrackNextLine(reader, &line, false);
    }
    if (n < 0) {
      // The end of the file: a file the ring holds whole is done, a longer
      // one starts again at its first sample, right after its last.
      if (!npFlushTrackBatch(ch, batch, write, held)) break;
      std::fclose(ch.source.file);
      ch.source.file = nullptr;
      npReportPass(ch, reader, dataRef);
      if (held < kNPtrackSamples) {
        npChStore(ch.trackComplete, static_cast<uint8_t>(1));
        break;
      }
      std::printf("LOOPING AT END OF TRACK\n");
      ch.source.file = npFileOpen(ch.source.path, "rb", dataRef);
      if (!ch.source.file) break;
      npRewindTrackReader(reader, ch.source.file);
      char* header = nullptr;
      if (npTrackNextLine(reader, &header, true) < 0) break;
      continue;
    }
    int fields = npTrackParseLine(batch, line, line + n);
    if (fields != ch.trackCount && reader) reader->oddLines++;
    if (batch.rows == batch.capacity && !npFlushTrackBatch(ch, batch, write, held)) break;
  }

  npFreeTrackBatch(batch);
  std::free(liveLine);
  npPostMsg("..npCircularBufferLoadLoop exit", kNPmsgStatus, dataRef);
  // The last touch of the channel record: whoever waits for the loader may
  // free it right after.
  npChStore(ch.loaderRunning, static_cast<uint8_t>(0));
  return nullptr;
}

//------------------------------------------------------------------------------
// Playback

void npChUpdate(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (ch.paused) return;
  int64_t now = npChNow(&ch);
  if (now > ch.nextSampleTime) {
    ch.nextSampleTime += ch.samplePeriod;
    // The completion flag first: once it is seen, so is the final size.
    bool complete = npChLoad(ch.trackComplete) != 0;
    int write = npChLoad(ch.channelWriteIndex);
    int held = npChLoad(ch.channelDataSize);
    // A source held whole loops over its samples; otherwise the player
    // follows the loader round the ring and waits where it writes.
    int wrapAt = complete ? held : kNPtrackSamples;
    int next = ch.readIndex + 1 >= wrapAt ? 0 : ch.readIndex + 1;
    if (next != write) {
      npChStore(ch.readIndex, next);
      ch.newData = 1;
      npWakeLoader(ch);
      std::printf("Reading %d, channelWriteIndex %d, channelDataSize %d\n", next, write, held);
    }
  }
  npChApplySamples(dataRef);
}

bool npChPlaying(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (ch.paused || ch.trackCount <= 0 || !ch.floatTracks) return false;
  if (ch.floatBindings.count + ch.byteBindings.count + ch.intBindings.count == 0) return false;
  // Before the first subscription the next sample lies a year ahead.
  return ch.nextSampleTime - npChNow(&ch) < kNPchStartDelay / 2;
}

void npChApplySamples(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  if (!ch.newData) return;
  ch.newData = 0;
  int count = ch.trackCount;
  if (count <= 0 || !ch.floatTracks) return;
  int r = ch.readIndex;
  // The current sample of every track first: the bindings then copy from a
  // small array instead of reaching into a table each.
  float f[kNPtrackMax];
  uint8_t b[kNPtrackMax];
  int32_t n[kNPtrackMax];
  for (int k = 0; k < count; k++) {
    f[k] = ch.floatTracks[k][r];
    b[k] = ch.byteTracks[k][r];
    n[k] = ch.intTracks[k][r];
  }
  npChCopySamples(ch.floatBindings, f, count);
  npChCopySamples(ch.byteBindings, b, count);
  npChCopySamples(ch.intBindings, n, count);
}

void npChPause(NPdata* dataRef) {
  NPch& ch = npCh(dataRef);
  ch.paused = !ch.paused;
  ch.nextSampleTime = npChNow(&ch);
}
