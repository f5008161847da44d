// Search by tag text: the matching rule, selecting the matches and stepping
// through them.
#include "scene/npfind.h"

#include <cstdio>
#include <cstring>

#include "core/npdata.h"
#include "core/npwindowthread.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

namespace {

inline unsigned char npFoldASCII(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Inside a multi-byte sequence: a continuation byte after a non-ASCII byte.
// A stray continuation byte after ASCII stands alone.
inline bool npInsideSequence(const unsigned char* p, const unsigned char* start) {
  return (*p & 0xC0) == 0x80 && p > start && p[-1] >= 0x80;
}

// How much of a search text a message quotes: at most 60 bytes, never
// cutting a character, and "..." when that is not all of it.
struct NPquote {
  int length;
  const char* more;
};

NPquote npQuote(const char* text) {
  constexpr int kLimit = 60;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int n = static_cast<int>(std::strlen(text));
  if (n <= kLimit) return {n, ""};
  n = kLimit;
  while (n > 0 && npInsideSequence(s + n, s)) n--;
  return {n, "..."};
}

bool npNodeMatches(const NPnode* node, const char* text, NPdata* data) {
  if (!node || node->type == kNodeHUD || !node->tag || !node->tag->title) return false;
  return npTextContains(node->tag->title, text) && !npInFixedTree(node, data);
}

int npLastID() {
  int top = npLastNodeID();
  return top > kNPnodeIDMax ? kNPnodeIDMax : top;
}

void npFindCurrent(NPnode* node, NPdata* data) {
  data->map.find.currentID = node->id;
  npSelectNode(node, data);
  npUpdateCamTarget(data);
}

}  // namespace

bool npTextContains(const char* title, const char* text) {
  const auto* t = reinterpret_cast<const unsigned char*>(title);
  const auto* x = reinterpret_cast<const unsigned char*>(text);
  if (!t || !x || !*x) return false;
  unsigned char first = npFoldASCII(*x);
  for (const unsigned char* p = t; *p; p++) {
    if (npFoldASCII(*p) != first || npInsideSequence(p, t)) continue;
    const unsigned char* a = p + 1;
    const unsigned char* b = x + 1;
    while (*b && *a && npFoldASCII(*a) == npFoldASCII(*b)) {
      a++;
      b++;
    }
    if (!*b && !npInsideSequence(a, t)) return true;
    if (!*a) return false;
  }
  return false;
}

int npFindNodes(const char* text, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  NPnode** nodeID = data->map.nodeID;
  int last = npLastID();
  NPquote q = npQuote(text);
  NPnode* first = nullptr;
  int count = 0;
  for (int id = 1; id <= last; id++) {
    if (!npNodeMatches(nodeID[id], text, data)) continue;
    if (!first) first = nodeID[id];
    count++;
  }
  if (!first) {
    npPostMsgf(kNPmsgConsole, data, "find: no node matches \"%.*s%s\"", q.length, text, q.more);
    return 0;
  }
  NPfind& find = data->map.find;
  std::snprintf(find.text, sizeof find.text, "%s", text);
  // The matches replace the selection.
  for (int id = 1; id <= last; id++) {
    NPnode* node = nodeID[id];
    if (node && node->type != kNodeHUD) node->selected = npNodeMatches(node, find.text, data);
  }
  npFindCurrent(first, data);
  npPostMsgf(kNPmsgConsole, data, "find: %d node%s match%s \"%.*s%s\", the first is id %d", count,
             count == 1 ? "" : "s", count == 1 ? "es" : "", q.length, text, q.more, first->id);
  return count;
}

int npFindStep(int dir, NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  NPfind& find = data->map.find;
  if (!find.text[0]) {
    npPostMsg("find: nothing to step through, type find TEXT in the console first", kNPmsgStatus, data);
    return 0;
  }
  NPquote q = npQuote(find.text);
  // One pass: the count, the ends, and the matches on either side of the
  // current one with how many come up to it.
  NPnode** nodeID = data->map.nodeID;
  NPnode *lowest = nullptr, *highest = nullptr, *before = nullptr, *after = nullptr;
  int count = 0, below = 0, upTo = 0;
  for (int id = 1, last = npLastID(); id <= last; id++) {
    NPnode* node = nodeID[id];
    if (!npNodeMatches(node, find.text, data)) continue;
    count++;
    if (!lowest) lowest = node;
    highest = node;
    if (id < find.currentID) {
      before = node;
      below++;
    }
    if (id <= find.currentID) upTo++;
    if (id > find.currentID && !after) after = node;
  }
  if (!count) {
    npPostMsgf(kNPmsgStatus, data, "find: no node matches \"%.*s%s\" any more", q.length, find.text, q.more);
    return 0;
  }
  NPnode* next;
  int at;
  if (dir >= 0) {
    next = after ? after : lowest;
    at = after ? upTo + 1 : 1;
  } else {
    next = before ? before : highest;
    at = before ? below : count;
  }
  npFindCurrent(next, data);
  npPostMsgf(kNPmsgStatus, data, "find: %d of %d \"%.*s%s\", id %d", at, count, q.length, find.text, q.more, next->id);
  return at;
}
