// The OSC record of the context: the connection records.
#pragma once
#include <cstdint>

#include "platform/nptypes.h"

constexpr int kNPoscListMax = 64;       // connection records
constexpr int kNPoscListenerMax = 256;  // receive sockets of the process
constexpr int kNPoscIPMax = 64;
constexpr int kNPoscArgMax = 256;       // arguments read from one message
constexpr int kNPoscQueueMax = 16384;   // decoded messages waiting for the next frame
constexpr int kNPoscRecvBuffer = 8 * 1024 * 1024;  // a second of fast traffic

struct NPoscConn {
  int listenerIndex;  // -1 when it has none
  char txIP[kNPoscIPMax];
  int txPort;
  char rxIP[kNPoscIPMax];  // the address the receive socket binds; "0" or "0.0.0.0" is every interface
  int rxPort;
};

struct NPosc {
  // The np_osc settings.
  char txIP[kNPmaxPath];
  int txPort;
  char rxIP[kNPmaxPath];
  int rxPort;
  int logKind;     // nonzero: every dispatched address is posted with this message kind
  int lineConn;    // the connection whose line queue feeds live tracks
  NPoscConn list[kNPoscListMax];
  int count;        // prepared records
  int activeCount;  // records 0 .. activeCount - 1 listen
  int size;
};
