#include "core/npmsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "core/npwindowthread.h"
#include "platform/npos.h"

namespace {
// Posts come from the window thread and from workers; the index bump and the
// slot copy must not interleave, nor race the drain. One per process, like
// the context, and so is the tests' hook.
std::mutex gMsgLock;
NPmsgHook gMsgHook = nullptr;
void* gMsgHookUser = nullptr;
long long gMsgErrors = 0;  // under gMsgLock

// The platform layer knows no context: its reports come here, to the one
// context there is. Installed before main so that no early report is lost.
void npPostOsReport(const char* msg, int kind) { npPostMsg(msg, kind, npGetDataRef()); }
const bool gOsReportInstalled = (nposSetReportHook(&npPostOsReport), true);
}  // namespace

void npSetMsgHook(NPmsgHook hook, void* user) {
  std::lock_guard<std::mutex> lock(gMsgLock);
  gMsgHook = hook;
  gMsgHookUser = user;
}

long long npMsgErrorCount() {
  std::lock_guard<std::mutex> lock(gMsgLock);
  return gMsgErrors;
}

void npInitMessage(NPdata* dataRef) {
  NPmessage* msg = &dataRef->io.message;
  std::memset(msg, 0, sizeof(NPmessage));
  msg->size = sizeof(NPmessage);
}

void npPostMsg(const char* text, int kind, NPdata* dataRef) {
  if (kind == kNPmsgDebug) return;
  if (!text) text = "";
  NPdata* data = static_cast<NPdata*>(dataRef ? dataRef : npGetDataRef());

  std::lock_guard<std::mutex> lock(gMsgLock);
  if (gMsgHook) gMsgHook(text, kind, gMsgHookUser);
  // Errors also reach whoever watches standard error alone (a terminal while
  // the log goes to a file).
  if (kind == kNPmsgErr) {
    std::fprintf(stderr, "%s\n", text);
    gMsgErrors++;
  }

  // Without a context, or before the window is up, the console is the only sink.
  if (!data || data->ctrl.startup) {
    std::printf("%s\n", text);
    return;
  }

  NPmessage* msg = &data->io.message;
  msg->queIndex++;
  if (msg->queIndex >= kNPmsgQueMax) {
    // Only the on-screen queue starts over; standard output keeps every line.
    if (!msg->overflow) npPrintItem<kNPwarn8888QueFull>();
    msg->queIndex = 1;
    msg->overflow = 1;
  }
  std::printf("%s\n", text);

  auto takes = npHooks().consoleTakes;
  if (takes && !takes(kind, data)) {
    msg->queIndex--;
    return;
  }

  size_t length = std::strlen(text);
  if (length >= kNPmsgLengthMax - 1)
    npPrintItem<kNPerr8888MsgLength>(text);

  char* slot = msg->que[msg->queIndex];
  size_t n = length < kNPmsgLengthMax - 1 ? length : kNPmsgLengthMax - 1;
  std::memcpy(slot, text, n);
  slot[n] = '\0';
}

void npPostMsgf(int kind, NPdata* dataRef, const char* format, ...) {
  char msg[kNPmsgLengthMax * 2];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  npPostMsg(msg, kind, dataRef);
}

bool npMsgWaiting(NPdata* dataRef) {
  NPdata* data = dataRef;
  std::lock_guard<std::mutex> lock(gMsgLock);
  return data && data->io.message.queIndex > 0;
}

void npUpdateConsole(NPdata* dataRef) {
  npAssertWindowThread();
  NPdata* data = dataRef;
  NPmessage* msg = &data->io.message;
  auto line = npHooks().consoleLine;

  std::lock_guard<std::mutex> lock(gMsgLock);
  if (msg->queIndex < 1) return;
  if (line)
    for (int i = 1; i <= msg->queIndex; i++) line(msg->que[i], data);
  msg->queIndex = 0;
  msg->overflow = 0;
}
