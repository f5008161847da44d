// Stand-ins for the system's library loader in a context's OS function set,
// as a machine without a library, or with one that lacks its functions,
// would answer. A slot holds its stand-in while an NPosSlotSwap lives.
#pragma once
#include "core/npdata.h"

inline void* npFakeNoLibrary(const char*) { return nullptr; }
inline void* npFakeNoSymbol(void*, const char*) { return nullptr; }

// A test context's OS function set, built as start-up builds it when the
// test skipped that step.
inline NPosFuncSet* npTestFuncSet(NPdata* data) {
  if (!data->io.os.funcSet) npInitOs(&data->io.os);
  return data->io.os.funcSet;
}

class NPosSlotSwap {
 public:
  NPosSlotSwap(NPdata* data, int slot, void* standIn) : set_(npTestFuncSet(data)), slot_(slot) {
    saved_ = set_->slot[slot];
    if (standIn) set_->slot[slot] = standIn;
  }
  ~NPosSlotSwap() { set_->slot[slot_] = saved_; }
  NPosSlotSwap(const NPosSlotSwap&) = delete;
  NPosSlotSwap& operator=(const NPosSlotSwap&) = delete;

 private:
  NPosFuncSet* set_;
  int slot_;
  void* saved_ = nullptr;
};

// The load and symbol entries of data's set, each replaced where given
// (null keeps the system's), while it lives.
class NPosLoaderSwap {
 public:
  NPosLoaderSwap(NPdata* data, void* load, void* symbol)
      : load_(data, kNPosLoadLibrary, load), symbol_(data, kNPosGetLibSymbol, symbol) {}

 private:
  NPosSlotSwap load_;
  NPosSlotSwap symbol_;
};

// The two faults every run-time bound library is tested against.
struct NPosLoaderFault {
  const char* what;
  void* load;
  void* symbol;
};
inline const NPosLoaderFault kNPosLibraryMissing{"library missing", reinterpret_cast<void*>(&npFakeNoLibrary),
                                                  nullptr};
inline const NPosLoaderFault kNPosSymbolsMissing{"symbols missing", nullptr,
                                                  reinterpret_cast<void*>(&npFakeNoSymbol)};
