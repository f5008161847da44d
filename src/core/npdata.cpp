// The one context and the allocator that reports what it failed to get.
#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"

#include <cstdio>
#include <cstdlib>

// One per process: toolkit callbacks and the platform layer's reports have
// no context of their own and reach this one; start-up sets both.
NPdata* gData = nullptr;
bool gNPinitialized = false;

NPdata* npGetDataRef() { return gData; }

void* npMalloc(int kind, long long size, NPdata* dataRef) {
  void* p = size >= 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
  if (p) return p;
  const char* msg;
  switch (kind) {
    case kNPmallocGlobal: msg = npMsgFormat(kNPerr1011MallocGlobal); break;
    case kNPmallocNode: msg = "err 1012 - malloc failed NPnode"; break;
    case kNPmallocTag: msg = "err 1013 - malloc failed NPtag"; break;
    case kNPmallocFileBlock: msg = "err 1014 - malloc failed kNPfileBlockSize"; break;
    case kNPmallocList: msg = "err 1015 - malloc failed kNPlist"; break;
    case kNPmallocMapItem: msg = npMsgFormat(kNPerr1011MallocMapItem); break;
    case kNPmallocQue: msg = npMsgFormat(kNPerr1011MallocQue); break;
    case kNPmallocQueItem: msg = npMsgFormat(kNPerr1011MallocQueItem); break;
    default: msg = npMsgFormat(kNPerr1010MallocDefault); break;
  }
  npPostMsg(msg, kNPmsgErr, dataRef);
  npPrintItem<kNPerr1010MallocSize>(size);
  return nullptr;
}


NPhooks& npHooks() {
  // One per process, like the context it serves.
  static NPhooks hooks{};
  return hooks;
}

int npRunCommand(int command, NPdata* dataRef) {
  NPhooks& hooks = npHooks();
  return hooks.ctrlCommand ? hooks.ctrlCommand(command, dataRef) : 0;
}
