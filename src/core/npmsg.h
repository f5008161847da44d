// Status messages: every report goes through npPostMsg, which prints it and
// queues it for the on-screen console; the frame drains the queue.
#pragma once
#include <cstdint>

#include "platform/nptypes.h"

struct NPdata;

constexpr int kNPmsgQueMax = 250;

struct NPmessage {
  int unused;
  int queIndex;  // last used slot, 0 when empty; slot 0 is never written
  uint8_t overflow;
  char que[kNPmsgQueMax][kNPmsgLengthMax];
  int size;
};

void npInitMessage(NPdata* dataRef);
void npPostMsg(const char* msg, int kind, NPdata* dataRef);
// Formats printf-style (cut at twice the message length) and posts the result.
void npPostMsgf(int kind, NPdata* dataRef, const char* format, ...) __attribute__((format(printf, 3, 4)));
void npUpdateConsole(NPdata* dataRef);
// True when posts wait for the next drain (any thread may have posted them).
bool npMsgWaiting(NPdata* dataRef);
// Errors (kind 1) posted so far in this process.
long long npMsgErrorCount();

// Tests may watch every post (after the kind-3 filter) through this hook. It
// runs on the posting thread under the message lock, so it must not post.
using NPmsgHook = void (*)(const char* msg, int kind, void* user);
void npSetMsgHook(NPmsgHook hook, void* user);
