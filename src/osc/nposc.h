// OSC connection state.
#pragma once
constexpr int kNPoscListMax = 64;
struct NPoscConn {
  char rxIP[64];
  int rxPort;
  char txIP[64];
  int txPort;
};
struct NPosc {
  char txIP[64];
  int txPort;
  char rxIP[64];
  int rxPort;
  NPoscConn list[kNPoscListMax];
  int count;
  int activeCount;
  int size;
};
void npInitOscDefaults(NPosc* osc);
