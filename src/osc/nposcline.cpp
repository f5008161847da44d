/*
 * Keeps text lines in a fixed ring under one mutex, so receive threads can write while it is read
 * elsewhere; lines leave in arrival order, and a full ring gives up its oldest.
 */
#include "osc/nposcline.h"

#include <mutex>
#include <string>

#include "core/npdata.h"

// One process-wide queue: the data context lives for the whole run, so the
// queue is tied to it by lifetime, not by a field that every test context
// would have to build.
struct NPoscLineQueue {
  std::mutex lock;
  std::string line[kNPoscLineMax];
  int readIndex = 0;
  int count = 0;
  int dropped = 0;
};

namespace {
NPoscLineQueue& npOscLines() {
  static NPoscLineQueue queue;
  return queue;
}
}  // namespace

int npOscLineWrite(const char* text, int length, NPdata*) {
  if (!text || length < 0 || length > kNPoscLineLengthMax) return 0;
  NPoscLineQueue& q = npOscLines();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.count == kNPoscLineMax) {
    q.readIndex = (q.readIndex + 1) % kNPoscLineMax;
    q.count--;
    q.dropped++;
  }
  // After a drop this is the slot just freed: with 8 slots, readIndex goes from 3 to 4 and count
  // to 7, so (4 + 7) % 8 = 3.
  q.line[(q.readIndex + q.count) % kNPoscLineMax].assign(text, static_cast<size_t>(length));
  q.count++;
  return 1;
}

int npOscLineRead(char* buffer, int size, NPdata*) {
  NPoscLineQueue& q = npOscLines();
  std::lock_guard<std::mutex> guard(q.lock);
  // Tells an empty queue from a queued empty line, which returns 0.
  if (q.count == 0) return -1;
  std::string& line = q.line[q.readIndex];
  int length = static_cast<int>(line.size());
  if (buffer && size > 0) {
    // Size 4 copies "abc" of "abcdef" but 6 is returned; the line is consumed even when cut or
    // when buffer is null.
    size_t n = line.size() < static_cast<size_t>(size - 1) ? line.size() : static_cast<size_t>(size - 1);
    line.copy(buffer, n);
    buffer[n] = '\0';
  }
  line.clear();
  q.readIndex = (q.readIndex + 1) % kNPoscLineMax;
  q.count--;
  return length;
}

int npOscLineTakeDropped(NPdata*) {
  NPoscLineQueue& q = npOscLines();
  std::lock_guard<std::mutex> guard(q.lock);
  int dropped = q.dropped;
  // Reset under the same lock as the read, so no drop between the two goes uncounted.
  q.dropped = 0;
  return dropped;
}

void npOscLineClear(NPdata*) {
  NPoscLineQueue& q = npOscLines();
  std::lock_guard<std::mutex> guard(q.lock);
  for (std::string& s : q.line) s.clear();
  q.readIndex = 0;
  q.count = 0;
  q.dropped = 0;
}
