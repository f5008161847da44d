// The one context and the allocator that reports what it failed to get.
#include "core/npdata.h"
#include "core/nphooks.h"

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
    case kNPmallocGlobal: msg = "err 1011 - malloc failed kNPglobal"; break;
    case kNPmallocNode: msg = "err 1012 - malloc failed NPnode"; break;
    case kNPmallocTag: msg = "err 1013 - malloc failed NPtag"; break;
    case kNPmallocFileBlock: msg = "err 1014 - malloc failed kNPfileBlockSize"; break;
    case kNPmallocList: msg = "err 1015 - malloc failed kNPlist"; break;
    case kNPmallocMapItem: msg = "err 1011 - malloc failed kNPmapItem"; break;
    case kNPmallocQue: msg = "err 1011 - malloc failed kNPque"; break;
    case kNPmallocQueItem: msg = "err 1011 - malloc failed kNPqueItem"; break;
    default: msg = "err 1010 - malloc failed default"; break;
  }
  npPostMsg(msg, kNPmsgErr, dataRef);
  std::printf("err 1010 - malloc failed at size: %lld\n", size);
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
